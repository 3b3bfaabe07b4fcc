// The real program on the headless KDE Plasma desktop, whose KWin passes an X11 copy to the Wayland side only
// while an X11 window has the focus: xclip's copies are recorded while a Wayland window
// has it, each once, and nothing comes back through the bridge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "xwayland_copies.h"

namespace tov::e2e {
namespace {

TEST(KwinX11Copies, X11CopiesBesideAWaylandWindowAreEachRecordedOnce) {
    ASSERT_EQ(std::getenv("XDG_CURRENT_DESKTOP"), std::string("KDE")) << "not on the KWin test desktop";
    check_copies_beside_a_wayland_window(TOV_WAYLAND_WINDOW);
}

}  // namespace
}  // namespace tov::e2e
