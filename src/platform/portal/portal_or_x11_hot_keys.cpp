/*
 * Keeps one shortcut registered with an X11 service and, once attached, a portal service too.
 * change_mutex_ is held through a whole registration change, while mutex_ guards the fields only
 * briefly and is let go before a service is asked to register or unregister. That lets
 * portal_bound, which takes mutex_ alone, run in the middle of a change.
 */
#include "platform/portal/portal_or_x11_hot_keys.h"

namespace tov::platform {

PortalOrX11HotKeys::PortalOrX11HotKeys(std::unique_ptr<ports::HotKeys> x11) : x11_(std::move(x11)) {}

// Only the first portal is kept; a later one is dropped. The combination and handler are copied
// under the lock and registered after it.
void PortalOrX11HotKeys::attach_portal(std::unique_ptr<ports::HotKeys> portal) {
    std::lock_guard<std::mutex> change(change_mutex_);
    ports::HotKeys* service = portal.get();
    std::optional<ports::HotKeyCombo> combo;
    ports::HotKeyHandler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (portal_) return;
        portal_ = std::move(portal);
        combo = combo_;
        handler = handler_;
    }
    if (combo) static_cast<void>(service->register_hot_key(*combo, handler));
}

// An empty trigger means nothing was bound, so the grab stays. Clearing grabbed_ under the lock
// lets only one call release it.
void PortalOrX11HotKeys::portal_bound(const std::string& trigger) {
    if (trigger.empty()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!combo_ || !grabbed_) return;
        grabbed_ = false;
    }
    // The desktop now takes the keys before any window sees them, X11 windows too.
    static_cast<void>(x11_->unregister_all());
}

bool PortalOrX11HotKeys::x11_grab_held() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return grabbed_;
}

// Succeeds when either service took the combination. If both fail, it is forgotten, so a portal
// attached later does not bind it, and both reasons are returned.
Outcome PortalOrX11HotKeys::register_hot_key(const ports::HotKeyCombo& combo, ports::HotKeyHandler handler) {
    std::lock_guard<std::mutex> change(change_mutex_);
    ports::HotKeys* portal = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        combo_ = combo;
        handler_ = handler;
        // Set before the services are called, so that a portal_bound arriving meanwhile finds a
        // grab to release.
        grabbed_ = true;
        portal = portal_.get();
    }
    Outcome grabbed = x11_->register_hot_key(combo, handler);
    if (grabbed.failed()) {
        std::lock_guard<std::mutex> lock(mutex_);
        grabbed_ = false;
    }
    if (!portal) return grabbed;
    Outcome bound = portal->register_hot_key(combo, handler);
    if (grabbed.ok() || bound.ok()) return Outcome::success();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        combo_.reset();
        handler_ = nullptr;
    }
    return Outcome::failure(grabbed.error() + "; " + bound.error());
}

Outcome PortalOrX11HotKeys::unregister_all() {
    std::lock_guard<std::mutex> change(change_mutex_);
    ports::HotKeys* portal = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        combo_.reset();
        handler_ = nullptr;
        grabbed_ = false;
        portal = portal_.get();
    }
    Outcome released = x11_->unregister_all();
    if (portal) static_cast<void>(portal->unregister_all());
    return released;
}

std::optional<std::string> PortalOrX11HotKeys::desktop_trigger() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return portal_ ? portal_->desktop_trigger() : std::nullopt;
}

}  // namespace tov::platform
