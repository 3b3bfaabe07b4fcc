// The open list of a page's drop-down is a GTK menu, drawn with the GTK theme and not
// with the page's style sheet: before one opens, the theme takes the pages' scheme.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tov {

// Whether the GTK theme's dark variant fits the pages' saved theme ("dark", "light",
// "system"; anything else counts as dark, as on the pages); "system" keeps the
// desktop's own choice.
bool dark_menus_for_theme(std::string_view theme, bool desktop_prefers_dark);

// Reads the saved theme from the pages' settings store in the data folder and sets the
// GTK theme's variant from it. Main thread.
void match_menus_to_saved_scheme(const std::optional<std::filesystem::path>& data_folder);

}  // namespace tov
