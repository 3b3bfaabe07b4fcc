// Writing texts to the system clipboard, and pasting them into the application that
// has the focus.
#pragma once

#include <cstdint>
#include <string>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/outcome.h"

namespace tov::ports {
struct KeySender;
}

namespace tov {

// Puts a history text on the clipboard in the form its marker asks for: a picture
// entry as the stored picture, a file-list entry as a file list, anything else (and
// a picture entry with a malformed key or no readable file, or a file list without a
// path) as Unicode text. Answers the error text of a failed write.
Outcome write_clip_to_clipboard(AppHandle& app, const std::string& text);

// What a mark replaced, so that a write that then fails can take it back.
struct OwnWriteMark {
    std::uint64_t write_count = 0;
    bool skip_before = false;
    std::string last_text_before;
};

// Tells the watcher that the program is about to write this text: sets the skip flag,
// makes it the last text and counts the write. Called with the state lock held.
OwnWriteMark mark_own_clipboard_write(AppState& state, const std::string& text);
// After a failed write: the skip flag and the last text go back to what they were, so
// that the next real copy of that text is recorded; not when another write was marked
// or a copy was recorded since. Called with the state lock held.
void unmark_failed_clipboard_write(AppState& state, const OwnWriteMark& mark, const std::string& text);

// Command body: marks the write, then writes (a failed write takes the mark back).
// Takes the state lock itself.
Outcome write_to_clipboard(AppHandle& app, SharedState& shared, const std::string& text);

// Pastes a text: writes it to the clipboard (so that the watcher does not record it,
// counting the paste) and, only when that worked, hides the history window and sends
// Ctrl+V. Takes the state lock itself; answers the error text of a failed write.
Outcome paste_text(AppHandle& app, SharedState& shared, const std::string& text);

// Command body of "paste_item": the paste of a text.
Outcome paste_item(AppHandle& app, SharedState& shared, const std::string& text);

// Body of one paste thread: waits 300 ms, sends Ctrl+V with its part of the count
// (core/run_parts.h) added, waits 100 ms, takes it away.
void run_paste_keystrokes(ports::KeySender& keys, PasteKeystrokes& pastes);

}  // namespace tov
