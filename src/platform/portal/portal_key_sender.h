// Paste keystrokes in a Wayland session: XTest while an X11 window has the focus, else
// the keyboard of a RemoteDesktop portal session. The desktop asks the user at the
// first paste, and after a refusal again at the next one; the portal's restore token,
// kept owner-only in the data folder, lets later sessions start without asking where
// the desktop supports it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/ports/key_sender.h"
#include "core/state_file.h"

namespace tov::platform {

struct PortalPasteSetup {
    ports::KeySender* x11 = nullptr;       // for X11 targets
    std::function<bool()> x11_target;      // whether an X11 window has the focus
    // evdev codes of Control and of the key that types "v"; nothing when unknown
    std::function<std::optional<std::pair<int, int>>()> key_codes;
    std::optional<std::filesystem::path> token_file;  // where the restore token is kept
    StateFileWriter* writer = nullptr;                // writes it; set with token_file
    // False where the desktop offers no RemoteDesktop portal: only X11 windows are typed into.
    bool remote_desktop = true;
    // Told on the first paste that could not be delivered, and on each whose dialog the
    // user refused: why, and what to do (a sentence, or empty).
    std::function<void(const std::string& reason, const std::string& advice)> on_failure;
};

std::unique_ptr<ports::KeySender> make_portal_key_sender(PortalPasteSetup setup);

}  // namespace tov::platform
