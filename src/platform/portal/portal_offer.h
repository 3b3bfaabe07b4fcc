// Whether the desktop's portal front end offers an interface: asked at start, and for
// a front end that did not answer in time, asked again in the background.
#pragma once

#include <chrono>
#include <functional>

namespace tov::platform {

inline constexpr const char* kGlobalShortcutsPortal = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* kRemoteDesktopPortal = "org.freedesktop.portal.RemoteDesktop";

enum class PortalProbe {
    offered,
    absent,  // no front end, or one without the interface
    silent,  // the front end did not answer within the wait (still starting)
};

// Starts the front end when the bus can, and waits for its answer at most `wait`.
PortalProbe probe_portal(const char* interface, std::chrono::milliseconds wait = std::chrono::seconds(5));

// Starts a thread that asks again until the front end answers (a few minutes at most)
// and calls on_offered there when it offers the interface.
void when_portal_answers(const char* interface, std::function<void()> on_offered);

}  // namespace tov::platform
