// The `tovarine` command. A start while an instance runs (the way a desktop shortcut bound
// to the command toggles the history window) asks that instance and ends; only when none
// listens does it become the program itself, with exec. It links neither GTK nor the web
// engine, so that such a start costs a small process, not the loading of the program's
// libraries.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/instance_socket.h"
#include "core/app_paths.h"

namespace {

// The program lies at the same place relative to this command in the build tree and
// where it is installed.
constexpr const char* kProgramFromHere = TOV_PROGRAM_FROM_LAUNCHER;

}  // namespace

int main(int argc, char** argv) {
    if (std::optional<std::filesystem::path> folder = tov::xdg_app_data_folder()) {
        switch (tov::ask_running_instance(tov::instance_socket_path(*folder), std::chrono::seconds(3))) {
            case tov::InstanceAnswer::shown:
                std::fprintf(stderr, "tovarine: %s\n", tov::handed_over_message(*folder).c_str());
                return 0;
            case tov::InstanceAnswer::not_answered:
                std::fprintf(stderr, "tovarine: %s\n", tov::not_answered_message(*folder).c_str());
                return 1;
            case tov::InstanceAnswer::nobody_listens:
                break;
        }
    }
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::fprintf(stderr, "tovarine: cannot find where this command lies (%s)\n", ec.message().c_str());
        return 1;
    }
    const std::filesystem::path program = (self.parent_path() / kProgramFromHere).lexically_normal();
    // The program's name is this command's path: its start entry then runs the command.
    std::vector<char*> args;
    std::string name = self.string();
    args.push_back(name.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(program.c_str(), args.data());
    std::fprintf(stderr, "tovarine: cannot start %s (%s)\n", program.c_str(), std::strerror(errno));
    return 1;
}
