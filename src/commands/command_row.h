// One row of the page command table: the command's name, its arguments with their
// keys and kinds in reading order, whether its body takes the managed state, the thread
// it runs on, and the call that runs the body and encodes its answer.
//
// Rows are kept in one list per area (command_rows_core.cpp, command_rows_window.cpp,
// command_rows_mcp.cpp); the dispatcher joins the lists into one lookup.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

using ArgValue = std::variant<std::string, bool, std::uint64_t>;

// The arguments of one call, converted, read by their keys. Unsigned kinds are all
// held as 64-bit values that their reader has already range-checked. Asking for a key
// or kind the row does not name is a table fault: the program stops with a message.
struct CommandArgs {
    std::string_view command;
    std::vector<std::pair<std::string_view, ArgValue>> values;

    const std::string& text(std::string_view key) const { return get<std::string>(key); }
    bool boolean(std::string_view key) const { return get<bool>(key); }
    std::uint64_t u64(std::string_view key) const { return get<std::uint64_t>(key); }
    std::uint32_t u32(std::string_view key) const { return static_cast<std::uint32_t>(u64(key)); }
    std::uint16_t u16(std::string_view key) const { return static_cast<std::uint16_t>(u64(key)); }

private:
    // The value of the key, or null when the row names no such key.
    const ArgValue* find(std::string_view key) const;
    [[noreturn]] void table_fault(std::string_view key) const;

    template <class T>
    const T& get(std::string_view key) const {
        const ArgValue* v = find(key);
        if (!v || !std::holds_alternative<T>(*v)) table_fault(key);
        return std::get<T>(*v);
    }
};

enum class TakesState { no, yes };

// Where the call runs: on the command worker, so that a long command never stalls the
// event loop, or on the main thread, for bodies that touch windows, the opener or the
// global shortcut.
enum class RunsOn { worker, main_thread };

struct CommandRow {
    std::string_view name;
    std::vector<ArgSpec> args;
    TakesState takes_state;
    RunsOn runs_on;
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
