// The system clipboard as the core sees it. Every operation may be called from any
// thread; an implementation serialises what needs it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"

namespace tov::ports {

struct Clipboard {
    virtual ~Clipboard() = default;

    // A count that moves whenever the clipboard may have got new content (a new owner,
    // or the owner took it again), known without asking the owner; nothing when the
    // platform cannot tell, and then only reading tells.
    virtual std::optional<std::uint64_t> change_count() = 0;
    // Returns when `change_count()` differs from `seen` (nothing given: from what it is
    // now), or after `limit`.
    virtual void wait_for_change(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit) = 0;

    // True when the desktop announces every change of the clipboard, so that between
    // changes a watcher pass can find nothing new and the watcher need not wake.
    virtual bool announces_every_change() = 0;
    // Ends at once every wait_for_change under way, and each one after: the watcher is
    // being stopped.
    virtual void end_waits() = 0;

    // Starts the reads of one watcher pass: a read begun before `deadline` asks the
    // owner nothing after it, and nothing more once the clipboard changes again.
    virtual void begin_reads(std::chrono::steady_clock::time_point deadline) = 0;
    // True when the owner gave no answer in time to the last read: content that may
    // still come (a busy owner), unlike a refusal or nothing to read, so worth asking
    // for again.
    virtual bool last_read_unanswered() = 0;
    // True when another application holds the clipboard now: it may change what it
    // offers while it keeps the clipboard (Tk takes it once for many copies), and no
    // notice tells of that. False when nobody or this program holds it.
    virtual bool held_by_other_application() = 0;

    // The clipboard's Unicode text, valid UTF-8, cut at the first NUL; nothing when
    // there is none, the owner does not answer, or the clipboard offers a file list of
    // local paths (file managers put the paths up as text too, and a copy from them is
    // a file list).
    virtual std::optional<std::string> read_text() = 0;
    // Local file paths of a file list on the clipboard (file:// URIs decoded, others
    // skipped); empty when there is none.
    virtual std::vector<std::string> read_files() = 0;
    // A picture on the clipboard as the bytes of a BMP file; nothing when there is none
    // or it cannot be decoded.
    virtual std::optional<std::string> read_image_bmp() = 0;
    // A picture on the clipboard as its owner gave it (PNG or another type), not yet
    // decoded, which costs far less than its pixels; nothing when there is none.
    virtual std::optional<std::string> read_image_encoded() = 0;
    // Gives the BMP file of such a picture to `sink` piece by piece, in order, without
    // holding the whole file; false when it cannot be decoded, is too large or the sink
    // said stop (returned false).
    virtual bool convert_image_to_bmp(std::string_view encoded, const std::function<bool(std::string_view)>& sink) = 0;
    // True when the copy is marked as a secret by a password manager.
    virtual bool has_secret_hint() = 0;
    // Something that tells one clipboard content from the next without reading all of
    // it (owner and time of the copy); nothing when the clipboard is empty.
    virtual std::optional<std::string> content_identity() = 0;

    // Writes replace the clipboard's content and keep serving it until another
    // application takes the clipboard. A failure carries the error text.
    virtual Outcome write_text(const std::string& text) = 0;
    virtual Outcome write_files(const std::vector<std::string>& paths) = 0;
    // The picture of a BMP file whose sizes were checked by the caller.
    virtual Outcome write_image_bmp(std::string_view bmp) = 0;
};

}  // namespace tov::ports
