/*
 * Runs one worker thread that takes picture jobs from a bounded queue, stores each as a BMP file
 * named by a hash of its bytes, and records it under the id reserved beforehand. A job goes from
 * waiting to current, and a converted one leaves its bytes and key in last_encoded and last_key.
 * The mutex guards these fields, but conversion and recording run without it, so queueing and
 * lookups need not wait for a slow picture.
 */
#include "core/picture_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "core/clip_kind.h"
#include "core/clipboard_watcher.h"
#include "core/named_thread.h"
#include "core/ports/clipboard.h"
#include "core/state_file.h"

namespace tov {

namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // One write may take only part of the bytes, so the loop goes on with the rest; an
        // interrupted call is repeated.
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

void convert_pictures(PictureCapture& pictures) {
    for (;;) {
        std::string_view encoded;
        std::uint64_t reserved_id = 0;
        RecordRules rules;
        RecopyHook on_recopy;
        {
            std::unique_lock<std::mutex> lock(pictures.mutex);
            pictures.changed.wait(lock, [&] { return pictures.stopping || !pictures.waiting.empty(); });
            // Checked before the queue is touched, since the destructor wakes the worker with an
            // empty queue.
            if (pictures.stopping) return;
            pictures.current = std::move(pictures.waiting.front());
            pictures.waiting.pop_front();
            // Only this thread changes the job under way; others compare its bytes.
            encoded = pictures.current->encoded;
            reserved_id = pictures.current->reserved_id;
            rules.last_text_before = pictures.current->last_text_before;
            on_recopy = pictures.current->on_recopy;
        }
        std::optional<std::string> key = store_picture(pictures.app, encoded);
        if (key) {
            rules.reserved_id = reserved_id;
            record_capture(pictures.app, on_recopy, std::string(kImageMarker) + *key, rules);
        }
        std::lock_guard<std::mutex> lock(pictures.mutex);
        if (key) {
            // encoded is a view of this string, so it may be moved only now that the conversion is
            // over. A failed picture leaves the last pair as it was.
            pictures.last_encoded = std::move(pictures.current->encoded);
            pictures.last_key = std::move(*key);
        }
        pictures.current.reset();
        pictures.changed.notify_all();
    }
}

}  // namespace

PictureCapture::PictureCapture(AppHandle& handle) : app(handle) {
    worker = start_named_thread("tov-pictures", [this] { convert_pictures(*this); });
}

PictureCapture::~PictureCapture() {
    {
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        waiting.clear();
    }
    changed.notify_all();
    worker.join();
}

std::optional<std::string> converted_picture_key(PictureCapture& pictures, std::string_view encoded) {
    std::lock_guard<std::mutex> lock(pictures.mutex);
    // An empty key means nothing was converted yet; without this test, empty input would match the
    // empty last_encoded.
    if (pictures.last_key.empty() || pictures.last_encoded != encoded) return std::nullopt;
    return pictures.last_key;
}

bool picture_pending(PictureCapture& pictures, std::string_view encoded) {
    std::lock_guard<std::mutex> lock(pictures.mutex);
    if (pictures.current && pictures.current->encoded == encoded) return true;
    for (const auto& job : pictures.waiting)
        if (job.encoded == encoded) return true;
    return false;
}

bool queue_picture(PictureCapture& pictures, PictureJob job) {
    {
        std::lock_guard<std::mutex> lock(pictures.mutex);
        // The picture under way has left the queue and is not counted: eight may wait beside it.
        if (pictures.waiting.size() >= kMaxPicturesWaiting) return false;
        pictures.waiting.push_back(std::move(job));
    }
    pictures.changed.notify_all();
    return true;
}

std::optional<std::string> store_picture(AppHandle& app, std::string_view encoded) {
    static std::atomic<std::uint64_t> parts{0};
    PictureKeyHash key;
    std::uint64_t size = 0;
    auto dir = images_dir(app);
    std::filesystem::path part;
    int fd = -1;
    if (dir) {
        create_private_folder(*dir);
        // Process id and counter keep part files of simultaneous calls apart.
        part = *dir / (".picture-" + std::to_string(::getpid()) + "-" + std::to_string(parts++) + ".part");
        fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    bool written = fd >= 0;
    bool converted = app.clipboard().convert_image_to_bmp(encoded, [&](std::string_view piece) {
        key.add(piece);
        size += piece.size();
        if (written) written = write_all(fd, piece);
        // Goes on even after a failed write, because the key must cover every byte.
        return true;
    });
    if (fd >= 0) {
        // Flushed before the rename, so that the final name does not appear ahead of its data.
        if (written) written = ::fsync(fd) == 0;
        ::close(fd);
    }
    std::optional<std::string> out;
    if (converted && size > 4) out = key.hex();
    std::error_code ec;
    if (out && written) std::filesystem::rename(part, *dir / (*out + ".bin"), ec);
    if (fd >= 0 && (!out || !written || ec)) std::filesystem::remove(part, ec);
    return out;
}

}  // namespace tov
