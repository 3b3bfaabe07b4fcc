// Start at log-in on freedesktop desktops: a desktop entry in the user's autostart
// folder ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart) that starts the
// installed program without arguments.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/ports/autostart.h"
#include "core/state_file.h"

namespace tov::platform {

// The entry "<identifier>.desktop" in autostart_folder, starting program, written
// through the run's writer (which outlives it). An absent folder (no HOME) makes every
// change fail and is_enabled answer false.
std::unique_ptr<ports::Autostart> make_xdg_autostart(StateFileWriter& writer,
                                                     std::optional<std::filesystem::path> autostart_folder,
                                                     std::filesystem::path program);

// The autostart folder of this session, and the command that started the running
// program (the launcher's path when the launcher started it, else its own executable).
std::optional<std::filesystem::path> xdg_autostart_folder();
std::filesystem::path running_program_path();

// The text of the desktop entry that starts program.
std::string autostart_entry_text(const std::filesystem::path& program);

}  // namespace tov::platform
