#include "core/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "core/allocator_tuning.h"
#include "core/app_state.h"

namespace tov {
namespace {

struct FileSlot {
    std::mutex write_mutex;              // one write of this file at a time
    std::uint64_t next_ticket = 1;       // guarded by g_registry_mutex
    std::uint64_t handled_ticket = 0;    // guarded by g_registry_mutex: newest write finished or dropped
    std::uint64_t written_ticket = 0;    // guarded by write_mutex
    bool set_aside_pending = false;      // guarded by write_mutex
    std::string set_aside_reason;        // guarded by write_mutex
};

std::mutex g_registry_mutex;
std::condition_variable g_writes_done;  // with g_registry_mutex: a write finished
std::map<std::string, std::unique_ptr<FileSlot>> g_slots;
std::atomic<std::uint64_t> g_temp_counter{0};
int g_discards_under_way = 0;  // guarded by g_registry_mutex: old contents still being unlinked

std::mutex g_report_mutex;
std::map<std::string, std::string> g_last_report;  // file -> the last line said about it

FileSlot& slot_for(const std::filesystem::path& path) {
    std::string key = path.lexically_normal().string();
    auto& slot = g_slots[key];
    if (!slot) slot = std::make_unique<FileSlot>();
    return *slot;
}

std::string errno_text(int err) { return std::strerror(err); }

// What stands in a file's place, in the words the user knows it by.
std::string not_a_file_text(mode_t mode) {
    if (S_ISDIR(mode)) return errno_text(EISDIR);
    if (S_ISFIFO(mode)) return "it is a named pipe, not a regular file";
    if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
    return "not a regular file";
}

// Folders found not writable at start: their writes fail as before, but the one line
// said at start stands for all of them.
std::mutex g_unwritable_mutex;
std::set<std::string> g_unwritable_folders;

bool in_unwritable_folder(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(g_unwritable_mutex);
    return g_unwritable_folders.count(path.parent_path().lexically_normal().string()) > 0;
}

void report_write_problem(const std::filesystem::path& path, const std::string& line) {
    if (!in_unwritable_folder(path)) report_state_file_problem(path, line);
}

bool all_writes_handled() {
    if (g_discards_under_way > 0) return false;
    for (const auto& [name, slot] : g_slots)
        if (slot->handled_ticket + 1 < slot->next_ticket) return false;
    return true;
}

// Marks the write with this ticket (and every older one) as no longer in progress.
void finish_ticket(FileSlot& slot, std::uint64_t ticket) {
    {
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        if (ticket > slot.handled_ticket) slot.handled_ticket = ticket;
    }
    g_writes_done.notify_all();
}

void forget_report(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(g_report_mutex);
    g_last_report.erase(path.string());
}

// A free name beside the file for its old content: "<name>.unreadable-<seconds>", with
// "-2", "-3", ... added when an earlier one of the same second is there.
std::filesystem::path aside_name(const std::filesystem::path& path) {
    std::filesystem::path base = path;
    base += std::string(".unreadable-").append(std::to_string(unix_now_secs()));
    std::filesystem::path candidate = base;
    for (int n = 2; n < 1000; ++n) {
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) return candidate;
        candidate = base;
        candidate += std::string("-").append(std::to_string(n));
    }
    return candidate;
}

// Renames a file that could not be used out of the way; the error when it cannot.
Outcome set_file_aside(const std::filesystem::path& path, const std::string& reason) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Outcome::success();  // gone meanwhile: nothing to keep
    std::filesystem::path aside = aside_name(path);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        std::string err = errno_text(errno);
        report_state_file_problem(path, path.string() + " could not be read (" + reason +
                                            ") nor set aside (" + err +
                                            "); it is left as it is and changes to it are kept in memory only");
        return Outcome::failure("cannot replace " + path.string() + ": " + err);
    }
    report_state_file_problem(path, path.string() + " could not be read (" + reason +
                                        "); its old content was kept as " + aside.string());
    return Outcome::success();
}

// Writes to the temporary file and starts the disk's writeback every few MiB, so that
// the closing fsync of a large file waits for its tail, not for all of it.
struct TempFileSink {
    static constexpr std::size_t kSlice = std::size_t(4) << 20;
    int fd = -1;
    off_t written = 0;
    off_t flushed_to = 0;
    Outcome outcome = Outcome::success();

