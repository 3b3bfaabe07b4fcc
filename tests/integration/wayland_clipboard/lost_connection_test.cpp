// A connection to the compositor that the compositor closes: the worker that the
// virtual keyboard and the list of windows run on says so once, connects again, and
// makes its objects anew there; jobs meanwhile end rather than wait.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/wayland/wayland_worker.h"

namespace tov::platform {
namespace {

using namespace std::chrono_literals;

struct Seen {
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<wl_registry*> registry{nullptr};
};

TEST(WaylandWorkerLostConnection, TheWorkerSaysSoOnceConnectsAgainAndMakesItsObjectsAnew) {
    Seen seen;
    ::testing::internal::CaptureStderr();
    {
        WaylandWorker worker(
            "tov-test-wl", "the test connection",
            [&](wl_display* display) {
                seen.registry = wl_display_get_registry(display);
                wl_display_roundtrip(display);
                ++seen.starts;
            },
            [&](wl_display*) {
                wl_registry_destroy(seen.registry.exchange(nullptr));
                ++seen.stops;
            });
        ASSERT_TRUE(worker.connected());
        ASSERT_EQ(seen.starts, 1);
        wl_display* first = nullptr;
        ASSERT_TRUE(worker.run([&](wl_display* display) { first = display; }, 2s));

        // As the compositor does to a client it drops: the socket is closed under it.
        ASSERT_TRUE(worker.run([](wl_display* display) { ::shutdown(wl_display_get_fd(display), SHUT_RDWR); }, 2s));
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (seen.starts < 2 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
        ASSERT_EQ(seen.starts, 2) << "not connected again";
        EXPECT_EQ(seen.stops, 1);
        int roundtrip = -1;
        wl_display* second = nullptr;
        ASSERT_TRUE(worker.run(
            [&](wl_display* display) {
                second = display;
                roundtrip = wl_display_roundtrip(display);
            },
            2s));
        EXPECT_NE(second, first);
        EXPECT_GE(roundtrip, 0) << "the new connection does not answer";
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    const std::string lost = "the compositor closed the connection of the test connection; connecting again";
    ASSERT_NE(told.find(lost), std::string::npos) << told;
    EXPECT_EQ(told.find(lost), told.rfind(lost)) << "said more than once: " << told;
    EXPECT_NE(told.find("the test connection is connected to the compositor again"), std::string::npos) << told;
    EXPECT_EQ(seen.stops, 2);  // the second connection's objects at the end
}

}  // namespace
}  // namespace tov::platform
