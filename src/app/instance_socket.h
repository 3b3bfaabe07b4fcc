// Where a later start finds the running instance of a data folder, and how it asks that
// instance to show or hide its history window. The launcher uses it too, so it needs
// nothing beyond the C++ library.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace tov {

// The socket lives in the user's runtime folder, named after the data folder's path, so
// that the running instance stays reachable when its data folder is moved or deleted
// under it. Without a runtime folder it lies in the data folder itself.
std::filesystem::path instance_socket_path(const std::filesystem::path& data_folder);

enum class InstanceAnswer {
    shown,           // the running instance showed or hid its window
    nobody_listens,  // no instance listens on the socket
    not_answered,    // something listens but did not answer in time
};

InstanceAnswer ask_running_instance(const std::filesystem::path& socket, std::chrono::milliseconds limit);

// What a later start says on standard error.
std::string handed_over_message(const std::filesystem::path& data_folder);
std::string not_answered_message(const std::filesystem::path& data_folder);

inline constexpr char kShowRequest[] = "show\n";
inline constexpr char kShownAnswer[] = "ok\n";
// A request line is no longer than this.
inline constexpr std::size_t kMaxRequestBytes = 16;

}  // namespace tov
