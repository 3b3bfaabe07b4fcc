#include <gtest/gtest.h>

#include "shell/page_services.h"

namespace {

using tov::RunsOn;

// The opener launches the default handler on the event loop; the store and the start
// entry run on the command worker, as does a name no service knows.
TEST(PageServices, EachServiceSaysWhereItRuns) {
    struct Case {
        const char* command;
        RunsOn runs_on;
    };
    const Case cases[] = {
        {"plugin:opener|open_url", RunsOn::main_thread},
        {"plugin:opener|reveal_item_in_dir", RunsOn::main_thread},
        {"plugin:store|load", RunsOn::worker},
        {"plugin:store|set", RunsOn::worker},
        {"plugin:autostart|enable", RunsOn::worker},
        {"plugin:tray|new", RunsOn::worker},
        {"plugin:opener", RunsOn::worker},  // no command after the service
        {"open_url", RunsOn::worker},       // a program command, not a service
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(tov::page_service_thread(c.command), c.runs_on);
    }
}

}  // namespace
