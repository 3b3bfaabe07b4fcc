// The global shortcut through the GlobalShortcuts portal: the real front end between
// the service and our test back end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/portal/portal_hot_keys.h"
#include "platform/portal/portal_offer.h"
#include "platform/portal/portal_trigger.h"
#include "support/portal_desktop.h"

namespace tov::platform {
namespace {

using namespace std::chrono_literals;

// Polls every 10 ms on the calling thread. The last check after the deadline counts a condition
// that came true during the final sleep.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 10s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

// The four flags are easy to swap: control, alt, shift, super. The key is a key code such as
// "KeyV", not the character it types.
ports::HotKeyCombo combo(bool control, bool alt, bool shift, bool super, const char* key) {
    ports::HotKeyCombo c;
    c.control = control, c.alt = alt, c.shift = shift, c.super = super, c.key_code = key;
    return c;
}

TEST(PortalTrigger, CombinationsAreSpelledAsTheShortcutTriggersOfThePortals) {
    struct Case {
        ports::HotKeyCombo combo;
        std::optional<std::string> trigger;
    };
    // Modifiers come out in the fixed order CTRL, ALT, SHIFT, LOGO, and letters in lower case, so
    // "KeyV" gives "v". A key without a portal name gives nullopt, and so does "Keya", because key
    // codes are matched by letter case.
    const Case cases[] = {
        {combo(true, false, true, false, "KeyV"), "CTRL+SHIFT+v"},
        {combo(true, true, true, true, "Digit7"), "CTRL+ALT+SHIFT+LOGO+7"},
        {combo(false, false, false, false, "F12"), "F12"},
        {combo(false, false, false, true, "Space"), "LOGO+space"},
        {combo(false, true, false, false, "Tab"), "ALT+Tab"},
        {combo(true, false, false, false, "F13"), std::nullopt},
        {combo(true, false, false, false, "ArrowUp"), std::nullopt},
        {combo(true, false, false, false, "Keya"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(portal_trigger(c.combo), c.trigger) << c.combo.key_code;
}

// The desktop's description of what it bound against the trigger asked for: its own
// names of the modifiers, in any order and letter case, or the accelerator form.
TEST(PortalTrigger, ADescriptionNamesTheTriggerAskedForOrAnother) {
    struct Case {
        const char* description;
        const char* trigger;
        bool same;
    };
    // Order and letter case do not count, Control equals Ctrl, and both Meta and Super stand for
    // LOGO. The set of modifiers has to match exactly: "Ctrl+V" lacks Shift and "Ctrl+Alt+Shift+V"
    // has Alt too many, so both name another trigger.
    const Case cases[] = {
        {"CTRL+SHIFT+v", "CTRL+SHIFT+v", true},
        {"Ctrl+Shift+V", "CTRL+SHIFT+v", true},
        {"Shift+Control+v", "CTRL+SHIFT+v", true},
        {"<Control><Shift>v", "CTRL+SHIFT+v", true},
        {"Meta+Space", "LOGO+space", true},
        {"Super+F5", "LOGO+F5", true},
        {"Alt+Tab", "ALT+Tab", true},
        {"Ctrl+Shift+B", "CTRL+SHIFT+v", false},
        {"Ctrl+V", "CTRL+SHIFT+v", false},
        {"Ctrl+Alt+Shift+V", "CTRL+SHIFT+v", false},
        {"Super+Y", "CTRL+SHIFT+v", false},
        {"Hyper+V", "CTRL+SHIFT+v", false},  // a modifier we do not know is another trigger
        {"", "CTRL+SHIFT+v", false},
        {"Ctrl++", "CTRL+plus", false},
    };
    for (const Case& c : cases) EXPECT_EQ(describes_trigger(c.description, c.trigger), c.same) << c.description;
}

// The tests of this fixture share one desktop and its back end. Whatever a test changes there,
// such as the mode, the bind-as trigger or an open session, it has to undo before it ends, or the
// next test starts from it.
class PortalHotKeysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop_ = new test::PortalDesktop;
        ASSERT_TRUE(desktop_->start(TOV_PORTAL_BACKEND)) << "the portal front end offers no GlobalShortcuts";
    }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
    }
    static test::PortalDesktop* desktop_;
};

test::PortalDesktop* PortalHotKeysTest::desktop_ = nullptr;

// Collects what the hot key service reports. The callbacks may run on another thread, hence the
// mutex. They hold a pointer to this object, so it must outlive the service: the tests declare it
// before the keys, and it is destroyed after them.
struct Heard {
    std::mutex mutex;
    std::vector<ports::HotKeyState> states;
    std::vector<std::uint64_t> times;
    std::vector<std::string> bound;
    // Takes the mutex itself, so it must not be called while the caller holds it: std::mutex is
    // not recursive.
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return states.size();
    }
    std::function<void(const std::string&)> on_bound() {
        return [this](const std::string& trigger) {
            std::lock_guard<std::mutex> lock(mutex);
            bound.push_back(trigger);
        };
    }
    // State and time are added under one lock, so the same index in both lists belongs to the same
    // event.
    ports::HotKeyHandler handler() {
        return [this](ports::HotKeyState state, std::uint64_t at_ms) {
            std::lock_guard<std::mutex> lock(mutex);
            states.push_back(state);
            times.push_back(at_ms);
        };
    }
};

TEST_F(PortalHotKeysTest, TheFrontEndIsOfferedAndTheShortcutIsBoundActivatedAndReleased) {
    ASSERT_EQ(probe_portal(kGlobalShortcutsPortal), PortalProbe::offered);
    EXPECT_EQ(probe_portal("org.freedesktop.portal.NoSuchPortal"), PortalProbe::absent);
    Heard heard;
    auto keys = make_portal_hot_keys("com.drov.tovarine", heard.on_bound());
    const ports::HotKeyHandler handler = heard.handler();
    ASSERT_TRUE(keys->register_hot_key(combo(true, false, true, false, "KeyV"), handler).ok());
    std::optional<std::string> bound = desktop_->backend->wait_for("bound ");
    ASSERT_TRUE(bound);
    EXPECT_NE(bound->find(" toggle-history CTRL+SHIFT+v"), std::string::npos) << *bound;
    // The back end's line and the service's callback arrive by separate ways, so having read the
    // first does not mean the second has come.
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> lock(heard.mutex);
        return heard.bound == std::vector<std::string>{"CTRL+SHIFT+v"};
    }));

    desktop_->backend->send("activate");
    ASSERT_TRUE(wait_until([&] { return heard.count() == 1; }));
    // Sent only after the press was heard, which keeps the order of the two states certain.
    desktop_->backend->send("deactivate");
    ASSERT_TRUE(wait_until([&] { return heard.count() == 2; }));
    {
        std::lock_guard<std::mutex> lock(heard.mutex);
        EXPECT_EQ(heard.states, (std::vector<ports::HotKeyState>{ports::HotKeyState::pressed,
                                                                 ports::HotKeyState::released}));
        // The desktop's own times of the press and the release are handed on.
        ASSERT_EQ(heard.times.size(), 2u);
        EXPECT_GT(heard.times[0], 0u);
        // Equal times are allowed, as press and release can fall into the same millisecond.
        EXPECT_LE(heard.times[0], heard.times[1]);
    }

    // The recorder's pause closes the session, so the keys reach the page; nothing is
    // heard while paused; resume binds anew.
    ASSERT_TRUE(keys->unregister_all().ok());
    // The session must be gone before the next activation, or that one could still be heard.
    ASSERT_TRUE(desktop_->backend->wait_for("closed "));
    desktop_->backend->send("activate");
    ASSERT_TRUE(desktop_->backend->wait_for("Activated"));
    // "Activated" says that the back end has acted. The pause gives a signal that wrongly gets
    // through time to reach the handler before the count is checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(heard.count(), 2u);
    ASSERT_TRUE(keys->register_hot_key(combo(true, false, true, false, "KeyV"), handler).ok());
    ASSERT_TRUE(desktop_->backend->wait_for("bound "));
    desktop_->backend->send("activate");
    EXPECT_TRUE(wait_until([&] { return heard.count() == 3; }));
    keys->unregister_all();
    ASSERT_TRUE(desktop_->backend->wait_for("closed "));
}

