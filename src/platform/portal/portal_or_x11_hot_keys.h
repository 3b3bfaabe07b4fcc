// The global shortcut in a Wayland session: an X11 grab, which serves X11 windows on
// every desktop, stays wherever the desktop portal has not confirmed its binding; once
// the desktop confirms it, the portal serves every window and the grab is let go. The
// portal may come late, when its front end answers only after the start.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/ports/hot_keys.h"

namespace tov::platform {

class PortalOrX11HotKeys final : public ports::HotKeys {
public:
    explicit PortalOrX11HotKeys(std::unique_ptr<ports::HotKeys> x11);

    // Takes the portal's service; a combination in force is bound through it at once.
    void attach_portal(std::unique_ptr<ports::HotKeys> portal);
    // The portal's service tells what the desktop bound: the grab is no longer needed.
    void portal_bound(const std::string& trigger);
    // Whether the X11 grab of the combination in force is held.
    bool x11_grab_held() const;

    Outcome register_hot_key(const ports::HotKeyCombo& combo, ports::HotKeyHandler handler) override;
    Outcome unregister_all() override;
    // Keys the program types itself reach XWayland past the compositor's bindings, so
    // only the X11 grab, while held, could catch them.
    void while_released(const std::function<void()>& type_keys) override { x11_->while_released(type_keys); }
    std::optional<std::string> desktop_trigger() const override;

private:
    const std::unique_ptr<ports::HotKeys> x11_;
    mutable std::mutex mutex_;
    std::unique_ptr<ports::HotKeys> portal_;  // set once, then kept
    std::optional<ports::HotKeyCombo> combo_;  // the combination in force
    ports::HotKeyHandler handler_;
    bool grabbed_ = false;  // the X11 grab of combo_ is held
    // One registration change at a time, so a late portal and the settings' changes
    // do not interleave.
    std::mutex change_mutex_;
};

}  // namespace tov::platform
