// The program's state files, each described once by its name in the data folder, the
// encoder of its value and the reader of its text, and all saved the same way: under
// the state lock the change copies the value and takes the file's ticket, and after
// the lock is released the copy is encoded and written (flushed to disk, ordered by
// the ticket). So no reader of the state waits for the disk, and a later change never
// lands before an earlier one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/outcome.h"
#include "core/state_file.h"

namespace tov {

template <class T>
struct StateFileType {
    std::string_view name;
    // Hands the text over in pieces (one piece for all but the history).
    void (*encode)(const T& value, const PutPiece& put);
    std::optional<T> (*parse)(std::string_view text);
};

// A change's write, taken under the state lock.
struct StateWrite {
    StateFileWriter* writer = nullptr;
    std::optional<std::filesystem::path> path;  // none: there is no data folder
    std::uint64_t ticket = 0;
    ContentPieces content;
};

std::optional<std::filesystem::path> state_file_path(AppHandle& app, std::string_view name);

// The file's value; nothing when it is missing or refused (see load_state_file).
template <class T>
std::optional<T> load_state(AppHandle& app, const StateFileType<T>& file, std::string* problem = nullptr) {
    return load_state_file<T>(app.run_parts().writer, state_file_path(app, file.name), file.parse, problem);
}

// Under the state lock: the copy of the value and the file's ticket.
template <class T>
StateWrite take_state_write(AppHandle& app, const StateFileType<T>& file, std::shared_ptr<const T> copy) {
    StateWrite write;
    write.writer = &app.run_parts().writer;
    write.path = state_file_path(app, file.name);
    if (!write.path) return write;
    write.ticket = state_file_ticket(*write.writer, *write.path);
    write.content = [encode = file.encode, copy = std::move(copy)](const PutPiece& put) { encode(*copy, put); };
    return write;
}
template <class T>
StateWrite take_state_write(AppHandle& app, const StateFileType<T>& file, T copy) {
    return take_state_write(app, file, std::make_shared<const T>(std::move(copy)));
}

// After the lock is released: writes the copy. A failure is the change's answer
// (change_saved); the value in memory stays, and the next change saves it again.
Outcome write_state(const StateWrite& write);

// The usual change of one part of the state saved in its own file: edited under the
// state lock, which the copy and the ticket are taken under too, and written after it.
template <class T, class Edit>
Outcome edit_and_save(AppHandle& app, SharedState& shared, const StateFileType<T>& file, T AppState::*part,
                      Edit edit) {
    StateWrite write;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        edit(shared.state.*part);
        write = take_state_write(app, file, shared.state.*part);
    }
    return write_state(write);
}

// Both at once, for a value no one else can change meanwhile (the start-up).
template <class T>
Outcome save_state(AppHandle& app, const StateFileType<T>& file, T value) {
    return write_state(take_state_write(app, file, std::move(value)));
}

}  // namespace tov
