/*
 * Runs backups against a fake app whose clock is fixed, so file names and recorded times are
 * predictable. A backup writes the history as JSON into the backups folder under the current
 * second, then updates the last backup time in the state and in backup_config.json. That order
 * matters: a failed write must leave both untouched. The interval is saved through the same config
 * file, whose reader is tested on its own at the end.
 */
#include <gtest/gtest.h>

#include "core/backup_config_file.h"
#include "core/backups.h"
#include "core/history_file.h"
#include "ops_test_support.h"

using namespace tov;
using namespace tov::testing;

namespace {

class Backups : public ::testing::Test {
protected:
    FakeAppHandle app;
    // The clock counts milliseconds, so this start value falls within second 1700000000. It is
    // declared after app because it is built on app's clock and must be destroyed first.
    FixedClock clock{app.own_run_parts.clock, 1'700'000'000'500};
    // Needs a data folder: once a test has reset data_folder, this must not be called.
    std::filesystem::path backups() { return *app.data_folder / "backups"; }
};

}  // namespace

TEST_F(Backups, BackupNowWritesTheHistoryBytesAndRecordsItsTime) {
    app.shared.state.history.replace({clip(1, "a\nb", true, 5, {"t"}), clip(2, "\xE2\x82\xAC")});
    app.shared.state.interval_hours = 6;
    CommandResult r = backup_now(app, app.shared);
    // The value holds the file's path on success and the error message on failure, so printing it
    // explains a failed assertion.
    ASSERT_TRUE(r.ok) << r.value;
    const std::filesystem::path expected = backups() / "backup_1700000000.json";
    EXPECT_EQ(r.value, expected.string());
    EXPECT_EQ(read_text_file(expected), history_to_json(app.shared.state.history.items()));
    EXPECT_EQ(app.shared.state.last_backup_at, 1'700'000'000u);
    EXPECT_EQ(read_text_file(*app.data_folder / "backup_config.json"),
              "{\"interval_hours\":6,\"last_backup_at\":1700000000}");
}

TEST_F(Backups, TwoBackupsInOneSecondLeaveOneFile) {
    app.shared.state.history.replace({clip(1, "first")});
    CommandResult a = backup_now(app, app.shared);
    app.shared.state.history.edit([](History::Entries& items) { items.push_back(clip(2, "second")); });
    // Only 400 ms later, so the second is the same and the second backup replaces the first file.
    // The content check proves it, as the file must now hold both clips.
    clock.set(1'700'000'000'900);
    CommandResult b = backup_now(app, app.shared);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(file_names(backups()), (std::vector<std::string>{"backup_1700000000.json"}));
    EXPECT_EQ(read_text_file(backups() / "backup_1700000000.json"),
              history_to_json(app.shared.state.history.items()));

    // One full second after the first backup the name changes, and the older file is kept.
    clock.set(1'700'000'001'000);
    ASSERT_TRUE(backup_now(app, app.shared).ok);
    EXPECT_EQ(file_names(backups()).size(), 2u);
}

TEST_F(Backups, ClockBeforeTheEpochNamesTheFileZero) {
    // A negative time is taken as second 0 instead of giving a negative file name. The history is
    // empty here, and an empty list is still written.
    clock.set(-5000);
    CommandResult r = backup_now(app, app.shared);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.value, (backups() / "backup_0.json").string());
    EXPECT_EQ(read_text_file(backups() / "backup_0.json"), "[]");
}

TEST_F(Backups, FailedBackupAnswersBackupFailedAndChangesNothing) {
    app.shared.state.last_backup_at = 42;
    // A plain file where the folder should be: the folder cannot be made.
    write_text_file(backups(), "not a folder");
    CommandResult r = backup_now(app, app.shared);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "Backup failed");
    // The old time and the absent config file show that nothing is recorded until the backup file
    // has been written.
    EXPECT_EQ(app.shared.state.last_backup_at, 42u);
    EXPECT_FALSE(std::filesystem::exists(*app.data_folder / "backup_config.json"));

    app.data_folder.reset();
    EXPECT_EQ(backup_now(app, app.shared).value, "Backup failed");
    EXPECT_FALSE(write_backup_file(app, {}));
}

TEST_F(Backups, WriteBackupFileAnswersItsPath) {
    // This call takes the clips as an argument and leaves the app's history alone; reading the
    // file back must give an equal clip.
    auto path = write_backup_file(app, {clip(3, "x")});
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, (backups() / "backup_1700000000.json").string());
    EXPECT_EQ(parse_history(*read_text_file(*path)), (std::vector<ClipItem>{clip(3, "x")}));
}

TEST_F(Backups, SetIntervalSavesWithTheUnchangedLastBackup) {
    app.shared.state.last_backup_at = 1234;
    set_backup_interval(24, app, app.shared);
    EXPECT_EQ(get_backup_info(app.shared), (BackupConfig{24, 1234}));
    EXPECT_EQ(load_backup_config(app), (BackupConfig{24, 1234}));
    // Zero is stored as given, not raised to a minimum, and each change of interval carries the
    // last backup time 1234 along.
    set_backup_interval(0, app, app.shared);
    EXPECT_EQ(get_backup_info(app.shared), (BackupConfig{0, 1234}));
    // The largest 32-bit value must be written unsigned and in full.
    set_backup_interval(4294967295u, app, app.shared);
    EXPECT_EQ(read_text_file(*app.data_folder / "backup_config.json"),
              "{\"interval_hours\":4294967295,\"last_backup_at\":1234}");
    EXPECT_EQ(backup_config_to_json(get_backup_info(app.shared)),
              "{\"interval_hours\":4294967295,\"last_backup_at\":1234}");
}

TEST(BackupConfigReader, AcceptsAndRefuses) {
    struct Case {
        const char* text;
        std::optional<BackupConfig> config;
    };
    // Unlike the app settings, both members are required and null is refused. The interval must
    // fit 32 bits, so 4294967296 fails, while the time may use all 64. A repeated name is refused
    // even when both values agree, and the array form needs exactly two elements, interval first.
    const Case cases[] = {
        {R"({"interval_hours":3,"last_backup_at":99})", BackupConfig{3, 99}},
        {R"( { "last_backup_at" : 1 , "x" : null , "interval_hours" : 0 } )", BackupConfig{0, 1}},
        {R"([4294967295,18446744073709551615])", BackupConfig{4294967295u, 18446744073709551615ull}},
        {R"({"interval_hours":3})", std::nullopt},
        {R"({"interval_hours":4294967296,"last_backup_at":0})", std::nullopt},
        {R"({"interval_hours":-1,"last_backup_at":0})", std::nullopt},
        {R"({"interval_hours":null,"last_backup_at":0})", std::nullopt},
        {R"({"interval_hours":1,"last_backup_at":2,"interval_hours":1})", std::nullopt},
        {R"([1])", std::nullopt},
        {R"([1,2,3])", std::nullopt},
        {R"(7)", std::nullopt},
        {R"({"interval_hours":1,"last_backup_at":2}])", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_backup_config(c.text), c.config) << c.text;
}
