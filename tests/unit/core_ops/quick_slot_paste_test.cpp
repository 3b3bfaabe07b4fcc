#include <gtest/gtest.h>

#include "core/quick_slots.h"
#include "ops_test_support.h"
#include "support/fake_clipboard.h"

using namespace tov;
using namespace tov::testing;

// The slot lookup and the answer; the paste itself is tested against the real
// clipboard under X11.

namespace {

// A clipboard that cannot be written, recording what was offered.
struct RefusingClipboard : tov::testing::FakeClipboard {
    std::vector<std::string> offered;
    Outcome write_text(const std::string& offer) override {
        offered.push_back(offer);
        return Outcome::failure("the clipboard cannot be opened");
    }
    Outcome write_files(const std::vector<std::string>&) override { return Outcome::failure("refused"); }
    Outcome write_image_bmp(std::string_view) override { return Outcome::failure("refused"); }
};

}  // namespace
TEST(QuickSlotPaste, PasteOfAKeyThatIsNotSetAnswersFalse) {
    FakeAppHandle app;
    app.shared.state.quick_slots = {{"a", "", "text"}};
    for (const char* slot : {"b", "A", "", "a "}) {
        EXPECT_FALSE(paste_quick_slot(slot, app, app.shared)) << slot;
    }
    EXPECT_EQ(app.shared.state.paste_count, 0u);
    EXPECT_FALSE(app.shared.state.skip_next_capture);
    EXPECT_TRUE(app.window_ops.empty());
}


TEST(QuickSlotPaste, ASetKeyAnswersTrueEvenWhenTheClipboardRefusesAndUsesTheFirstEntry) {
    FakeAppHandle app;
    RefusingClipboard clipboard;
    app.clipboard_impl = &clipboard;
    app.shared.state.quick_slots = {{"b", "", "other"}, {"a", "", "first a"}, {"a", "", "second a"}};
    EXPECT_TRUE(paste_quick_slot("a", app, app.shared));
    EXPECT_EQ(clipboard.offered, (std::vector<std::string>{"first a"}));
    EXPECT_EQ(app.shared.state.paste_count, 1u);
    EXPECT_TRUE(app.window_ops.empty());  // a failed write hides no window
}
