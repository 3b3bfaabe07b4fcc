#include <gtest/gtest.h>

#include "context/app_context.h"

namespace {

TEST(AppContext, Identity) {
    const auto ctx = tov::build_context_on_own_thread({});
    EXPECT_EQ(ctx.config.product_name, "Tovarine");
    EXPECT_EQ(ctx.config.version, "0.4.0");
    EXPECT_EQ(ctx.config.identifier, "com.drov.tovarine");
}

TEST(AppContext, TwoWindowsInOrder) {
    const auto ctx = tov::build_generated_context({});
    ASSERT_EQ(ctx.config.windows.size(), 2u);
    const auto& main = ctx.config.windows[0];
    const auto& settings = ctx.config.windows[1];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Tovarine");
    EXPECT_EQ(tov::window_page_path(main), "/");
    EXPECT_EQ(main.width, 400.0);
    EXPECT_EQ(main.height, 600.0);
    EXPECT_EQ(settings.label, "settings");
    EXPECT_EQ(settings.title, "Tovarine \xe2\x80\x94 Settings");
    EXPECT_EQ(settings.title.size(), 21u);
    EXPECT_EQ(tov::window_page_path(settings), "/settings");
    EXPECT_EQ(settings.width, 480.0);
    EXPECT_EQ(settings.height, 520.0);
    for (const auto& w : ctx.config.windows) {
        SCOPED_TRACE(w.label);
        EXPECT_TRUE(w.create);
        EXPECT_FALSE(w.visible);
        EXPECT_FALSE(w.decorations);
        EXPECT_TRUE(w.transparent);
        EXPECT_FALSE(w.resizable);
        EXPECT_TRUE(w.always_on_top);
        EXPECT_TRUE(w.skip_taskbar);
        EXPECT_TRUE(w.focus);
        EXPECT_TRUE(w.focusable);
        EXPECT_FALSE(w.center);
    }
}

// The settings window built after the configured one was closed: the configured page
// and look, but titled without the dash, resizable, and shown with the focus.
TEST(AppContext, ReplacementSettingsWindowComesFromTheConfiguredOne) {
    tov::AppContext ctx = tov::build_generated_context({});
    std::optional<tov::WindowDefinition> built = tov::replacement_settings_window(ctx);
    ASSERT_TRUE(built.has_value());
    tov::WindowDefinition expected;
    expected.label = "settings";
    expected.url = "/settings";
    expected.title = "Tovarine Settings";
    expected.width = 480;
    expected.height = 520;
    expected.visible = true;
    expected.focus = true;
    expected.decorations = false;
    expected.transparent = true;
    expected.always_on_top = true;
    expected.skip_taskbar = true;
    expected.resizable = true;
    EXPECT_EQ(*built, expected);

    // It follows the configuration rather than a copy of it.
    ctx.config.windows[1].width = 640;
    EXPECT_EQ(tov::replacement_settings_window(ctx)->width, 640.0);
    ctx.config.windows.pop_back();
    EXPECT_FALSE(tov::replacement_settings_window(ctx).has_value());
}

TEST(AppContext, ClipboardIconIs16By16RgbaWithSoftEdges) {
    const auto ctx = tov::build_generated_context({});
    ASSERT_TRUE(ctx.default_window_icon.has_value());
    const auto& icon = *ctx.default_window_icon;
    EXPECT_EQ(icon.width, 16u);
    EXPECT_EQ(icon.height, 16u);
    ASSERT_EQ(icon.rgba.size(), 1024u);
    int transparent = 0, opaque = 0, partial = 0, white = 0, blue = 0;
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
        const auto r = icon.rgba[i], g = icon.rgba[i + 1], b = icon.rgba[i + 2], a = icon.rgba[i + 3];
        if (a == 0) ++transparent;
        else if (a == 255) ++opaque;
        else ++partial;
        if (a == 255 && r == 255 && g == 255 && b == 255) ++white;
        if (a == 255 && b > 150 && r < 100) ++blue;
    }
    EXPECT_GT(transparent, 0);
    EXPECT_GT(opaque, 0);
    EXPECT_GT(partial, 0);
    EXPECT_GT(white, 10);
    EXPECT_GT(blue, 10);
    // The corners are ground.
    EXPECT_EQ(icon.rgba[3], 0);
    EXPECT_EQ(icon.rgba[15 * 4 + 3], 0);
}

TEST(AppContext, PageTablePassesThrough) {
    static const std::uint8_t stored[] = {0x3b};
    static const tov::EmbeddedFile files[] = {{"/x", stored, 1, 0}};
    tov::EmbeddedPageFiles table;
    table.files = files;
    const auto ctx = tov::build_context_on_own_thread(table);
    ASSERT_EQ(ctx.pages.files.size(), 1u);
    EXPECT_EQ(ctx.pages.files.data(), files);
}

}  // namespace
