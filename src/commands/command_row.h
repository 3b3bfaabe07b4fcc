// One row of the page command table: the command's name, its arguments with their
// keys and kinds in reading order, whether its body takes the managed state, and the
// call that runs the body and encodes its answer.
//
// Rows are kept in one list per area (command_rows_core.cpp, command_rows_window.cpp,
// command_rows_mcp.cpp); the dispatcher joins the lists into one lookup.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_handle.h"
#include "core/command_result.h"
#include "core/outcome.h"

namespace tov {

enum class ArgKind { text, boolean, u64, word, u32, u16 };

struct ArgSpec {
    std::string_view key;
    ArgKind kind;
};

// The arguments of one call, converted, in the row's order. Unsigned kinds are
// all held as 64-bit values that their reader has already range-checked.
struct CommandArgs {
    std::vector<std::variant<std::string, bool, std::uint64_t>> values;

    const std::string& text(std::size_t i) const { return std::get<std::string>(values.at(i)); }
    bool boolean(std::size_t i) const { return std::get<bool>(values.at(i)); }
    std::uint64_t u64(std::size_t i) const { return std::get<std::uint64_t>(values.at(i)); }
    std::uint32_t u32(std::size_t i) const { return static_cast<std::uint32_t>(u64(i)); }
    std::uint16_t u16(std::size_t i) const { return static_cast<std::uint16_t>(u64(i)); }
};

enum class TakesState { no, yes };

struct CommandRow {
    std::string_view name;
    std::vector<ArgSpec> args;
    TakesState takes_state;
    // Runs the body. state is the managed state when takes_state is yes (the
    // dispatcher has checked it), otherwise whatever the shell manages, maybe null.
    CommandResult (*call)(const CommandArgs& args, AppHandle& app, SharedState* state);
};

// The row lists of the areas.
std::span<const CommandRow> core_command_rows();
std::span<const CommandRow> window_command_rows();
std::span<const CommandRow> mcp_command_rows();

// Answer encodings shared by the rows.
inline CommandResult answer_null() { return CommandResult::success(); }
// Null, or the body's error text as the rejection.
inline CommandResult answer_null_or_error(const Outcome& outcome) {
    return outcome.failed() ? CommandResult::failure(outcome.error()) : CommandResult::success();
}
inline CommandResult answer_text(const std::string& text) { return CommandResult::success(nlohmann::json(text)); }
inline CommandResult answer_bool(bool b) { return CommandResult::success(nlohmann::json(b)); }
// A value that its own file already encodes (records in declared member order).
inline CommandResult answer_encoded(std::string json_text) {
    return CommandResult::success_json_text(std::move(json_text));
}

}  // namespace tov
