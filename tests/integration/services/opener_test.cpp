/*
 * Checks which addresses and paths the opener commands accept, and that accepted ones reach the
 * desktop's default application. A small shell script registered as that application appends what
 * it is given to a file, and the test polls that file because the launched script runs in its own
 * process. Refusals are checked by their exact error text. The script must be registered before
 * the first command that launches something.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/state_file.h"
#include "integration/services/wait_for.h"
#include "platform/gio/gio_url_opener.h"
#include "shell/opener_commands.h"

namespace tov {
namespace {

using nlohmann::json;
using tov::testing::wait_for;

// Installs a stand-in default application for web and mail addresses and for
// folders in the private XDG folders of the test session: it writes the address it
// was given to a file.
struct StandInHandler {
    // Both variables must be set and point at throwaway folders, since mimeapps.list is
    // overwritten.
    StandInHandler() {
        std::filesystem::path data = std::getenv("XDG_DATA_HOME");
        std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
        folder = data / "tov-opener-test";
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(data / "applications");
        std::filesystem::create_directories(config);
        script = folder / "record-address";
        // The script appends, so addresses pile up one per line. Each temporary stream here closes
        // at the end of its statement, so the files are complete before a launch reads them.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (folder / "opened").string() << "'\n";
        // The Exec line starts the script directly, which needs the execute bit.
        chmod(script.c_str(), 0755);
        // This file name must equal the one in mimeapps.list below, which makes it the default for
        // each type. inode/directory is listed so that a folder, too, goes to the script.
        std::ofstream(data / "applications" / "tov-stand-in.desktop")
            << "[Desktop Entry]\nType=Application\nName=Stand-in\nExec=" << script.string() << " %u\n"
            << "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;"
               "x-scheme-handler/tel;inode/directory;\nNoDisplay=true\n";
        std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                                   "x-scheme-handler/http=tov-stand-in.desktop\n"
                                                   "x-scheme-handler/https=tov-stand-in.desktop\n"
                                                   "x-scheme-handler/mailto=tov-stand-in.desktop\n"
                                                   "x-scheme-handler/tel=tov-stand-in.desktop\n"
                                                   "inode/directory=tov-stand-in.desktop\n";
    }
    std::string opened() { return read_file(folder / "opened").value_or(""); }
    std::filesystem::path folder;
    std::filesystem::path script;
};

TEST(GioUrlOpener, OpensAddressesInScopeWithTheDefaultHandler) {
    StandInHandler handler;
    auto opener = platform::make_gio_url_opener();

    CommandResult opened = handle_opener_command(*opener, "plugin:opener|open_url", {{"url", "https://example.com/a?b=1"}});
    ASSERT_TRUE(opened.ok) << opened.value.dump();
    EXPECT_TRUE(opened.value.is_null());
    // Compares the whole record, so this must be the first address written to it; the later checks
    // search within it instead.
    ASSERT_TRUE(wait_for([&] { return handler.opened() == "https://example.com/a?b=1\n"; })) << handler.opened();

    CommandResult mail = handle_opener_command(*opener, "plugin:opener|open_url", {{"url", "mailto:someone@example.com"}});
    ASSERT_TRUE(mail.ok) << mail.value.dump();
    ASSERT_TRUE(wait_for([&] { return handler.opened().find("mailto:someone@example.com\n") != std::string::npos; }));

    // Outside the scope nothing is launched.
    CommandResult refused = handle_opener_command(*opener, "plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, json("Not allowed to open url file:///etc/passwd"));

    // Revealing a file without a file manager on the bus opens its folder (the
    // handler gets it as a path or as a file address).
    std::filesystem::path item = handler.folder / "some file.txt";
    std::ofstream(item) << "x";
    CommandResult revealed = handle_opener_command(*opener, "plugin:opener|reveal_item_in_dir", {{"path", item.string()}});
    ASSERT_TRUE(revealed.ok) << revealed.value.dump();
    // The folder is matched as a whole line. The newline in front of it exists only because
    // earlier addresses were recorded, so this step depends on the opens above.
    ASSERT_TRUE(wait_for([&] {
        std::string seen = handler.opened();
        const std::string folder = handler.folder.string();
        return seen.find(std::string("\n").append(folder).append("\n")) != std::string::npos ||
               seen.find(std::string("\nfile://").append(folder).append("\n")) != std::string::npos;
    })) << handler.opened();
    // Checked after a later launch has been seen, which gives a wrongly started handler time to
    // leave its line.
    EXPECT_EQ(handler.opened().find("file:///etc/passwd"), std::string::npos);
}

TEST(GioUrlOpener, RefusedCalls) {
    auto opener = platform::make_gio_url_opener();
    struct Refused {
        const char* command;
        json args;
        std::string text;
    };
    const Refused cases[] = {
        {"open_url", json::object(), "invalid args `url` for command `open_url`: expected a text"},
        {"open_url", {{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
        {"reveal_item_in_dir", {{"path", "/no/such/file"}}, "Failed to reveal /no/such/file: no such file or folder"},
        {"reveal_item_in_dir", {{"paths", json::array()}},
         "invalid args `path` for command `reveal_item_in_dir`: expected a path"},
        {"open_path", {{"path", "/tmp"}}, "Command plugin:opener|open_path not found"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.command);
        CommandResult result = handle_opener_command(*opener, std::string("plugin:opener|") + c.command, c.args);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.value, json(c.text));
    }
}

}  // namespace
}  // namespace tov
