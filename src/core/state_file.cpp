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
#include "core/named_thread.h"

namespace tov {
namespace {

using FileSlot = StateFileSlot;

FileSlot& slot_for(StateFileWriter& writer, const std::filesystem::path& path) {
    std::string key = path.lexically_normal().string();
    auto& slot = writer.slots[key];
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

bool in_unwritable_folder(StateFileWriter& writer, const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(writer.unwritable_mutex);
    return writer.unwritable_folders.count(path.parent_path().lexically_normal().string()) > 0;
}

void report_write_problem(StateFileWriter& writer, const std::filesystem::path& path, const std::string& line) {
    if (!in_unwritable_folder(writer, path)) report_state_file_problem(writer, path, line);
}

bool all_writes_handled(const StateFileWriter& writer) {
    if (writer.discards_under_way > 0) return false;
    for (const auto& [name, slot] : writer.slots)
        if (slot->handled_ticket + 1 < slot->next_ticket) return false;
    return true;
}

// Marks the write with this ticket (and every older one) as no longer in progress.
void finish_ticket(StateFileWriter& writer, FileSlot& slot, std::uint64_t ticket) {
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        if (ticket > slot.handled_ticket) slot.handled_ticket = ticket;
    }
    writer.writes_done.notify_all();
}

void forget_report(StateFileWriter& writer, const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(writer.report_mutex);
    writer.last_report.erase(path.string());
}

std::uint64_t now_secs(const StateFileWriter& writer) {
    static const Clock system_clock;
    return unix_now_secs(writer.clock ? *writer.clock : system_clock);
}

// A free name beside the file for its old content: "<name>.unreadable-<seconds>", with
// "-2", "-3", ... added when an earlier one of the same second is there.
std::filesystem::path aside_name(const StateFileWriter& writer, const std::filesystem::path& path) {
    std::filesystem::path base = path;
    base += std::string(".unreadable-").append(std::to_string(now_secs(writer)));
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
Outcome set_file_aside(StateFileWriter& writer, const std::filesystem::path& path, const std::string& reason) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Outcome::success();  // gone meanwhile: nothing to keep
    std::filesystem::path aside = aside_name(writer, path);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        std::string err = errno_text(errno);
        report_state_file_problem(writer, path,
                                  path.string() + " could not be read (" + reason + ") nor set aside (" + err +
                                      "); it is left as it is and changes to it are kept in memory only");
        return Outcome::failure("cannot replace " + path.string() + ": " + err);
    }
    report_state_file_problem(writer, path, path.string() + " could not be read (" + reason +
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

Outcome write_locked(StateFileWriter& writer, FileSlot& slot, const std::filesystem::path& path,
                     const ContentPieces& content, std::uint64_t ticket);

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

StateFileWriter::~StateFileWriter() {
    // An unlink is quick; its thread must not outlive the count it lowers.
    std::unique_lock<std::mutex> lock(mutex);
    writes_done.wait(lock, [this] { return discards_under_way == 0; });
}

std::uint64_t state_file_ticket(StateFileWriter& writer, const std::filesystem::path& path) {
    std::lock_guard<std::mutex> lock(writer.mutex);
    return slot_for(writer, path).next_ticket++;
}

bool wait_for_state_writes(StateFileWriter& writer, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(writer.mutex);
    return writer.writes_done.wait_for(lock, limit, [&writer] { return all_writes_handled(writer); });
}

void report_state_file_problem(StateFileWriter& writer, const std::filesystem::path& path, const std::string& line) {
    {
        std::lock_guard<std::mutex> lock(writer.report_mutex);
        std::string& last = writer.last_report[path.string()];
        if (last == line) return;
        last = line;
    }
    std::fprintf(stderr, "tovarine: %s\n", line.c_str());
    std::fflush(stderr);
}

Outcome write_state_file(StateFileWriter& writer, const std::filesystem::path& path, std::string_view bytes) {
    return write_state_file(writer, path, bytes, state_file_ticket(writer, path));
}

Outcome write_state_file(StateFileWriter& writer, const std::filesystem::path& path, std::string_view bytes,
                         std::uint64_t ticket) {
    return write_state_file_in_pieces(writer, path, [bytes](const PutPiece& put) { put(bytes); }, ticket);
}

Outcome write_state_file_in_pieces(StateFileWriter& writer, const std::filesystem::path& path,
                                   const ContentPieces& content, std::uint64_t ticket) {
    FileSlot* slot;
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        slot = &slot_for(writer, path);
    }
    Outcome written;
    {
        std::lock_guard<std::mutex> write_lock(slot->write_mutex);
        written = write_locked(writer, *slot, path, content, ticket);
    }
    finish_ticket(writer, *slot, ticket);
    // The encoding just written was as large as the file.
    release_kept_memory_when_quiet();
    return written;
}

namespace {

// "<folder>/.<name>.tmp-<pid>-<n>": a name of our own beside the file, which the start-up
// removes when a write was cut short.
std::filesystem::path temporary_name(StateFileWriter& writer, const std::filesystem::path& path) {
    std::ostringstream name;
    name << "." << path.filename().string() << ".tmp-" << ::getpid() << "-" << writer.temp_counter.fetch_add(1);
    return path.parent_path() / name.str();
}

// Renaming over a file drops its last name, and the kernel then frees its pages and blocks
// inside the rename: about 13 ms for a history of 26 MB, paid before the change is
// reported. A large old file gets a second name first, so the rename only swaps names.
// Empty when the file is small, missing or cannot be linked.
std::filesystem::path second_name_for_large_file(StateFileWriter& writer, const std::filesystem::path& path) {
    constexpr off_t kLarge = off_t(1) << 20;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kLarge) return {};
    std::filesystem::path second = temporary_name(writer, path);
    if (::link(path.c_str(), second.c_str()) != 0) return {};
    return second;
}

// Counted with the writes, so that the program does not end with the old content left.
void unlink_on_own_thread(StateFileWriter& writer, const std::filesystem::path& path) {
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        ++writer.discards_under_way;
    }
    start_named_thread("tov-unlink", [&writer, path] {
        ::unlink(path.c_str());
        // Notified under the lock: the writer's end waits for this count and may go at once.
        std::lock_guard<std::mutex> lock(writer.mutex);
        --writer.discards_under_way;
        writer.writes_done.notify_all();
    }).detach();
}

Outcome write_locked(StateFileWriter& writer, FileSlot& slot_ref, const std::filesystem::path& path,
                     const ContentPieces& content, std::uint64_t ticket) {
    FileSlot* slot = &slot_ref;
    if (ticket <= slot->written_ticket) return Outcome::success();  // a newer change is already on disk

    std::filesystem::path folder = path.parent_path();
    if (!create_private_folder(folder)) {
        std::string err = errno_text(errno ? errno : EACCES);
        report_write_problem(writer, path, path.string() + " could not be written (cannot create its folder: " + err +
                                       "); the change is kept in memory only");
        return Outcome::failure(err);
    }

    if (slot->set_aside_pending) {
        // Never written over: a file that could not be read is renamed aside first,
        // and while that fails nothing is written in its place.
        if (Outcome aside = set_file_aside(writer, path, slot->set_aside_reason); aside.failed()) return aside;
        slot->set_aside_pending = false;
    }

    // A state file that is a symbolic link (kept in a synced folder, say) is followed:
    // the file it names gets the new content and the link stays.
    std::filesystem::path target = path;
    if (struct stat link {}; ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (!real) {
            const std::string err = errno_text(errno);
            report_write_problem(writer, path,
                                 path.string() +
                                     " could not be written (it is a symbolic link that cannot be followed: " + err +
                                     "); the change is kept in memory only");
            return Outcome::failure("it is a symbolic link that cannot be followed: " + err);
        }
        target = real;
        std::free(real);
    }

    std::filesystem::path tmp = temporary_name(writer, target);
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
        if (written.ok()) old_copy = second_name_for_large_file(writer, target);
        if (written.ok() && ::rename(tmp.c_str(), target.c_str()) != 0) written = Outcome::failure(errno_text(errno));
        if (written.failed()) ::unlink(tmp.c_str());
        if (!old_copy.empty()) {
            if (written.ok()) unlink_on_own_thread(writer, old_copy);
            else ::unlink(old_copy.c_str());
        }
    }
    if (written.failed()) {
        report_write_problem(writer, path, path.string() + " could not be written (" + written.error() +
                                       "); its old content is left as it was");
        return written;
    }
    forget_report(writer, path);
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
        // A link whose target is gone (a synced volume not mounted yet) names a file
        // that exists somewhere: it is not an empty list.
        if (struct stat link {}; err == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            out.status = FileReadStatus::unreadable;
            out.reason = "it is a symbolic link that cannot be followed: " + out.reason;
        }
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

void keep_unreadable_file_aside(StateFileWriter& writer, const std::filesystem::path& path, const std::string& reason) {
    FileSlot* slot;
    {
        std::lock_guard<std::mutex> lock(writer.mutex);
        slot = &slot_for(writer, path);
    }
    std::lock_guard<std::mutex> write_lock(slot->write_mutex);
    slot->set_aside_pending = true;
    slot->set_aside_reason = reason;
}

bool check_data_folder_writable(StateFileWriter& writer, const std::filesystem::path& folder) {
    std::string reason;
    if (!create_private_folder(folder)) {
        reason = "it cannot be created: " + errno_text(errno ? errno : EACCES);
    } else {
        const std::filesystem::path probe = temporary_name(writer, folder / "write-check");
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
        std::lock_guard<std::mutex> lock(writer.unwritable_mutex);
        for (const std::filesystem::path& f : {folder, folder / "images", folder / "backups"})
            writer.unwritable_folders.insert(f.lexically_normal().string());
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
