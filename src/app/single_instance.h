// One instance per data folder. The first start holds a lock on the folder itself for
// its whole life and listens on the folder's instance socket (app/instance_socket.h); a
// later start finds an instance there, or the lock taken, asks the running instance to
// show or hide its history window and ends, touching no file.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace tov {

enum class InstanceClaim {
    first,         // this process now owns the folder
    handed_over,   // another instance runs and showed or hid its window
    not_answered,  // another instance holds the folder but did not answer
    failed,        // the lock could not be taken for another reason (message says why)
};

struct InstanceStart {
    InstanceClaim claim = InstanceClaim::failed;
    std::string message;  // for standard error, when not first
};

// Takes the folder's lock (creating the folder owner-only when it is missing; when it
// cannot be created this start is first and works in memory). When this is the first
// instance, `on_show` (which shows or hides the window) is then called on a thread of its
// own each time a later start asks for the history window.
InstanceStart claim_data_folder(const std::filesystem::path& folder, std::function<void()> on_show,
                                std::chrono::milliseconds answer_limit = std::chrono::seconds(3));

}  // namespace tov
