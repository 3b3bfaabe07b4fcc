// The shell's services that the pages call by "plugin:<service>|<command>" beyond the
// window and event services the shell answers itself: the settings store, start at
// log-in and the opener.
#pragma once

#include "shell/shell_hooks.h"

namespace tov {

// The service hook and the grant check the program runs the shell with.
ServiceCommand make_page_service_command();
GrantCheck make_page_grant_check();

}  // namespace tov
