// The real program on headless sway, which passes an X11 copy to the Wayland side only
// while an X11 window has the focus: xclip's copies are recorded while a Wayland window
// has it, each once, and nothing comes back through the bridge.
#include <gtest/gtest.h>

#include <cstdlib>

#include "xwayland_copies.h"

namespace tov::e2e {
namespace {

TEST(SwayX11Copies, X11CopiesBesideAWaylandWindowAreEachRecordedOnce) {
    ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "not on the sway test desktop";
    check_copies_beside_a_wayland_window(TOV_WAYLAND_WINDOW);
}

}  // namespace
}  // namespace tov::e2e
