// The start-at-log-in entry follows the copy of the program that runs: one written for
// another copy (a build tree, an older install) is written again at each start.
#pragma once

#include "core/ports/autostart.h"

namespace tov {

// Rewrites an entry of ours that starts another program than the running one. A
// missing entry stays missing (the user switched start at log-in off), and an entry the
// user edited (other arguments, other keys) is left as it is. A failed write is one
// line on standard error.
void renew_autostart_entry(ports::Autostart& autostart);

}  // namespace tov