TEST_F(PortalHotKeysTest, ANewCombinationIsBoundInANewSessionAndTheDesktopsOwnTriggerIsTold) {
    Heard heard;
    auto keys = make_portal_hot_keys("com.drov.tovarine", heard.on_bound());
    const ports::HotKeyHandler handler = heard.handler();
    ASSERT_TRUE(keys->register_hot_key(combo(true, false, true, false, "KeyV"), handler).ok());
    std::optional<std::string> first = desktop_->backend->wait_for("bound ");
    ASSERT_TRUE(first);
    // The desktop binds another trigger than asked: the service says which.
    desktop_->backend->send("bind-as Super+Y");
    // The answer shows that the back end has taken the setting, so the next binding is sure to use
    // it.
    ASSERT_TRUE(desktop_->backend->wait_for("ok"));
    ASSERT_TRUE(keys->unregister_all().ok());
    ASSERT_TRUE(keys->register_hot_key(combo(true, true, false, false, "KeyK"), handler).ok());
    std::optional<std::string> second = desktop_->backend->wait_for("bound ");
    ASSERT_TRUE(second);
    EXPECT_NE(second->find(" toggle-history CTRL+ALT+k"), std::string::npos) << *second;
    // The part before " toggle" differs from one session to the next, so unequal parts prove that
    // the second binding did not reuse the first session.
    EXPECT_NE(second->substr(0, second->find(" toggle")), first->substr(0, first->find(" toggle")));
    desktop_->backend->send("sessions");
    // Two sessions were opened and one remains, so unregister_all closed the first.
    EXPECT_EQ(desktop_->backend->wait_for("sessions "), "sessions 1");
    EXPECT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> lock(heard.mutex);
        // The service asked for CTRL+ALT+k the second time, but passes on the trigger that the
        // desktop reports.
        return heard.bound == std::vector<std::string>{"CTRL+SHIFT+v", "Super+Y"};
    }));
    // With nothing after it, bind-as goes back to binding what is asked for.
    desktop_->backend->send("bind-as ");
    ASSERT_TRUE(desktop_->backend->wait_for("ok"));
    // The activation has to reach the handler although the desktop chose another trigger.
    desktop_->backend->send("activate");
    EXPECT_TRUE(wait_until([&] { return heard.count() == 1; }));
    keys->unregister_all();
    ASSERT_TRUE(desktop_->backend->wait_for("closed "));
}

