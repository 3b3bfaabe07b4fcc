/*
 * Exercises starting at login through a desktop entry in the XDG autostart folder. The first test
 * drives enable, disable and is_enabled as command strings and checks the resulting file; the
 * others cover the quoting of the program path, how the folder follows from the environment, and
 * which existing entries renewal rewrites. The tests share one entry path and the process
 * environment, so they clear the entry and put the variable back when done.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/autostart_renewal.h"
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
    // remove returns false for a missing file and does not throw, so a run with no entry passes; a
    // leftover one would make the first is_enabled answer true.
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
    // For a failed command the value holds the error text as a JSON string.
    EXPECT_EQ(unknown.value, json("Command plugin:autostart|toggle not found"));
}

TEST(XdgAutostart, ProgramPathsAreQuotedForTheExecKey) {
    struct QuoteCase {
        const char* program;
        const char* exec_line;
    };
    // Two layers of escaping add up. Inside the quotes a dollar sign, backtick, double quote or
    // backslash gets one backslash, and the file format then doubles each backslash. So $HOME is
    // stored with two backslashes before the dollar sign, and the single backslash in back\slash
    // becomes four. A space needs only the quotes.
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
    // Copied into a string at once, since a later setenv may invalidate the pointer getenv
    // returned. Both variables must be set: a string cannot be built from a null pointer.
    std::string saved_config = std::getenv("XDG_CONFIG_HOME");
    std::string home = std::getenv("HOME");
    setenv("XDG_CONFIG_HOME", "/tmp/tov-elsewhere", 1);
    EXPECT_EQ(platform::xdg_autostart_folder(), std::filesystem::path("/tmp/tov-elsewhere/autostart"));
    // A relative value counts as unset: the folder falls back to .config under HOME, the same
    // result as after unsetenv below.
    setenv("XDG_CONFIG_HOME", "relative/not/used", 1);
    EXPECT_EQ(platform::xdg_autostart_folder(), std::filesystem::path(home) / ".config" / "autostart");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::xdg_autostart_folder(), std::filesystem::path(home) / ".config" / "autostart");
    // Tests that run later in this process read the variable again through config_home(). The
    // checks above are EXPECTs, so a failed one still gets here.
    setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);

    StateFileWriter writer;
    auto nowhere = platform::make_xdg_autostart(writer, std::nullopt, "/usr/bin/tovarine");
    EXPECT_FALSE(nowhere->is_enabled());
    EXPECT_EQ(error_of(nowhere->enable()), std::optional<std::string>("The autostart folder cannot be determined"));
}

// At a start from another copy, an entry of ours is written again for the running one;
// a removed entry and one the user edited are left as they are.
TEST(XdgAutostart, AnEntryForAnotherCopyIsWrittenAgainForTheRunningOne) {
    const std::filesystem::path folder = config_home() / "autostart";
    const std::filesystem::path entry = folder / "com.drov.tovarine.desktop";
    const std::string build_tree = "/home/u/tovarine/build/release/src/tovarine";
    const std::string ours = platform::autostart_entry_text("/usr/bin/tovarine");
    const std::string theirs = platform::autostart_entry_text(build_tree);
    std::string with_arguments = theirs;
    // Finds the closing quote of the Exec value by the newline and Terminal key after it, and
    // replaces that one character, so the line ends in tovarine" --hidden. This relies on Terminal
    // coming right after Exec.
    with_arguments.replace(with_arguments.find("\"\nTerminal"), 1, "\" --hidden");
    // A nullopt stands for no file, before or after renewal. The last case cuts off the first 16
    // characters, the 15 of [Desktop Entry] and its newline, to slip X-Delay in between the header
    // and the rest.
    struct Case {
        const char* name;
        std::optional<std::string> before, after;
    } cases[] = {
        {"written by another copy", theirs, ours},
        {"written by another copy at a path that needs quoting",
         platform::autostart_entry_text("/home/a b/$x/`q`/\"tovarine\"\\"), ours},
        {"written by this copy", ours, ours},
        {"removed by the user", std::nullopt, std::nullopt},
        {"edited: other arguments", with_arguments, with_arguments},
        {"edited: switched off", theirs + "Hidden=true\n", theirs + "Hidden=true\n"},
        {"edited: another key before Exec", "[Desktop Entry]\nX-Delay=5\n" + theirs.substr(16),
         "[Desktop Entry]\nX-Delay=5\n" + theirs.substr(16)},
    };
    StateFileWriter writer;
    auto running = platform::make_xdg_autostart(writer, folder, "/usr/bin/tovarine");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the case with no file to begin with would meet the entry the previous case
        // left.
        std::filesystem::remove(entry);
        if (c.before) {
            std::filesystem::create_directories(folder);
            std::ofstream(entry, std::ios::binary) << *c.before;
        }
        renew_autostart_entry(*running);
        EXPECT_EQ(read_file(entry), c.after);
    }
    std::filesystem::remove(entry);
}

TEST(XdgAutostart, RunningProgramIsThisExecutable) {
    std::filesystem::path program = platform::running_program_path();
    EXPECT_TRUE(program.is_absolute());
    // Must match the file name of the test binary; renaming that target means changing this text.
    EXPECT_EQ(program.filename(), "integration_services");
}

}  // namespace
}  // namespace tov
