/*
 * Routes the opener plugin's commands to a UrlOpener. The full name loses its plugin prefix and
 * picks one of two handlers, each of which checks its JSON arguments before it calls the opener.
 * Refusals, opener errors and bad arguments all come back as failure results carrying a text.
 */
#include "shell/opener_commands.h"

#include <string>
#include <vector>

#include "commands/command_args.h"
#include "core/json_read.h"
#include "shell/command_grants.h"

namespace tov {

namespace {

CommandResult argument_failure(std::string_view command, std::string_view key, std::string_view reason) {
    return CommandResult::failure("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                                  "`: " + std::string(reason));
}

CommandResult open_url(ports::UrlOpener& opener, const nlohmann::json& args) {
    std::string url;
    // The order matters: indexing a const JSON value needs an object that holds the key.
    if (!args.is_object() || !args.contains("url") || !read_string(args["url"], url))
        return argument_failure("open_url", "url", "expected a text");
    // The scope check comes before the opener is called, so a refused address never reaches it.
    if (auto refusal = check_opener_url(url)) return CommandResult::failure(*refusal);
    if (auto error = opener.open_url(url)) return CommandResult::failure(*error);
    return CommandResult::success();
}

CommandResult reveal_item_in_dir(ports::UrlOpener& opener, const nlohmann::json& args) {
    std::vector<std::string> paths;
    std::string path;
    // A readable "path" wins and "paths" is then ignored; a "path" that is not text still falls
    // through to "paths", which must hold at least one entry.
    if (args.is_object() && args.contains("path") && read_string(args["path"], path)) {
        paths.push_back(path);
    } else if (!args.is_object() || !args.contains("paths") || !read_string_list(args["paths"], paths) ||
               paths.empty()) {
        return argument_failure("reveal_item_in_dir", "path", "expected a path");
    }
    // Stops at the first error; the items before it have already been revealed.
    for (const std::string& item : paths)
        if (auto error = opener.reveal_item_in_dir(item)) return CommandResult::failure(*error);
    return CommandResult::success();
}

}  // namespace

CommandResult handle_opener_command(ports::UrlOpener& opener, std::string_view name,
                                    const nlohmann::json& args) {
    constexpr std::string_view prefix = "plugin:opener|";
    // A name without the prefix becomes an empty command, which matches neither handler and is
    // reported as not found under its full name.
    std::string_view command = name.starts_with(prefix) ? name.substr(prefix.size()) : std::string_view();
    if (command == "open_url") return open_url(opener, args);
    if (command == "reveal_item_in_dir") return reveal_item_in_dir(opener, args);
    return CommandResult::failure(command_not_found_text(name));
}

}  // namespace tov