    bool put(std::string_view bytes) {
        while (!bytes.empty() && outcome.ok()) {
            std::string_view slice = bytes.substr(0, kSlice);
            outcome = write_all(slice);
            bytes.remove_prefix(slice.size());
            written += off_t(slice.size());
            if (written - flushed_to >= off_t(kSlice)) {
                // Only a hint: the fsync at the end is what says the bytes are on disk.
                ::sync_file_range(fd, flushed_to, written - flushed_to, SYNC_FILE_RANGE_WRITE);
                flushed_to = written;
            }
        }
        return outcome.ok();
    }

    Outcome write_all(std::string_view bytes) {
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Outcome::failure(errno_text(errno));
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        return Outcome::success();
    }

    Outcome finish() {
        if (outcome.ok() && ::fsync(fd) != 0) outcome = Outcome::failure(errno_text(errno));
        return outcome;
    }
};

Outcome write_locked(FileSlot& slot, const std::filesystem::path& path, const ContentPieces& content,
                     std::uint64_t ticket);

}  // namespace

bool create_private_folder(const std::filesystem::path& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (!create_private_folder(folder.parent_path())) return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return std::filesystem::is_directory(folder, ec);
}

std::uint64_t state_file_ticket(const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    return slot_for(path).next_ticket++;
}

bool wait_for_state_writes(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(g_registry_mutex);
    return g_writes_done.wait_for(lock, limit, [] { return all_writes_handled(); });
}

void report_state_file_problem(const std::filesystem::path& path, const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(g_report_mutex);
        std::string& last = g_last_report[path.string()];
        if (last == line) return;
        last = line;
    }
    std::fprintf(stderr, "tovarine: %s\n", line.c_str());
    std::fflush(stderr);
}

Outcome write_state_file(const std::filesystem::path& path, std::string_view bytes) {
    return write_state_file(path, bytes, state_file_ticket(path));
}

Outcome write_state_file(const std::filesystem::path& path, std::string_view bytes, std::uint64_t ticket) {
    return write_state_file_in_pieces(path, [bytes](const PutPiece& put) { put(bytes); }, ticket);
}

Outcome write_state_file_in_pieces(const std::filesystem::path& path, const ContentPieces& content,
                                   std::uint64_t ticket) {
    FileSlot* slot;
    {
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        slot = &slot_for(path);
    }
    Outcome written;
    {
        std::lock_guard<std::mutex> write_lock(slot->write_mutex);
        written = write_locked(*slot, path, content, ticket);
    }
    finish_ticket(*slot, ticket);
    // The encoding just written was as large as the file.
    release_kept_memory_when_quiet();
    return written;
}

namespace {

// "<folder>/.<name>.tmp-<pid>-<n>": a name of our own beside the file, which the start-up
// removes when a write was cut short.
std::filesystem::path temporary_name(const std::filesystem::path& path) {
    std::ostringstream name;
    name << "." << path.filename().string() << ".tmp-" << ::getpid() << "-" << g_temp_counter.fetch_add(1);
    return path.parent_path() / name.str();
}

// Renaming over a file drops its last name, and the kernel then frees its pages and blocks
// inside the rename: about 13 ms for a history of 26 MB, paid before the change is
// reported. A large old file gets a second name first, so the rename only swaps names.
// Empty when the file is small, missing or cannot be linked.
std::filesystem::path second_name_for_large_file(const std::filesystem::path& path) {
    constexpr off_t kLarge = off_t(1) << 20;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kLarge) return {};
    std::filesystem::path second = temporary_name(path);
    if (::link(path.c_str(), second.c_str()) != 0) return {};
    return second;
}

// Counted with the writes, so that the program does not end with the old content left.
void unlink_on_own_thread(const std::filesystem::path& path) {
    {
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        ++g_discards_under_way;
    }
    std::thread([path] {
        ::unlink(path.c_str());
        {
            std::lock_guard<std::mutex> lock(g_registry_mutex);
            --g_discards_under_way;
        }
        g_writes_done.notify_all();
    }).detach();
}

