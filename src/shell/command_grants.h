// Which commands a page may call. The two windows "main" and "settings" may call a
// fixed list of the shell's service commands ("plugin:<service>|<command>") while they
// show the embedded pages; the program's own commands pass for the embedded pages and
// are refused for any other origin. Checked before any code of a command runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"

namespace tov {

// Scheme and host from which the shell serves the embedded pages.
inline constexpr std::string_view kEmbeddedPageOrigin = "tovarine://localhost";

// Success when the call may go ahead, else a failure with the refusal text
// "Command <name> not allowed by ACL". origin may be the page's origin or its address.
Outcome check_page_command(std::string_view window_label, std::string_view origin, std::string_view command);

// A call that passes but that nothing serves answers command_not_found_text
// (commands/command_args.h): "Command <name> not found".

// The service commands the pages may call, in a fixed order (111 names).
const std::vector<std::string>& granted_service_commands();

// The opener's scope: success for an address that begins with mailto:, tel:, http://
// or https://, else a failure with "Not allowed to open url <url>".
Outcome check_opener_url(std::string_view url);

}  // namespace tov
