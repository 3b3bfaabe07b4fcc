#include <gtest/gtest.h>

#include "core/ports/clipboard.h"
#include "core/quick_slots.h"
#include "ops_test_support.h"

using namespace tov;
using namespace tov::testing;

// The slot lookup and the answer; the paste itself is tested against the real
// clipboard under X11.

namespace {

// A clipboard that cannot be written, recording what was offered.
struct RefusingClipboard : tov::ports::Clipboard {
    std::vector<std::string> offered;
    std::optional<std::string> read_text() override { return std::nullopt; }
    std::vector<std::string> read_files() override { return {}; }
    std::optional<std::string> read_image_bmp() override { return std::nullopt; }
    bool has_secret_hint() override { return false; }
    std::optional<std::string> content_identity() override { return std::nullopt; }
    std::optional<std::string> write_text(const std::string& text) override {
        offered.push_back(text);
        return "the clipboard cannot be opened";
    }
    std::optional<std::string> write_files(const std::vector<std::string>&) override { return "refused"; }
    std::optional<std::string> write_image_bmp(std::string_view) override { return "refused"; }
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
