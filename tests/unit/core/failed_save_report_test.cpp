// A history save that fails for real (something in the file's or its folder's way) is
// reported on standard error with the file and the reason, once per cause: the saves
// that follow every change do not repeat the line, a new cause gets its own line, and
// a failure after a save that worked is reported again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/history_file.h"
#include "support/fake_app_handle.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using testing::FakeAppHandle;

// Sends standard error to a file while it lives.
struct StderrToFile {
    explicit StderrToFile(const fs::path& file) : path(file) {
        std::fflush(stderr);
        saved = ::dup(2);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrToFile() { restore(); }
    void restore() {
        if (saved < 0) return;
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        saved = -1;
    }
    // The lines written so far.
    std::vector<std::string> lines() {
        std::fflush(stderr);
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    fs::path path;
    int saved = -1;
};

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
    std::size_t n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

TEST(FailedSave, AHistorySaveThatFailsIsReportedOncePerCause) {
    FakeAppHandle app;
    const fs::path folder = *app.data_folder;
    const fs::path file = folder / "history.json";
    std::vector<ClipItem> items = {ClipItem{1, "first", false, 1, {}}};
    StderrToFile errors(app.root / "stderr.txt");

    // A folder in the file's place: every save of the following changes fails the same way.
    fs::create_directories(file / "inside");
    for (int change = 0; change < 3; ++change) {
        items.push_back(ClipItem{items.size() + 1, "more", false, 2, {}});
        save_state(app, kHistoryFile, items);
    }
    const std::string in_the_way = "tovarine: " + file.string() +
                                   " could not be written (Is a directory); its old content is left as it was";
    std::vector<std::string> lines = errors.lines();
    EXPECT_EQ(lines, std::vector<std::string>{in_the_way});

    // Another cause: a plain file where the data folder should be.
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    save_state(app, kHistoryFile, items);
    save_state(app, kHistoryFile, items);
    const std::string no_folder = "tovarine: " + file.string() +
                                  " could not be written (cannot create its folder: File exists); the change is kept "
                                  "in memory only";
    lines = errors.lines();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], no_folder);

    // The way is clear again: the save works and says nothing; the same failure after
    // it is news and is reported again.
    fs::remove(folder);
    save_state(app, kHistoryFile, items);
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(errors.lines().size(), 2u);
    fs::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    save_state(app, kHistoryFile, items);
    save_state(app, kHistoryFile, items);
    lines = errors.lines();
    errors.restore();
    EXPECT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
    EXPECT_EQ(count_of(lines, no_folder), 2u);
}

}  // namespace
}  // namespace tov
