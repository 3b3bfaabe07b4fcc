/*
 * Finds the focused program by trying three sources in turn, each used only when the one before
 * gave nothing. The first two give an executable path, the last an app id, so callers must accept
 * either.
 */
#include "platform/wayland/wayland_foreground_app.h"

#include <chrono>

#include "platform/process_executable.h"
#include "platform/wayland/foreign_toplevels.h"
#include "platform/wayland/sway_ipc.h"

namespace tov::platform {
namespace {

// sway answers at once; a compositor that hangs must not hold up a capture for long.
constexpr auto kSwayWait = std::chrono::milliseconds(500);

class WaylandForegroundApp final : public ports::ForegroundApp {
public:
    explicit WaylandForegroundApp(WaylandForegroundSetup setup) : setup_(std::move(setup)) {}

    std::optional<std::string> executable_path() override {
        if (setup_.x11)
            if (std::optional<std::string> path = setup_.x11->executable_path()) return path;
        // Any step may fail: no reply in time, no focused pid in the tree, or no executable for
        // that pid. Each falls through to the toplevel list.
        if (!setup_.sway_socket.empty()) {
            if (std::optional<std::string> tree = sway_get_tree(setup_.sway_socket, kSwayWait))
                if (std::optional<unsigned long> pid = focused_pid_in_tree(*tree))
                    if (std::optional<std::string> path = process_executable(*pid)) return path;
        }
        if (!setup_.toplevels) return std::nullopt;
        std::string app_id = setup_.toplevels->activated_app_id();
        // An empty id is turned into no value, so callers never get an empty name.
        if (app_id.empty()) return std::nullopt;
        return app_id;
    }

private:
    const WaylandForegroundSetup setup_;
};

}  // namespace

std::unique_ptr<ports::ForegroundApp> make_wayland_foreground_app(WaylandForegroundSetup setup) {
    return std::make_unique<WaylandForegroundApp>(std::move(setup));
}

}  // namespace tov::platform
