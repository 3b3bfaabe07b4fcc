/*
 * Builds the GTK tray and chooses menu entries by id through activate_menu_item, with no panel and
 * no pointer involved. The main loop is not run between a choice and its check, so the handler has
 * to be called before activate_menu_item returns.
 */
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/gtk/gtk_tray.h"
#include "support/outcome_text.h"

namespace tov::platform {
namespace {

// Four bytes per pixel in the order red, green, blue, alpha. Green at i + 1 keeps the 0 from
// assign, and alpha 0xff makes every pixel opaque.
ports::TrayImage clipboard_like_icon() {
    ports::TrayImage image;
    image.width = 16;
    image.height = 16;
    image.rgba.assign(16 * 16 * 4, 0);
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = 0x7c;
        image.rgba[i + 2] = 0xf0;
        image.rgba[i + 3] = 0xff;
    }
    return image;
}

TEST(GtkTray, MenuChoicesReachTheHandlerById) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    StateFileWriter writer;
    auto tray = make_gtk_tray(writer);

    ports::TrayIconSpec spec;
    spec.tooltip = "Tovarine";
    spec.image = clipboard_like_icon();
    spec.menu = {{"show", "Show"}, {"settings", "Settings"}, {"quit", "Quit"}};
    std::vector<std::string> chosen;
    std::vector<ports::TrayIconEvent> icon_events;
    Outcome built = tray->build(
        spec, [&](const std::string& id) { chosen.push_back(id); },
        [&](const ports::TrayIconEvent& event) { icon_events.push_back(event); });
    ASSERT_EQ(error_of(built), std::nullopt);

    // "settings" is chosen twice and must be reported twice. An id that is not in the menu gives
    // false and reaches no handler.
    for (const char* id : {"show", "settings", "quit", "settings"}) EXPECT_TRUE(tray->activate_menu_item(id));
    EXPECT_FALSE(tray->activate_menu_item("hide"));
    EXPECT_EQ(chosen, (std::vector<std::string>{"show", "settings", "quit", "settings"}));
    EXPECT_TRUE(icon_events.empty());

    // Building again replaces the icon and its menu; the old ids are gone.
    std::vector<std::string> chosen_later;
    ports::TrayIconSpec plain;
    plain.tooltip = "Tovarine";
    plain.menu = {{"only", "Only"}};
    ASSERT_EQ(error_of(tray->build(
                  plain, [&](const std::string& id) { chosen_later.push_back(id); }, nullptr)),
              std::nullopt);
    EXPECT_FALSE(tray->activate_menu_item("show"));
    EXPECT_TRUE(tray->activate_menu_item("only"));
    EXPECT_EQ(chosen_later, std::vector<std::string>{"only"});
    // Still the four choices from before: the first handler hears nothing of the new menu.
    EXPECT_EQ(chosen.size(), 4u);
}

}  // namespace
}  // namespace tov::platform
