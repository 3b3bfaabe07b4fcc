// The pages' declarations of the records the program sends them are made from the same
// field tables as the state files' writers and readers; the file the pages import must be
// what those tables give today.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "core/history_file.h"
#include "core/quick_slots_file.h"
#include "core/window_labels.h"
#include "mcp/mcp_settings.h"

namespace tov {
namespace {

const char* const kRecordsFile = TOV_SOURCE_DIR "/ui/src/lib/records.ts";

std::string page_records() {
    std::string out =
        "// Made from the program's record tables and window labels; do not edit by hand.\n"
        "// After a change there, `TOV_WRITE_PAGE_RECORDS=1 build/debug/tests/unit/mcp/unit_mcp\n"
        "// --gtest_filter=PageRecords.*` writes this file anew.\n\n";
    out += clip_item_page_interface() + "\n";
    out += quick_slot_page_interface() + "\n";
    out += mcp_config_page_interface() + "\n";
    out += "export const mainWindow = '" + std::string(kMainWindow) + "';\n";
    out += "export const settingsWindow = '" + std::string(kSettingsWindow) + "';\n";
    return out;
}

TEST(PageRecords, TheFileThePagesImportIsMadeFromTheTablesOfToday) {
    const std::string expected = page_records();
    if (std::getenv("TOV_WRITE_PAGE_RECORDS")) std::ofstream(kRecordsFile, std::ios::binary) << expected;
    std::ifstream in(kRecordsFile, std::ios::binary);
    ASSERT_TRUE(in) << kRecordsFile << " is missing";
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), expected) << kRecordsFile
                                    << " differs from the record tables; write it anew with TOV_WRITE_PAGE_RECORDS=1";
}

TEST(PageRecords, EachMemberKindHasItsPageType) {
    const std::string clip = clip_item_page_interface();
    EXPECT_NE(clip.find("  id: number;\n"), std::string::npos) << clip;
    EXPECT_NE(clip.find("  pinned: boolean;\n"), std::string::npos) << clip;
    EXPECT_NE(clip.find("  tags: string[];\n"), std::string::npos) << clip;
    const std::string mcp = mcp_config_page_interface();
    EXPECT_NE(mcp.find("  port: number;\n"), std::string::npos) << mcp;
    EXPECT_NE(mcp.find("  require_approval: Record<string, boolean>;\n"), std::string::npos) << mcp;
}

}  // namespace
}  // namespace tov
