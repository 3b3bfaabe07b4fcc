#include "commands/dispatch_command.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "commands/command_args.h"

namespace tov {
namespace {

// Every command name is 7 to 20 bytes long; other lengths are refused before any lookup.
constexpr std::size_t kShortestName = 7;
constexpr std::size_t kLongestName = 20;

struct CommandIndex {
    std::unordered_map<std::string_view, const CommandRow*> by_name;
};

void add_rows(CommandIndex& index, std::span<const CommandRow> rows) {
    for (const CommandRow& row : rows) {
        if (row.name.size() < kShortestName || row.name.size() > kLongestName ||
            !index.by_name.emplace(row.name, &row).second) {
            // A table fault, caught by the first test that dispatches anything.
            std::fprintf(stderr, "tovarine: command row \"%.*s\" is misnamed or given twice\n",
                         static_cast<int>(row.name.size()), row.name.data());
            std::abort();
        }
    }
}

const CommandIndex& command_index() {
    static const CommandIndex index = [] {
        CommandIndex built;
        add_rows(built, core_command_rows());
        add_rows(built, window_command_rows());
        add_rows(built, mcp_command_rows());
        return built;
    }();
    return index;
}

}  // namespace

const CommandRow* find_command_row(std::string_view name) {
    if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
    const auto& by_name = command_index().by_name;
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

RunsOn command_thread(std::string_view name) {
    const CommandRow* row = find_command_row(name);
    return row ? row->runs_on : RunsOn::worker;
}

std::optional<CommandResult> try_dispatch_command(AppHandle& app, std::string_view name, const nlohmann::json& args) {
    const CommandRow* row = find_command_row(name);
    if (!row) return std::nullopt;

    // Arguments in the row's order; the first refusal ends the call before the body.
    // Members the row does not name ("state", "app" or anything else) are never read.
    CommandArgs values;
    values.command = row->name;
    values.values.reserve(row->args.size());
    for (const ArgSpec& spec : row->args) {
        ArgReadResult read = read_command_arg(row->name, spec, args);
        if (!read.ok) return CommandResult::failure(argument_error_text(spec.key, row->name, read.reason));
        values.values.emplace_back(spec.key, std::move(read.value));
    }

    SharedState* state = app.managed_state();
    if (row->takes_state == TakesState::yes && !state)
        return CommandResult::failure(state_not_managed_text(row->name));

    return row->call(values, app, state);
}

}  // namespace tov
