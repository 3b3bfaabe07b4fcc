// The compositor's list of toplevel windows (zwlr_foreign_toplevel_manager_v1) on a
// connection of its own, kept up to date as the compositor tells it: the app id of the
// window it calls activated, the one with the keyboard focus.
#pragma once

#include <memory>
#include <string>

namespace tov::platform {

class ForeignToplevels {
public:
    // Connects to $WAYLAND_DISPLAY at once; any thread may ask.
    ForeignToplevels();
    ~ForeignToplevels();
    ForeignToplevels(const ForeignToplevels&) = delete;
    ForeignToplevels& operator=(const ForeignToplevels&) = delete;

    // As last told; empty when no window is activated or there is no list.
    std::string activated_app_id();
    // After a round trip to the compositor, so that a change of focus it made a moment
    // ago is in (a window just hidden handed the focus back); as last told when the
    // compositor does not answer in time.
    std::string activated_app_id_now();

private:
    struct List;  // the Wayland side
    const std::unique_ptr<List> list_;
};

}  // namespace tov::platform
