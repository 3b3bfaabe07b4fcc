// The one writer of every file the program keeps. A write creates the folder and its
// missing parents owner-only (0700), writes a temporary owner-only (0600) file in the
// same folder, flushes it to disk and renames it over the old file, so a crash leaves
// either the old or the new file, never a truncated one.
//
// Writes of one file are ordered by tickets: take a ticket while the data is copied
// (under the state lock), write later; a write whose ticket is older than one already
// written is dropped, so a later change never lands before an earlier one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tov {

std::uint64_t state_file_ticket(const std::filesystem::path& path);

// Returns the operating system's description of a failure, or nothing on success
// (a stale write that is dropped counts as success).
std::optional<std::string> write_state_file(const std::filesystem::path& path, std::string_view bytes,
                                            std::uint64_t ticket);
std::optional<std::string> write_state_file(const std::filesystem::path& path, std::string_view bytes);

// Creates a folder and its missing parents owner-only; false on failure.
bool create_private_folder(const std::filesystem::path& folder);

// Reads a whole file; nothing when it is missing or unreadable.
std::optional<std::string> read_file(const std::filesystem::path& path);

// A loader calls this when a file existed but its content was refused: before the
// first write over it, the file is renamed aside as "<name>.unreadable-<seconds>" so
// the user's data can still be recovered.
void keep_unreadable_file_aside(const std::filesystem::path& path);

}  // namespace tov

namespace tov {

// Loads one state file through its parser: nothing when the file is missing or when
// the parser refuses it (then it is kept aside before the next write over it).
template <class T, class Parse>
std::optional<T> load_state_file(const std::optional<std::filesystem::path>& path, Parse parse) {
    if (!path) return std::nullopt;
    auto text = read_file(*path);
    if (!text) return std::nullopt;
    std::optional<T> value = parse(std::string_view(*text));
    if (!value) keep_unreadable_file_aside(*path);
    return value;
}

}  // namespace tov