// What the desktop bound is kept only where it differs from what was asked, and follows
// the desktop when the user changes the trigger in its settings.
TEST_F(PortalHotKeysTest, TheDesktopsOwnTriggerIsKeptWhereItDiffersAndFollowsItsChanges) {
    Heard heard;
    auto keys = make_portal_hot_keys("com.drov.tovarine", heard.on_bound());
    const ports::HotKeyHandler handler = heard.handler();
    ASSERT_TRUE(keys->register_hot_key(combo(true, false, true, false, "KeyV"), handler).ok());
    ASSERT_TRUE(desktop_->backend->wait_for("bound "));
    // Without this wait the check below could pass merely because the desktop's answer had not
    // come yet.
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> lock(heard.mutex);
        return heard.bound.size() == 1;
    }));
    EXPECT_EQ(keys->desktop_trigger(), std::nullopt);

    desktop_->backend->send("bind-as Ctrl+Alt+H");
    ASSERT_TRUE(desktop_->backend->wait_for("ok"));
    ASSERT_TRUE(keys->unregister_all().ok());
    ASSERT_TRUE(keys->register_hot_key(combo(true, false, true, false, "KeyV"), handler).ok());
    ASSERT_TRUE(desktop_->backend->wait_for("bound "));
    // CTRL+SHIFT+v was asked for and Ctrl+Alt+H was bound. The two differ, so the desktop's own
    // wording is kept.
    EXPECT_TRUE(wait_until([&] { return keys->desktop_trigger() == std::optional<std::string>("Ctrl+Alt+H"); }));
    desktop_->backend->send("bind-as ");
    ASSERT_TRUE(desktop_->backend->wait_for("ok"));

    // Changed in the desktop's settings: to the trigger asked for in the desktop's own
    // words, then to another one.
    desktop_->backend->send("change-to Ctrl+Shift+V");
    ASSERT_TRUE(desktop_->backend->wait_for("changed "));
    // Ctrl+Shift+V is the trigger asked for in other words, so the value kept from before has to
    // be cleared.
    EXPECT_TRUE(wait_until([&] { return !keys->desktop_trigger(); }));
    desktop_->backend->send("change-to Super+Y");
    ASSERT_TRUE(desktop_->backend->wait_for("changed "));
    EXPECT_TRUE(wait_until([&] { return keys->desktop_trigger() == std::optional<std::string>("Super+Y"); }));
    // The callback hears of each binding and each change in the desktop's own spelling, including
    // the two that match the request and leave desktop_trigger empty.
    const std::vector<std::string> told = {"CTRL+SHIFT+v", "Ctrl+Alt+H", "Ctrl+Shift+V", "Super+Y"};
    EXPECT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> lock(heard.mutex);
        return heard.bound == told;
    }));
    keys->unregister_all();
    ASSERT_TRUE(desktop_->backend->wait_for("closed "));
}

