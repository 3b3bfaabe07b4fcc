// The real xdg-desktop-portal front end on the test's session bus, with our test back
// end for GlobalShortcuts beside the system's back ends, for as long as this lives.
#pragma once

#include <filesystem>
#include <memory>

#include "support/line_helper.h"

namespace tov::test {

// Who serves RemoteDesktop: the system's GNOME back end (as GlobalShortcuts' tests have
// it), our test back end, or nobody.
enum class RemoteDesktopBackEnd { system, test, none };

struct PortalDesktop {
    std::filesystem::path portals_dir;
    std::unique_ptr<e2e::LineHelper> backend;   // the test back end, driven by lines
    std::unique_ptr<e2e::LineHelper> frontend;  // /usr/libexec/xdg-desktop-portal

    ~PortalDesktop();

    // Starts both and waits until the front end offers GlobalShortcuts; false when it
    // does not in time.
    bool start(const char* backend_binary, RemoteDesktopBackEnd remote_desktop = RemoteDesktopBackEnd::system);
};

}  // namespace tov::test
