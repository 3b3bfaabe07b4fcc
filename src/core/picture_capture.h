// Pictures copied to the clipboard are turned into their stored BMP files on a thread
// of their own, one at a time and a row at a time: the watcher records the next copy
// meanwhile, and a picture never costs a second whole copy of its pixels.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/app_handle.h"
#include "core/app_state.h"

namespace tov {

// Called under the state lock when an entry is recorded again under a new id; what it
// returns runs after the lock is released.
using RecopyHook = std::function<std::function<void()>(AppState& state, std::uint64_t old_id, std::uint64_t new_id)>;

// Copied pictures that may wait for their turn; a picture copied past them is not
// recorded.
inline constexpr std::size_t kMaxPicturesWaiting = 8;

struct PictureJob {
    std::string encoded;           // the picture as its owner gave it
    std::uint64_t reserved_id = 0;  // the entry's id, taken when the picture was read
    std::string last_text_before;  // the last text then
    RecopyHook on_recopy;
};

struct PictureCapture {
    explicit PictureCapture(AppHandle& app);
    // The picture under way is finished; those still waiting are dropped.
    ~PictureCapture();
    PictureCapture(const PictureCapture&) = delete;
    PictureCapture& operator=(const PictureCapture&) = delete;

    AppHandle& app;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PictureJob> waiting;
    std::optional<PictureJob> current;
    bool stopping = false;
    // The last picture converted, as its owner gave it, and its key: a picture that
    // stays on the clipboard is not converted again.
    std::string last_encoded;
    std::string last_key;
    std::thread worker;
};

// The key of this picture when it was the last one converted.
std::optional<std::string> converted_picture_key(PictureCapture& pictures, std::string_view encoded);
// Whether this picture waits or is being converted.
bool picture_pending(PictureCapture& pictures, std::string_view encoded);
// False when kMaxPicturesWaiting pictures wait already.
bool queue_picture(PictureCapture& pictures, PictureJob job);

// Converts the picture into "images/<key>.bin" (written whole before it takes the
// name) and gives its key: the picture key over every byte of the BMP file. Nothing
// when it cannot be converted; a file that cannot be written still gives the key.
std::optional<std::string> store_picture(AppHandle& app, std::string_view encoded);

}  // namespace tov
