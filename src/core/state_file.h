// The one writer of every file the program keeps. A write creates the folder and its
// missing parents owner-only (0700), writes a temporary owner-only (0600) file in the
// same folder, flushes it to disk and renames it over the old file, so a crash leaves
// either the old or the new file, never a truncated one.
//
// Writes of one file are ordered by tickets: take a ticket while the data is copied
// (under the state lock), write later; a write whose ticket is older than one already
// written is dropped, so a later change never lands before an earlier one.
//
// The writer's records (tickets, files to set aside, lines already said) belong to one
// run: the program's run parts hold its writer, and a test makes its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/outcome.h"

namespace tov {

// One file's writes.
struct StateFileSlot {
    std::mutex write_mutex;              // one write of this file at a time
    std::uint64_t next_ticket = 1;       // guarded by the writer's mutex
    std::uint64_t handled_ticket = 0;    // guarded by the writer's mutex: newest write finished or dropped
    std::uint64_t written_ticket = 0;    // guarded by write_mutex
    bool set_aside_pending = false;      // guarded by write_mutex
    std::string set_aside_reason;        // guarded by write_mutex
};

struct StateFileWriter {
    // Names the kept-aside copies of unreadable files; the system's clock when none.
    const Clock* clock = nullptr;

    std::mutex mutex;
    std::condition_variable writes_done;  // with mutex: a write finished
    std::map<std::string, std::unique_ptr<StateFileSlot>> slots;  // guarded by mutex
    int discards_under_way = 0;  // guarded by mutex: old contents still being unlinked
    std::atomic<std::uint64_t> temp_counter{0};

    std::mutex report_mutex;
    std::map<std::string, std::string> last_report;  // guarded by report_mutex: file -> the last line said

    // Folders found not writable at start: their writes fail as before, but the one line
    // said at start stands for all of them.
    std::mutex unwritable_mutex;
    std::set<std::string> unwritable_folders;  // guarded by unwritable_mutex

    StateFileWriter() = default;
    explicit StateFileWriter(const Clock* run_clock) : clock(run_clock) {}
    StateFileWriter(const StateFileWriter&) = delete;
    StateFileWriter& operator=(const StateFileWriter&) = delete;
    // Waits for the old contents still being unlinked on their own threads.
    ~StateFileWriter();
};

std::uint64_t state_file_ticket(StateFileWriter& writer, const std::filesystem::path& path);

// A failure carries the operating system's description and has already been reported
// on standard error (a stale write that is dropped counts as success).
Outcome write_state_file(StateFileWriter& writer, const std::filesystem::path& path, std::string_view bytes,
                         std::uint64_t ticket);
Outcome write_state_file(StateFileWriter& writer, const std::filesystem::path& path, std::string_view bytes);

// The content of a large file handed over a piece at a time, so that the first pieces go
// to the disk while the rest is still being encoded. put answers false once the write
// has failed, and the producer may stop there.
using PutPiece = std::function<bool(std::string_view piece)>;
using ContentPieces = std::function<void(const PutPiece& put)>;
Outcome write_state_file_in_pieces(StateFileWriter& writer, const std::filesystem::path& path,
                                   const ContentPieces& content, std::uint64_t ticket);

// The answer of a change made in memory whose file write came back: success, or the
// failure that a command or tool answers (the next save of that file tries again).
Outcome change_saved(const std::filesystem::path& path, const Outcome& written);

// Creates a folder and its missing parents owner-only; false on failure.
bool create_private_folder(const std::filesystem::path& folder);

// Tries a write in the data folder (creating it when missing). When that fails, one
// line on standard error says so and why, the program works in memory, and the
// write failures of that folder are not reported file by file.
bool check_data_folder_writable(StateFileWriter& writer, const std::filesystem::path& folder);

// True once no write of any file is in progress any more (a write counts from the moment
// its ticket is taken) and the old contents they replaced are gone; false when writes
// were still under way at the limit.
bool wait_for_state_writes(StateFileWriter& writer, std::chrono::milliseconds limit);

enum class FileReadStatus { ok, missing, unreadable };

struct FileRead {
    FileReadStatus status = FileReadStatus::missing;
    std::string bytes;   // the content when ok
    std::string reason;  // the system's description when unreadable
};

// Reads a whole regular file. Anything else in its place (a folder, a device, a pipe)
// and any read error is unreadable, a symbolic link that leads nowhere too; only a name
// that does not exist is missing.
FileRead read_file_status(const std::filesystem::path& path);

// Reads a whole file; nothing when it is missing or unreadable.
std::optional<std::string> read_file(const std::filesystem::path& path);

// A loader calls this when a file existed but could not be read or its content was
// refused: before the first write over it, the file is renamed aside as
// "<name>.unreadable-<seconds>" so the user's data can still be recovered. When even
// that fails, every write of that file is refused and the file stays as it is.
void keep_unreadable_file_aside(StateFileWriter& writer, const std::filesystem::path& path, const std::string& reason);

// One line on standard error about a state file: what happened and where its old
// content is. The same line is written once, not at every attempt.
void report_state_file_problem(StateFileWriter& writer, const std::filesystem::path& path, const std::string& line);

}  // namespace tov

namespace tov {

// Loads one state file through its parser: nothing when the file is missing, cannot
// be read or the parser refuses it (in the last two cases it is kept aside before the
// next write over it, and `problem`, when given, says why).
template <class T, class Parse>
std::optional<T> load_state_file(StateFileWriter& writer, const std::optional<std::filesystem::path>& path,
                                 Parse parse, std::string* problem = nullptr) {
    if (!path) return std::nullopt;
    FileRead read = read_file_status(*path);
    if (read.status == FileReadStatus::missing) return std::nullopt;
    if (read.status == FileReadStatus::unreadable) {
        report_state_file_problem(writer, *path, "cannot read " + path->string() + " (" + read.reason +
                                             "); going on without it, the file is left as it is");
        keep_unreadable_file_aside(writer, *path, read.reason);
        if (problem) *problem = read.reason;
        return std::nullopt;
    }
    std::optional<T> value = parse(std::string_view(read.bytes));
    if (!value) {
        const std::string reason = read.bytes.empty() ? "it is empty" : "its content is not valid";
        keep_unreadable_file_aside(writer, *path, reason);
        if (problem) *problem = reason;
    }
    return value;
}

}  // namespace tov
