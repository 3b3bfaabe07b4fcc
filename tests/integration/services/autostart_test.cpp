#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/state_file.h"
#include "platform/gio/xdg_autostart.h"
#include "shell/autostart_commands.h"
#include "support/outcome_text.h"

namespace tov {
namespace {

using nlohmann::json;

// Runs under with-xvfb, so HOME and XDG_CONFIG_HOME are private folders.
std::filesystem::path config_home() { return std::getenv("XDG_CONFIG_HOME"); }

TEST(XdgAutostart, EntryAppearsAndDisappearsThroughTheCommands) {
    std::filesystem::path entry = config_home() / "autostart" / "com.drov.tovarine.desktop";
    std::filesystem::remove(entry);
    ASSERT_EQ(platform::xdg_autostart_folder(), config_home() / "autostart");

    StateFileWriter writer;
    auto autostart =
        platform::make_xdg_autostart(writer, platform::xdg_autostart_folder(), "/opt/tovarine/bin/tovarine");
    EXPECT_EQ(handle_autostart_command(*autostart, "plugin:autostart|is_enabled", json::object()).value, json(false));

    CommandResult enabled = handle_autostart_command(*autostart, "plugin:autostart|enable", json::object());
    ASSERT_TRUE(enabled.ok) << enabled.value.dump();
    EXPECT_TRUE(enabled.value.is_null());
    ASSERT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(read_file(entry), std::optional<std::string>("[Desktop Entry]\n"
                                                           "Type=Application\n"
                                                           "Version=1.0\n"
                                                           "Name=Tovarine\n"
                                                           "Comment=Clipboard history\n"
                                                           "Exec=\"/opt/tovarine/bin/tovarine\"\n"
                                                           "Terminal=false\n"
                                                           "X-GNOME-Autostart-enabled=true\n"));
    EXPECT_EQ(handle_autostart_command(*autostart, "plugin:autostart|is_enabled", json::object()).value, json(true));
    // Enabling twice leaves one entry.
    EXPECT_TRUE(handle_autostart_command(*autostart, "plugin:autostart|enable", json::object()).ok);

    CommandResult disabled = handle_autostart_command(*autostart, "plugin:autostart|disable", json::object());
    ASSERT_TRUE(disabled.ok) << disabled.value.dump();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(handle_autostart_command(*autostart, "plugin:autostart|is_enabled", json::object()).value, json(false));
    // Disabling a missing entry is no failure.
    EXPECT_TRUE(handle_autostart_command(*autostart, "plugin:autostart|disable", json::object()).ok);

    CommandResult unknown = handle_autostart_command(*autostart, "plugin:autostart|toggle", json::object());
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value, json("Command plugin:autostart|toggle not found"));
}

TEST(XdgAutostart, ProgramPathsAreQuotedForTheExecKey) {
    struct QuoteCase {
        const char* program;
        const char* exec_line;
    };
    const QuoteCase cases[] = {
        {"/usr/bin/tovarine", "Exec=\"/usr/bin/tovarine\"\n"},
        {"/home/a b/tovarine", "Exec=\"/home/a b/tovarine\"\n"},
        {"/x/$HOME/`id`/\"q\"", "Exec=\"/x/\\\\$HOME/\\\\`id\\\\`/\\\\\"q\\\\\"\"\n"},
        {"/x/back\\slash", "Exec=\"/x/back\\\\\\\\slash\"\n"},
    };
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(c.program);
        std::string text = platform::autostart_entry_text(c.program);
        EXPECT_NE(text.find(c.exec_line), std::string::npos) << text;
    }
}

TEST(XdgAutostart, FolderFollowsTheEnvironment) {
    std::string saved_config = std::getenv("XDG_CONFIG_HOME");
    std::string home = std::getenv("HOME");
    setenv("XDG_CONFIG_HOME", "/tmp/tov-elsewhere", 1);
    EXPECT_EQ(platform::xdg_autostart_folder(), std::filesystem::path("/tmp/tov-elsewhere/autostart"));
    setenv("XDG_CONFIG_HOME", "relative/not/used", 1);
    EXPECT_EQ(platform::xdg_autostart_folder(), std::filesystem::path(home) / ".config" / "autostart");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::xdg_autostart_folder(), std::filesystem::path(home) / ".config" / "autostart");
    setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);

    StateFileWriter writer;
    auto nowhere = platform::make_xdg_autostart(writer, std::nullopt, "/usr/bin/tovarine");
    EXPECT_FALSE(nowhere->is_enabled());
    EXPECT_EQ(error_of(nowhere->enable()), std::optional<std::string>("The autostart folder cannot be determined"));
}

TEST(XdgAutostart, RunningProgramIsThisExecutable) {
    std::filesystem::path program = platform::running_program_path();
    EXPECT_TRUE(program.is_absolute());
    EXPECT_EQ(program.filename(), "integration_services");
}

}  // namespace
}  // namespace tov
