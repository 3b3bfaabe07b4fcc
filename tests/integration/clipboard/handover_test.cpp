// Handing our clipboard content to a clipboard manager on Quit, with a stand-in
// manager: it owns CLIPBOARD_MANAGER and, asked for SAVE_TARGETS, fetches the text
// from the clipboard's owner before it answers, as managers do.
#include "integration/clipboard/clipboard_fixture.h"
#include "platform/x11/x11_clipboard_handover.h"
#include "support/outcome_text.h"
#include "support/watcher_thread.h"

// After the test framework: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>

namespace tov::testing {
namespace {

using namespace std::chrono_literals;

struct StandInManager {
    explicit StandInManager(bool answers) : answer(answers) {
        display = XOpenDisplay(nullptr);
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
        XSetSelectionOwner(display, manager, window, CurrentTime);
        XSync(display, False);
        thread = std::thread([this] { serve(); });
    }
    ~StandInManager() {
        stop = true;
        thread.join();
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    void serve() {
        const Atom save_targets = XInternAtom(display, "SAVE_TARGETS", False);
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
        const Atom slot = XInternAtom(display, "STAND_IN_SAVED", False);
        XSelectionRequestEvent asked{};
        bool was_asked = false;
        while (!stop) {
            if (XPending(display) == 0) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            XEvent ev;
            XNextEvent(display, &ev);
            if (ev.type == SelectionRequest && ev.xselectionrequest.target == save_targets) {
                asked = ev.xselectionrequest;
                was_asked = true;
                XConvertSelection(display, clipboard, utf8, slot, window, CurrentTime);
                XFlush(display);
            } else if (ev.type == SelectionNotify && was_asked) {
                if (ev.xselection.property != None) {
                    Atom type;
                    int format;
                    unsigned long count, after;
                    unsigned char* data = nullptr;
                    XGetWindowProperty(display, window, slot, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                       &count, &after, &data);
                    if (data) {
                        std::lock_guard<std::mutex> lock(mutex);
                        saved = std::string(reinterpret_cast<char*>(data), count);
                        XFree(data);
                    }
                }
                if (!answer) continue;  // a manager that never says it is done
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = asked.requestor;
                reply.xselection.selection = asked.selection;
                reply.xselection.target = asked.target;
                reply.xselection.property = asked.property;
                reply.xselection.time = asked.time;
                XSendEvent(display, asked.requestor, False, 0, &reply);
                XFlush(display);
                was_asked = false;
            }
        }
    }

    std::optional<std::string> saved_text() {
        std::lock_guard<std::mutex> lock(mutex);
        return saved;
    }

    bool answer;
    Display* display = nullptr;
    Window window = None;
    Atom manager = None;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::optional<std::string> saved;
};

TEST_F(ClipboardTest, QuitHandsOurTextToARunningClipboardManager) {
    // No manager: nothing is asked.
    ASSERT_EQ(error_of(clipboard.write_text("kept after the end")), std::nullopt);
    EXPECT_EQ(platform::hand_clipboard_to_manager(clipboard.serving_window(), 1s),
              platform::HandoverResult::no_manager);

    StandInManager manager(/*answer=*/true);
    EXPECT_EQ(platform::hand_clipboard_to_manager(clipboard.serving_window(), 1s), platform::HandoverResult::saved);
    EXPECT_EQ(manager.saved_text(), std::optional<std::string>("kept after the end"));

    // Another application took the clipboard: it is not ours to hand over.
    xclip_copy("someone else's");
    ASSERT_TRUE(poll_until([&] { return clipboard.read_text() == std::optional<std::string>("someone else's"); }));
    EXPECT_EQ(platform::hand_clipboard_to_manager(clipboard.serving_window(), 1s),
              platform::HandoverResult::not_ours);
}

// A GTK 3 program that copies and ends at once hands its clipboard to the manager
// (gtk_clipboard_store). Where no other program holds CLIPBOARD_MANAGER we do: the copy
// stays on the clipboard after the program ended and is recorded.
TEST_F(ClipboardTest, ACopyOfAProgramThatEndsAtOnceIsKeptAndRecorded) {
    ASSERT_TRUE(clipboard.take_clipboard_manager());
    WatcherThread watcher;
    watcher.start(app, memory);
    for (const std::string text : {"handed over as it ends", "a second program's last copy"}) {
        const auto copied = std::chrono::steady_clock::now();
        Child program = spawn({TOV_TEST_WINDOW, "store", text}, true);
        auto stored = program.read_line();
        ASSERT_TRUE(stored) << text;
        EXPECT_EQ(stored->rfind("STORED ", 0), 0u) << *stored;
        // It ended by itself.
        int status = -1;
        ASSERT_TRUE(poll_until([&] { return waitpid(program.pid, &status, WNOHANG) == program.pid; })) << text;
        program.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(poll_until([&] {
            auto items = history();
            return !items.empty() && items.back().text == text;
        })) << text;
        std::printf("[ timing ] a program that ends at once: its store took %s, copy to entry %lld ms\n",
                    stored->substr(7).c_str(),
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                     copied)
                        .count());
        EXPECT_EQ(xclip_read(), text) << "still on the clipboard";
    }
    EXPECT_EQ(history().size(), 2u);
    // At the end there is nobody to hand over to: we are the manager.
    EXPECT_EQ(platform::hand_clipboard_to_manager(clipboard.serving_window(), 1s),
              platform::HandoverResult::no_manager);
    watcher.join();
}

TEST_F(ClipboardTest, AnotherClipboardManagerIsLeftAlone) {
    StandInManager manager(/*answer=*/true);
    EXPECT_FALSE(clipboard.take_clipboard_manager());
    Child program = spawn({TOV_TEST_WINDOW, "store", "kept by the other manager"}, true);
    ASSERT_TRUE(program.read_line());
    EXPECT_TRUE(poll_until([&] { return manager.saved_text() == std::optional<std::string>("kept by the other manager"); }));
    Display* d = XOpenDisplay(nullptr);
    EXPECT_EQ(XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD_MANAGER", False)), manager.window);
    XCloseDisplay(d);
    // Our own write is still handed to it at the end, as before.
    ASSERT_EQ(error_of(clipboard.write_text("ours at the end")), std::nullopt);
    EXPECT_EQ(platform::hand_clipboard_to_manager(clipboard.serving_window(), 1s), platform::HandoverResult::saved);
    EXPECT_EQ(manager.saved_text(), std::optional<std::string>("ours at the end"));
}

TEST_F(ClipboardTest, AManagerThatNeverAnswersHoldsTheEndForOneSecondAtMost) {
    ASSERT_EQ(error_of(clipboard.write_text("to a silent manager")), std::nullopt);
    StandInManager manager(/*answer=*/false);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(platform::hand_clipboard_to_manager(clipboard.serving_window(), 1s),
              platform::HandoverResult::timed_out);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 3s);
}

}  // namespace
}  // namespace tov::testing
