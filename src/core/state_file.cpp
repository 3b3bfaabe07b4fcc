#include "core/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>

#include "core/app_state.h"

namespace tov {
namespace {

struct FileSlot {
    std::mutex write_mutex;              // one write of this file at a time
    std::uint64_t next_ticket = 1;       // guarded by g_registry_mutex
    std::uint64_t written_ticket = 0;    // guarded by write_mutex
    bool set_aside_pending = false;      // guarded by write_mutex
};

std::mutex g_registry_mutex;
std::map<std::string, std::unique_ptr<FileSlot>> g_slots;
std::atomic<std::uint64_t> g_temp_counter{0};

FileSlot& slot_for(const std::filesystem::path& path) {
    std::string key = path.lexically_normal().string();
    auto& slot = g_slots[key];
    if (!slot) slot = std::make_unique<FileSlot>();
    return *slot;
}

std::string errno_text(int err) { return std::strerror(err); }

std::optional<std::string> write_whole(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_text(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return errno_text(errno);
    return std::nullopt;
}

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

std::optional<std::string> write_state_file(const std::filesystem::path& path, std::string_view bytes) {
    return write_state_file(path, bytes, state_file_ticket(path));
}

std::optional<std::string> write_state_file(const std::filesystem::path& path, std::string_view bytes,
                                            std::uint64_t ticket) {
    FileSlot* slot;
    {
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        slot = &slot_for(path);
    }
    std::lock_guard<std::mutex> write_lock(slot->write_mutex);
    if (ticket <= slot->written_ticket) return std::nullopt;  // a newer change is already on disk

    std::filesystem::path folder = path.parent_path();
    if (!create_private_folder(folder)) return errno_text(errno ? errno : EACCES);

    if (slot->set_aside_pending) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            std::filesystem::path aside = path;
            aside += ".unreadable-" + std::to_string(unix_now_secs());
            std::filesystem::rename(path, aside, ec);
        }
        slot->set_aside_pending = false;
    }

    std::ostringstream tmp_name;
    tmp_name << "." << path.filename().string() << ".tmp-" << ::getpid() << "-" << g_temp_counter.fetch_add(1);
    std::filesystem::path tmp = folder / tmp_name.str();
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno_text(errno);
    std::optional<std::string> err = write_whole(fd, bytes);
    if (::close(fd) != 0 && !err) err = errno_text(errno);
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno_text(errno);
    if (err) {
        ::unlink(tmp.c_str());
        return err;
    }
    slot->written_ticket = ticket;
    return std::nullopt;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

void keep_unreadable_file_aside(const std::filesystem::path& path) {
    FileSlot* slot;
    {
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        slot = &slot_for(path);
    }
    std::lock_guard<std::mutex> write_lock(slot->write_mutex);
    slot->set_aside_pending = true;
}

}  // namespace tov
