// Paste keystrokes through the RemoteDesktop portal, the real front end between the key
// sender and our test back end: what the user's answers to the desktop's dialog lead
// to, and what a desktop without the portal says.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/portal/portal_key_sender.h"
#include "platform/portal/portal_offer.h"
#include "support/portal_desktop.h"

namespace tov::platform {
namespace {

using namespace std::chrono_literals;

// evdev codes of Control and V
constexpr int kControl = 29;
constexpr int kV = 47;

struct Told {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> lines;  // reason, advice
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
    std::string all() {
        std::lock_guard<std::mutex> lock(mutex);
        std::string out;
        for (const auto& [reason, advice] : lines) out += reason + " / " + advice + "\n";
        return out;
    }
    std::pair<std::string, std::string> at(std::size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.at(i);
    }
};

// A paste into a Wayland application: no X11 window has the focus.
PortalPasteSetup wayland_target(Told& told, bool remote_desktop = true) {
    PortalPasteSetup setup;
    setup.x11_target = [] { return false; };
    setup.key_codes = [] { return std::optional<std::pair<int, int>>(std::pair{kControl, kV}); };
    setup.remote_desktop = remote_desktop;
    setup.on_failure = [&told](const std::string& reason, const std::string& advice) {
        std::lock_guard<std::mutex> lock(told.mutex);
        told.lines.emplace_back(reason, advice);
    };
    return setup;
}

void expect_ctrl_v(e2e::LineHelper& backend) {
    for (const char* key : {"key 29 1", "key 47 1", "key 47 0", "key 29 0"})
        EXPECT_TRUE(backend.wait_for(key)) << key;
}

TEST(PortalKeySender, ARefusedDialogIsAskedAgainAtTheNextPasteAndSaysSoEachTime) {
    test::PortalDesktop desktop;
    ASSERT_TRUE(desktop.start(TOV_PORTAL_BACKEND, test::RemoteDesktopBackEnd::test));
    ASSERT_EQ(probe_portal(kRemoteDesktopPortal), PortalProbe::offered);
    e2e::LineHelper& backend = *desktop.backend;
    Told told;
    auto keys = make_portal_key_sender(wayland_target(told));

    // Refused twice: each paste shows the dialog, sends no key and says what comes next.
    backend.send("start-answers refused");
    ASSERT_TRUE(backend.wait_for("ok"));
    for (std::size_t refusal = 1; refusal <= 2; ++refusal) {
        SCOPED_TRACE(refusal);
        keys->send_paste_keystroke();
        EXPECT_TRUE(backend.wait_for("rd-start ", 2s));
        ASSERT_EQ(told.count(), refusal);
        EXPECT_EQ(told.at(refusal - 1).first, "the desktop's permission to send keys was refused");
        EXPECT_NE(told.at(refusal - 1).second.find("asks again at the next paste"), std::string::npos)
            << told.at(refusal - 1).second;
    }

    // Granted at the third: the keys go through, and the session serves the next paste
    // without a dialog.
    backend.send("start-answers granted");
    ASSERT_TRUE(backend.wait_for("ok"));
    keys->send_paste_keystroke();
    ASSERT_TRUE(backend.wait_for("rd-start ", 2s));
    expect_ctrl_v(backend);
    keys->send_paste_keystroke();
    expect_ctrl_v(backend);
    backend.send("sessions");
    EXPECT_TRUE(backend.wait_for("sessions 1"));
    EXPECT_EQ(told.count(), 2u);
}

// Two pastes while the dialog is open: the refusal answers both, with one line; the
// paste after it asks again.
TEST(PortalKeySender, PastesMadeWhileTheDialogIsOpenAreNotAskedForAgain) {
    test::PortalDesktop desktop;
    ASSERT_TRUE(desktop.start(TOV_PORTAL_BACKEND, test::RemoteDesktopBackEnd::test));
    e2e::LineHelper& backend = *desktop.backend;
    Told told;
    auto keys = make_portal_key_sender(wayland_target(told));
    backend.send("start-answers held");
    ASSERT_TRUE(backend.wait_for("ok"));

    std::thread first([&] { keys->send_paste_keystroke(); });
    ASSERT_TRUE(backend.wait_for("rd-start ", 5s));
    std::atomic<bool> asked{false};
    std::thread second([&] {
        asked = true;
        keys->send_paste_keystroke();
    });
    // The refusal takes its way through the front end, well after the second is asked for.
    while (!asked) std::this_thread::yield();
    backend.send("answer refused");
    first.join();
    second.join();
    EXPECT_FALSE(backend.wait_for("rd-start ", 500ms));
    EXPECT_EQ(told.count(), 1u) << told.all();

    backend.send("start-answers refused");
    ASSERT_TRUE(backend.wait_for("ok"));
    keys->send_paste_keystroke();
    EXPECT_TRUE(backend.wait_for("rd-start ", 2s));
    EXPECT_EQ(told.count(), 2u);
}

// A desktop whose portal has no RemoteDesktop back end: the first paste into a Wayland
// application says why nothing was typed, and only the first.
TEST(PortalKeySender, WithoutARemoteDesktopPortalTheFirstPasteSaysWhy) {
    test::PortalDesktop desktop;
    ASSERT_TRUE(desktop.start(TOV_PORTAL_BACKEND, test::RemoteDesktopBackEnd::none));
    const bool offered = probe_portal(kRemoteDesktopPortal) == PortalProbe::offered;
    ASSERT_FALSE(offered);

    // As the program decides at start, from what the portal offers.
    Told told;
    auto keys = make_portal_key_sender(wayland_target(told, offered));
    keys->send_paste_keystroke();
    ASSERT_EQ(told.count(), 1u);
    EXPECT_EQ(told.at(0).first, "the desktop offers no remote desktop portal");
    EXPECT_NE(told.at(0).second.find("only into X11 applications"), std::string::npos) << told.at(0).second;
    keys->send_paste_keystroke();
    EXPECT_EQ(told.count(), 1u);

    // A portal that went away after the start: the first failure says so as well.
    Told later;
    auto asking = make_portal_key_sender(wayland_target(later));
    asking->send_paste_keystroke();
    asking->send_paste_keystroke();
    ASSERT_EQ(later.count(), 1u);
    EXPECT_NE(later.at(0).first.find("opened no remote desktop session"), std::string::npos) << later.at(0).first;
}

}  // namespace
}  // namespace tov::platform
