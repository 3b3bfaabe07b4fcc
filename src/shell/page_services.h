// The shell's services that the pages call by "plugin:<service>|<command>" beyond the
// window and event services the shell answers itself: the settings store, start at
// log-in and the opener; and the grant check in front of every page call. These are
// the hooks a shell started without its own gets.
#pragma once

#include "shell/desktop_services.h"
#include "shell/shell_hooks.h"

namespace tov {

// A service that was not assembled (as in the shell's tests) is unknown to the pages.
ServiceCommand make_page_service_command(DesktopServices services);
// The thread each of these services runs on (the opener's needs the main thread).
RunsOn page_service_thread(std::string_view command);
GrantCheck make_page_grant_check();

}  // namespace tov
