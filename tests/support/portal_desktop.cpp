/*
 * Sets up a private folder of portal descriptions, then runs the test back end and the real front
 * end against it. The folder must be complete before the front end starts, and the back end must
 * have said "ready". After that the session bus is polled through gdbus until the front end shows
 * the GlobalShortcuts interface.
 */
#include "support/portal_desktop.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tov::test {
namespace {

// Empty when the command cannot be started; a command that fails merely yields whatever it
// printed, so callers look for a word in the output.
std::string command_output(const char* command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command, "r"), ::pclose);
    if (!pipe) return {};
    char buffer[256];
    std::string out;
    while (std::fgets(buffer, sizeof buffer, pipe.get())) out += buffer;
    return out;
}

// Asked only once our front end owns the name: a call to the name before that would
// have the bus start the system's front end, without our portal folder, which could
// then hold the name in place of ours.
bool offers_global_shortcuts() {
    if (command_output("gdbus call --session --timeout 2 --dest org.freedesktop.DBus --object-path "
                       "/org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "
                       "org.freedesktop.portal.Desktop 2>/dev/null")
            .find("true") == std::string::npos)
        return false;
    // A served property prints like "(<uint32 1>,)"; on an error the message goes to /dev/null and
    // the word is missing.
    return command_output("gdbus call --session --timeout 2 --dest org.freedesktop.portal.Desktop --object-path "
                          "/org/freedesktop/portal/desktop --method org.freedesktop.DBus.Properties.Get "
                          "org.freedesktop.portal.GlobalShortcuts version 2>/dev/null")
               .find("uint32") != std::string::npos;
}

}  // namespace

PortalDesktop::~PortalDesktop() {
    // Both processes are ended here, because members are destroyed only after this body and the
    // folder would otherwise vanish under a running front end.
    frontend.reset();
    backend.reset();
    std::error_code ec;
    if (!portals_dir.empty()) std::filesystem::remove_all(portals_dir, ec);
}

bool PortalDesktop::start(const char* backend_binary, RemoteDesktopBackEnd remote_desktop) {
    // mkdtemp writes the real name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/tov-portals.XXXXXX";
    if (!::mkdtemp(pattern)) return false;
    portals_dir = pattern;
    // The temporary stream closes at the end of this statement, so the file is on disk before any
    // process starts.
    std::ofstream(portals_dir / "tovtest.portal")
        << "[portal]\n"
           "DBusName=org.freedesktop.impl.portal.desktop.tovtest\n"
           "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;"
        << (remote_desktop == RemoteDesktopBackEnd::test ? "org.freedesktop.impl.portal.RemoteDesktop;" : "")
        << "\nUseIn=gnome\n";
    // The system's own back ends stay reachable for everything else; GNOME's serves
    // RemoteDesktop.
    std::vector<const char*> system_backends{"gtk.portal"};
    if (remote_desktop == RemoteDesktopBackEnd::system) system_backends.push_back("gnome.portal");
    std::error_code ec;
    for (const char* name : system_backends) {
        const std::filesystem::path system = std::filesystem::path("/usr/share/xdg-desktop-portal/portals") / name;
        if (std::filesystem::exists(system)) std::filesystem::create_symlink(system, portals_dir / name, ec);
    }
    backend = std::make_unique<e2e::LineHelper>(std::vector<std::string>{backend_binary});
    if (!backend->wait_for("ready")) return false;
    frontend = std::make_unique<e2e::LineHelper>(std::vector<std::string>{
        "/usr/bin/env", "XDG_DESKTOP_PORTAL_DIR=" + portals_dir.string(), "XDG_CURRENT_DESKTOP=GNOME",
        "/usr/libexec/xdg-desktop-portal", "--replace"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The time is looked at between checks only, so a slow gdbus call can run past the 20 seconds.
    while (std::chrono::steady_clock::now() < end) {
        if (offers_global_shortcuts()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace tov::test
