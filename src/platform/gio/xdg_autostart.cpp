/*
 * Keeps the log-in start entry as one desktop file whose presence alone means enabled. The file's
 * path is settled in the constructor, and enable writes the text of autostart_entry_text through
 * the shared writer. entry_program goes the other way: it takes the program out of the file and
 * accepts it only if the text rebuilt from it equals the whole file. exec_argument and
 * exec_program therefore have to change together.
 */
#include "platform/gio/xdg_autostart.h"

#include <fstream>
#include <string>
#include <system_error>

#include "core/app_paths.h"
#include "core/state_file.h"

namespace tov::platform {

namespace {

// Exec= quoting of desktop entries: a quoted argument escapes ", `, $ and \ with a
// backslash, and the value as a whole escapes every backslash once more.
std::string exec_argument(const std::string& path) {
    // The quoting comes first and the file's own escaping second: /opt/a$b becomes "/opt/a\$b" and
    // is stored as "/opt/a\\$b". A line break is stored as \n, which keeps the value on one line.
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '\\') value += "\\\\";
        else if (c == '\n') value += "\\n";
        else value += c;
    }
    return value;
}

// The program of an Exec= value that exec_argument wrote; nothing for any other value
// (the caller checks the whole entry against the one it would write).
std::optional<std::string> exec_program(const std::string& value) {
    // Undoes the outer escaping first, the reverse of exec_argument. A backslash at the very end,
    // or before anything but a backslash or an n, cannot come from there.
    std::string quoted;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            quoted += value[i];
            continue;
        }
        if (++i == value.size()) return std::nullopt;
        if (value[i] == '\\') quoted += '\\';
        else if (value[i] == 'n') quoted += '\n';
        else return std::nullopt;
    }
    // The size test is needed because a lone quote is both front and back.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
    std::string program;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        // The bound keeps the closing quote from being taken for an escaped character.
        if (quoted[i] == '\\' && i + 2 < quoted.size()) ++i;
        program += quoted[i];
    }
    return program;
}

class XdgAutostart final : public ports::Autostart {
public:
    XdgAutostart(StateFileWriter& writer, std::optional<std::filesystem::path> folder, std::filesystem::path program)
        : writer_(writer), program_(std::move(program)) {
        // Without a folder entry_ stays empty, and the methods that touch the file test for that
        // first.
        if (folder) entry_ = *folder / (std::string(kAppIdentifier) + ".desktop");
    }

    bool is_enabled() override {
        if (!entry_) return false;
        std::error_code ec;
        return std::filesystem::exists(*entry_, ec);
    }

    Outcome enable() override {
        if (!entry_) return Outcome::failure("The autostart folder cannot be determined");
        if (Outcome written = write_state_file(writer_, *entry_, autostart_entry_text(program_)); written.failed())
            return Outcome::failure("Failed to create " + entry_->string() + ": " + written.error());
        return Outcome::success();
    }

    Outcome disable() override {
        if (!entry_) return Outcome::failure("The autostart folder cannot be determined");
        std::error_code ec;
        // An entry that is already gone counts as disabled: remove then leaves ec clear.
        std::filesystem::remove(*entry_, ec);
        if (ec) return Outcome::failure("Failed to remove " + entry_->string() + ": " + ec.message());
        return Outcome::success();
    }

    std::optional<std::string> entry_program() override {
        if (!entry_) return std::nullopt;
        std::optional<std::string> text = read_file(*entry_);
        if (!text) return std::nullopt;
        // The line break in the key ties the match to the start of a line, so a TryExec= line does
        // not match.
        const std::string key = "\nExec=";
        const std::size_t at = text->find(key);
        if (at == std::string::npos) return std::nullopt;
        const std::size_t start = at + key.size();
        const std::size_t end = text->find('\n', start);
        if (end == std::string::npos) return std::nullopt;
        std::optional<std::string> program = exec_program(text->substr(start, end - start));
        // Comparing the whole text turns away an entry edited by hand, say one with an added
        // argument or with Terminal=true.
        if (!program || *text != autostart_entry_text(*program)) return std::nullopt;
        return program;
    }

    std::string program() override { return program_.string(); }

private:
    StateFileWriter& writer_;
    std::filesystem::path program_;
    std::optional<std::filesystem::path> entry_;
};

}  // namespace

std::string autostart_entry_text(const std::filesystem::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=Tovarine\n"
           "Comment=Clipboard history\n"
           "Exec=" + exec_argument(program.string()) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::unique_ptr<ports::Autostart> make_xdg_autostart(StateFileWriter& writer,
                                                     std::optional<std::filesystem::path> autostart_folder,
                                                     std::filesystem::path program) {
    return std::make_unique<XdgAutostart>(writer, std::move(autostart_folder), std::move(program));
}

std::optional<std::filesystem::path> xdg_autostart_folder() {
    if (std::optional<std::filesystem::path> config = xdg_config_folder()) return *config / "autostart";
    return std::nullopt;
}

// The launcher starts the program under its own path as the program's name: a start
// entry written with that runs the command again, not the program behind it.
std::filesystem::path running_program_path() {
    // The arguments in cmdline are separated by NULs, so this reads just the first, the program's
    // name. A name that is not an absolute path, such as one found through PATH, is passed over
    // for the executable's link.
    std::ifstream cmdline("/proc/self/cmdline");
    std::string name;
    if (std::getline(cmdline, name, '\0') && !name.empty() && name.front() == '/') return name;
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The bare name is the last resort; a desktop looks it up in PATH.
    return ec ? std::filesystem::path("tovarine") : exe;
}

}  // namespace tov::platform
