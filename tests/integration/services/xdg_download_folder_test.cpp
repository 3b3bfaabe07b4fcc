/*
 * Points HOME and XDG_CONFIG_HOME at a temporary folder and checks the download folder answered
 * for different contents of user-dirs.dirs. The environment belongs to the whole process, so the
 * former values are put back at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gio/xdg_download_folder.h"

namespace tov {
namespace {

// The folder follows user-dirs.dirs while the program runs: a user who moves it gets the
// next export in the new place.
TEST(XdgDownloadFolder, FollowsTheUsersFolderFile) {
    const std::string saved_home = std::getenv("HOME");
    const std::string saved_config = std::getenv("XDG_CONFIG_HOME");
    char tmpl[] = "/tmp/tov-downloads-XXXXXX";
    // mkdtemp writes the final name into tmpl, which is why it is a writable array.
    const std::filesystem::path root = mkdtemp(tmpl);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
    // No user-dirs.dirs exists yet, so the answer falls back to Downloads in the home folder.
    EXPECT_EQ(platform::xdg_download_folder(), root / "Downloads");

    std::filesystem::create_directories(root / "cfg");
    struct Case {
        const char* file;
        std::filesystem::path folder;
    } cases[] = {
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", root / "Fetched"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOWNLOAD_DIR=\"$HOME/Moved Downloads\"\n", root / "Moved Downloads"},
        {"XDG_DOWNLOAD_DIR=\"/srv/shared/downloads/\"\n", "/srv/shared/downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/\"\n", root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The temporary stream closes at the end of this statement, so the new text is in the file
        // before the next line reads it.
        std::ofstream(root / "cfg" / "user-dirs.dirs") << c.file;
        EXPECT_EQ(platform::xdg_download_folder(), c.folder);
    }

    setenv("HOME", saved_home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace tov