// A desktop that reads the shortcuts only from CreateSession (and opens its settings
// at BindShortcuts): bound once at creation, BindShortcuts never called. A desktop that
// binds nothing: the refusal is told.
TEST_F(PortalHotKeysTest, ShortcutsAreBoundWhereTheDesktopReadsThemAndARefusalIsTold) {
    // One row for each behaviour of the desktop: the mode to switch the back end to, the line it
    // then prints, and whether the shortcut ends up bound.
    struct Case {
        const char* mode;
        const char* expected_line;  // from the back end
        bool bound;
    };
    const Case cases[] = {
        {"create-only", "created-with ", true},
        {"bind-nothing", "bound-nothing ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(desktop_->backend->send(std::string("mode ") + c.mode));
        ASSERT_TRUE(desktop_->backend->wait_for("ok"));
        Heard heard;
        std::mutex refused_mutex;
        std::vector<std::string> refused;
        // The refusal callback uses the mutex and the list by reference, so both are declared
        // before the keys and outlive them.
        auto keys = make_portal_hot_keys("com.drov.tovarine", heard.on_bound(), [&](const std::string& reason) {
            std::lock_guard<std::mutex> lock(refused_mutex);
            refused.push_back(reason);
        });
        const ports::HotKeyHandler handler = heard.handler();
        const Outcome registered = keys->register_hot_key(combo(true, false, true, false, "KeyV"), handler);
        std::optional<std::string> line = desktop_->backend->wait_for(c.expected_line);
        ASSERT_TRUE(line);
        if (c.bound) {
            EXPECT_TRUE(registered.ok());
            EXPECT_NE(line->find(" toggle-history CTRL+SHIFT+v"), std::string::npos) << *line;
            ASSERT_TRUE(wait_until([&] {
                std::lock_guard<std::mutex> lock(heard.mutex);
                return heard.bound == std::vector<std::string>{"CTRL+SHIFT+v"};
            }));
            // Here the timeout is the good outcome: a whole second without the line that a
            // BindShortcuts call would produce.
            EXPECT_FALSE(desktop_->backend->wait_for("settings-opened ", 1s)) << "BindShortcuts was called";
            desktop_->backend->send("activate");
            EXPECT_TRUE(wait_until([&] { return heard.count() == 1; }));
            keys->unregister_all();
            ASSERT_TRUE(desktop_->backend->wait_for("closed "));
        } else {
            ASSERT_TRUE(wait_until([&] {
                std::lock_guard<std::mutex> lock(refused_mutex);
                return refused.size() == 1;
            }));
            // The refusal is told twice, as the failed result of register_hot_key and through the
            // callback with a reason that names the trigger.
            EXPECT_TRUE(registered.failed());
            EXPECT_NE(refused[0].find("did not bind CTRL+SHIFT+v"), std::string::npos) << refused[0];
            // Nothing called unregister_all in this branch: after a refusal the service closes the
            // session by itself.
            ASSERT_TRUE(desktop_->backend->wait_for("closed "));
            std::lock_guard<std::mutex> lock(heard.mutex);
            EXPECT_TRUE(heard.bound.empty());
        }
    }
    // The back end is shared, so a mode left on "bind-nothing" would make the bindings of a later
    // test fail.
    ASSERT_TRUE(desktop_->backend->send("mode normal"));
    ASSERT_TRUE(desktop_->backend->wait_for("ok"));
}

// Needs no desktop: ArrowUp has no trigger name, as the first test shows, so the call itself fails
// with an error that names the key.
TEST(PortalHotKeys, AKeyThePortalsCannotNameIsRefusedAtOnce) {
    auto keys = make_portal_hot_keys("com.drov.tovarine");
    Outcome refused = keys->register_hot_key(combo(true, false, false, false, "ArrowUp"), [](ports::HotKeyState, std::uint64_t) {});
    ASSERT_TRUE(refused.failed());
    EXPECT_NE(refused.error().find("ArrowUp"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace tov::platform
