// The focused application on an X11 desktop: the window manager's _NET_ACTIVE_WINDOW,
// that window's _NET_WM_PID, and the target of /proc/PID/exe. `X11ForegroundApp()`
// connects to $DISPLAY on first use (again after a failure); any thread may ask.
#pragma once

#include <memory>
#include <mutex>

#include "core/ports/foreground_app.h"

namespace tov::platform {

class X11ForegroundApp : public ports::ForegroundApp {
public:
    X11ForegroundApp();
    ~X11ForegroundApp() override;
    std::optional<std::string> executable_path() override;

private:
    std::mutex mutex_;
    void* display_ = nullptr;  // Display*, kept out of this header
};

}  // namespace tov::platform
