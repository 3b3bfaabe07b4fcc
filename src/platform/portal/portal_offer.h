// Whether the desktop's portal front end offers an interface, asked once at start.
#pragma once

namespace tov::platform {

inline constexpr const char* kGlobalShortcutsPortal = "org.freedesktop.portal.GlobalShortcuts";
inline constexpr const char* kRemoteDesktopPortal = "org.freedesktop.portal.RemoteDesktop";

// Starts the front end when the bus can; false when none answers within a few seconds.
bool portal_offers(const char* interface);

}  // namespace tov::platform
