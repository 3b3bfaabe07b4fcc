// Every state file that these commands write: a malformed file gives the defaults, is
// kept aside for the user, and the next save replaces it whole.
#include <gtest/gtest.h>

#include <functional>

#include "core/app_settings_file.h"
#include "core/backup_config_file.h"
#include "core/backups.h"
#include "core/excluded_apps.h"
#include "core/history_file.h"
#include "core/history_ops.h"
#include "core/quick_slots.h"
#include "core/quick_slots_file.h"
#include "core/settings_ops.h"
#include "ops_test_support.h"

using namespace tov;
using namespace tov::testing;

namespace {

// One state file with what the shared test needs to know about it. The entries in file_kinds fill
// the fields by position, so their order here matters.
struct FileKind {
    const char* name;  // in the data folder
    // Where the loaded value is put into the state, the command run afterwards works on it, so a
    // malformed file that was accepted in part would also show in the saved text.
    std::function<bool(FakeAppHandle&)> loads_defaults;  // loads into the state; true when defaults
    std::function<void(FakeAppHandle&)> change;          // a command that saves the file
    // The exact bytes after the command has run on defaults. For app_settings.json the shortcut
    // must be the default one: the F2 of a refused file may not appear beside the new max_history
    // of 300.
    std::string expected_after_change;
    // Several texts are nearly right, so that a single rule decides: the first one for
    // history.json lacks only tags. Others have text after the end of the value, a byte order
    // mark, a repeated member, a negative number or bytes that are not UTF-8.
    std::vector<std::string> malformed;
};

std::vector<FileKind> file_kinds() {
    return {
        {"history.json",
         [](FakeAppHandle& a) {
             a.shared.state.history.replace(load_history(a));
             return a.shared.state.history.items().empty();
         },
         [](FakeAppHandle& a) { clear_history(a, a.shared); },
         "[]",
         {"[{\"id\":1,\"text\":\"a\",\"pinned\":false,\"created_at\":0}]", "[] x", "{}", "\xEF\xBB\xBF[]",
          "[[1,\"a\",false,0]]", "[{\"id\":-1,\"text\":\"a\",\"pinned\":false,\"created_at\":0,\"tags\":[]}]"}},
        {"quick_slots.json",
         [](FakeAppHandle& a) {
             a.shared.state.quick_slots = load_quick_slots(a);
             return a.shared.state.quick_slots.empty();
         },
         [](FakeAppHandle& a) { set_quick_slot("k", "n", "c", a, a.shared); },
         "[{\"slot\":\"k\",\"name\":\"n\",\"content\":\"c\"}]",
         {"[{\"slot\":\"a\",\"content\":\"x\"}]", "[{\"slot\":\"a\",\"name\":\"n\",\"content\":null}]",
          "[[\"a\",\"n\"]]", "[[\"a\",\"n\",\"c\",\"d\"]]", "[\"a\"]", "{\"slot\":\"a\",\"name\":\"\",\"content\":\"\"}",
          "[{\"slot\":\"a\",\"slot\":\"b\",\"name\":\"\",\"content\":\"\"}]", "[] []", "\xEF\xBB\xBF[]", "[\"\xFF\"]"}},
        {"app_settings.json",
         [](FakeAppHandle& a) { return load_app_settings(a) == AppSettingsData{}; },
         [](FakeAppHandle& a) { set_max_history(300, a, a.shared); },
         "{\"max_history\":300,\"current_shortcut\":\"Ctrl+Shift+V\"}",
         {"{\"max_history\":-1,\"current_shortcut\":\"F2\"}", "[1]", "null", "{\"current_shortcut\":1}", "{} {}"}},
        {"backup_config.json",
         [](FakeAppHandle& a) {
             BackupConfig c = load_backup_config(a);
             // Both fields reach the state before the interval is changed, and the saved text must
             // then show last_backup_at as 0. The 1 that stands beside the refused interval
             // 4294967296, one more than 32 unsigned bits can hold, must not get through.
             a.shared.state.interval_hours = c.interval_hours;
             a.shared.state.last_backup_at = c.last_backup_at;
             return c == BackupConfig{};
         },
         [](FakeAppHandle& a) { set_backup_interval(5, a, a.shared); },
         "{\"interval_hours\":5,\"last_backup_at\":0}",
         {"{\"interval_hours\":3}", "{\"interval_hours\":4294967296,\"last_backup_at\":1}",
          "{\"interval_hours\":1,\"last_backup_at\":-1}", "[1,2,3]", "[]"}},
        {"excluded_apps.json",
         [](FakeAppHandle& a) {
             a.shared.state.excluded_apps = load_excluded_apps(a);
             return a.shared.state.excluded_apps.empty();
         },
         [](FakeAppHandle& a) { add_excluded_app("Vim", a, a.shared); },
         "[\"vim\"]",
         {"[\"a\",null]", "{\"a\":1}", "\"a\"", "[\"a\"]x", "\xEF\xBB\xBF[\"a\"]", "[\"\xED\xA0\x80\"]"}},
    };
}

}  // namespace

TEST(MalformedFiles, GiveDefaultsAreKeptAsideAndAreReplacedByTheNextSave) {
    for (const FileKind& kind : file_kinds()) {
        for (const std::string& bad : kind.malformed) {
            // A new application for each text, so that copies set aside in an earlier round cannot
            // enter the count below.
            FakeAppHandle app;
            const std::filesystem::path path = *app.data_folder / kind.name;
            write_text_file(path, bad);
            EXPECT_TRUE(kind.loads_defaults(app)) << kind.name << ": " << bad;
            kind.change(app);
            EXPECT_EQ(read_text_file(path), kind.expected_after_change) << kind.name << ": " << bad;
            auto aside = unreadable_copies(path);
            // Exactly one copy, although the file was first loaded and then saved over: the two
            // steps together may not set it aside twice.
            ASSERT_EQ(aside.size(), 1u) << kind.name << ": " << bad;
            EXPECT_EQ(read_text_file(path.parent_path() / aside[0]), bad) << kind.name;
        }
    }
}

TEST(MalformedFiles, AWellFormedFileIsNotSetAside) {
    FakeAppHandle app;
    write_text_file((*app.data_folder / "quick_slots.json"), "[]");
    // An empty array and a refused file both load as no slots, so the result alone does not tell
    // them apart. The difference is in the folder: after this load and the save below, no copy may
    // lie beside the file.
    app.shared.state.quick_slots = load_quick_slots(app);
    set_quick_slot("a", "", "", app, app.shared);
    EXPECT_TRUE(unreadable_copies(*app.data_folder / "quick_slots.json").empty());
}
