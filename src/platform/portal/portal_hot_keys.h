// The global shortcut through the desktop's GlobalShortcuts portal (Wayland sessions of
// KDE Plasma, GNOME 48 and later, Hyprland): one portal session holding the one
// shortcut, bound again whenever the combination changes. Activated is the press and
// Deactivated the release, both delivered on the service's own thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/ports/hot_keys.h"

namespace tov::platform {

// app_id: the desktop entry id the desktop files the shortcut under.
// on_bound: told on the service's thread what the desktop really bound, in its own
// words (empty when it bound nothing), each time a binding is answered and each time
// the desktop says the user changed it. The service's desktop_trigger() then gives it
// where it differs from the combination asked for.
// on_refused: told on the service's thread why a binding failed, also when that comes
// after register_hot_key has answered (a desktop that asks the user first).
std::unique_ptr<ports::HotKeys> make_portal_hot_keys(std::string app_id,
                                                     std::function<void(const std::string&)> on_bound = {},
                                                     std::function<void(const std::string&)> on_refused = {});

}  // namespace tov::platform
