/*
 * Reads the theme name from the saved settings JSON, reduces it to dark or light, and applies that
 * to GTK's process-wide settings object when it differs from the current value.
 */
#include "shell/option_menu_scheme.h"

#include <gtk/gtk.h>

#include <string>

#include "core/json_read.h"
#include "core/state_file.h"

namespace tov {
namespace {

constexpr const char* kPreferDark = "gtk-application-prefer-dark-theme";

// A missing folder or file, invalid JSON or a theme that is not a string is no error here: it
// yields no theme name, and the menus go dark.
std::string saved_theme(const std::optional<std::filesystem::path>& data_folder) {
    if (!data_folder) return "";
    std::optional<std::string> text = read_file(*data_folder / "tovarine-settings.json");
    if (!text) return "";
    std::optional<Json> store = parse_strict(*text);
    if (!store || !store->is_object()) return "";
    auto settings = store->find("settings");
    if (settings == store->end() || !settings->is_object()) return "";
    auto theme = settings->find("theme");
    return theme != settings->end() && theme->is_string() ? theme->get<std::string>() : "";
}

}  // namespace

bool dark_menus_for_theme(std::string_view theme, bool desktop_prefers_dark) {
    if (theme == "light") return false;
    if (theme == "system") return desktop_prefers_dark;
    return true;
}

void match_menus_to_saved_scheme(const std::optional<std::filesystem::path>& data_folder) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    // The desktop's own choice, as it was before the program first changed it.
    static const bool desktop_prefers_dark = [settings] {
        // Runs on the first call only, before the property is set below. Read afresh each time, it
        // would return the program's own last value, so "system" chosen after "dark" would stay
        // dark.
        gboolean dark = FALSE;
        g_object_get(settings, kPreferDark, &dark, nullptr);
        return dark != FALSE;
    }();
    const gboolean dark = dark_menus_for_theme(saved_theme(data_folder), desktop_prefers_dark) ? TRUE : FALSE;
    gboolean now = FALSE;
    g_object_get(settings, kPreferDark, &now, nullptr);
    // Writing only on a difference spares GTK a needless settings change.
    if (now != dark) g_object_set(settings, kPreferDark, dark, nullptr);
}

}  // namespace tov