Outcome write_locked(FileSlot& slot_ref, const std::filesystem::path& path, const ContentPieces& content,
                     std::uint64_t ticket) {
    FileSlot* slot = &slot_ref;
    if (ticket <= slot->written_ticket) return Outcome::success();  // a newer change is already on disk

    std::filesystem::path folder = path.parent_path();
    if (!create_private_folder(folder)) {
        std::string err = errno_text(errno ? errno : EACCES);
        report_write_problem(path, path.string() + " could not be written (cannot create its folder: " + err +
                                       "); the change is kept in memory only");
        return Outcome::failure(err);
    }

    if (slot->set_aside_pending) {
        // Never written over: a file that could not be read is renamed aside first,
        // and while that fails nothing is written in its place.
        if (Outcome aside = set_file_aside(path, slot->set_aside_reason); aside.failed()) return aside;
        slot->set_aside_pending = false;
    }

    // A state file that is a symbolic link (kept in a synced folder, say) is followed:
    // the file it names gets the new content and the link stays.
    std::filesystem::path target = path;
    if (struct stat link {}; ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) {
            const std::string err = errno_text(errno);
            report_write_problem(path, path.string() + " could not be written (it is a symbolic link that cannot be "
                                                       "followed: " + err + "); the change is kept in memory only");
            return Outcome::failure("it is a symbolic link that cannot be followed: " + err);
        }
        target = real;
        std::free(real);
    }

    std::filesystem::path tmp = temporary_name(target);
    Outcome written;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        written = Outcome::failure(errno_text(errno));
    } else {
        TempFileSink sink{.fd = fd};
        content([&sink](std::string_view piece) { return sink.put(piece); });
        written = sink.finish();
        if (::close(fd) != 0 && written.ok()) written = Outcome::failure(errno_text(errno));
        std::filesystem::path old_copy;
        if (written.ok()) old_copy = second_name_for_large_file(target);
        if (written.ok() && ::rename(tmp.c_str(), target.c_str()) != 0) written = Outcome::failure(errno_text(errno));
        if (written.failed()) ::unlink(tmp.c_str());
        if (!old_copy.empty()) {
            if (written.ok()) unlink_on_own_thread(old_copy);
            else ::unlink(old_copy.c_str());
        }
    }
    if (written.failed()) {
        report_write_problem(path, path.string() + " could not be written (" + written.error() +
                                       "); its old content is left as it was");
        return written;
    }
    forget_report(path);
    slot->written_ticket = ticket;
    return Outcome::success();
}

}  // namespace

FileRead read_file_status(const std::filesystem::path& path) {
    FileRead out;
    // Non-blocking, so that a pipe in the file's place does not hang the read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        int err = errno;
        out.status = (err == ENOENT || err == ENOTDIR) ? FileReadStatus::missing : FileReadStatus::unreadable;
        out.reason = errno_text(err);
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        out.status = FileReadStatus::unreadable;
        out.reason = errno_text(err);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        out.status = FileReadStatus::unreadable;
        out.reason = not_a_file_text(st.st_mode);
        return out;
    }
    std::string data;
    if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            out.status = FileReadStatus::unreadable;
            out.reason = errno_text(err);
            return out;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    out.status = FileReadStatus::ok;
    out.bytes = std::move(data);
    return out;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    FileRead read = read_file_status(path);
    if (read.status != FileReadStatus::ok) return std::nullopt;
    return std::move(read.bytes);
}

void keep_unreadable_file_aside(const std::filesystem::path& path, const std::string& reason) {
    FileSlot* slot;
    {
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        slot = &slot_for(path);
    }
    std::lock_guard<std::mutex> write_lock(slot->write_mutex);
    slot->set_aside_pending = true;
    slot->set_aside_reason = reason;
}

bool check_data_folder_writable(const std::filesystem::path& folder) {
    std::string reason;
    if (!create_private_folder(folder)) {
        reason = "it cannot be created: " + errno_text(errno ? errno : EACCES);
    } else {
        const std::filesystem::path probe = temporary_name(folder / "write-check");
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            reason = errno_text(errno);
        } else {
            ::close(fd);
            ::unlink(probe.c_str());
            return true;
        }
    }
    {
        std::lock_guard<std::mutex> lock(g_unwritable_mutex);
        for (const std::filesystem::path& f : {folder, folder / "images", folder / "backups"})
            g_unwritable_folders.insert(f.lexically_normal().string());
    }
    std::fprintf(stderr,
                 "tovarine: the data folder %s cannot be written (%s); working in memory, so changes made in this "
                 "run are not saved\n",
                 folder.c_str(), reason.c_str());
    std::fflush(stderr);
    return false;
}

Outcome change_saved(const std::filesystem::path& path, const Outcome& written) {
    if (written.ok()) return written;
    return Outcome::failure("the change is kept for now, but " + path.filename().string() +
                            " could not be saved (" + written.error() + "); it is saved again with the next change");
}

}  // namespace tov
