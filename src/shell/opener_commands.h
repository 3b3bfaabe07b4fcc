// "plugin:opener|open_url" and "|reveal_item_in_dir": addresses within the opener's
// scope go to their default handler, files to the file manager.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_result.h"
#include "core/ports/url_opener.h"

namespace tov {

// command is the full name ("plugin:opener|open_url").
//   open_url {url, with?}            -> null; an address outside the scope answers
//                                       "Not allowed to open url <url>". "with" is
//                                       not honoured: always the default handler.
//   reveal_item_in_dir {path} or {paths: [..]} -> null
// Any other command is not found.
CommandResult handle_opener_command(ports::UrlOpener& opener, std::string_view name,
                                    const nlohmann::json& args);

}  // namespace tov
