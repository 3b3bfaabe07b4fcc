// The focused window's process in the tree sway's IPC answers with.
#include <gtest/gtest.h>

#include "platform/wayland/sway_ipc.h"

namespace tov::platform {
namespace {

// The focus may sit at any depth, under "nodes" or "floating_nodes", and ancestors of the focused
// window are themselves marked unfocused. The search therefore has to go through the whole tree
// and cannot follow a focused path down.
TEST(SwayTree, TheFocusedWindowsPidWhereverItSits) {
    struct Case {
        const char* name;
        const char* tree;
        // Empty whenever no usable process id comes out: no focused node, a focused node without a
        // pid, a pid of 0 or one given as a string, and text that is not such a tree.
        std::optional<unsigned long> pid;
    };
    const Case cases[] = {
        {"a tiled window",
         R"({"type":"root","focused":false,"nodes":[{"type":"output","focused":false,"nodes":[{"type":"workspace",
            "focused":false,"nodes":[{"type":"con","focused":false,"pid":11},{"type":"con","focused":true,"pid":22,
            "app_id":"gedit"}],"floating_nodes":[]}]}],"floating_nodes":[]})",
         22},
        {"a floating window",
         R"({"focused":false,"nodes":[{"focused":false,"nodes":[{"type":"workspace","focused":false,"nodes":[],
            "floating_nodes":[{"type":"floating_con","focused":true,"pid":33,"shell":"xwayland"}]}]}]})",
         33},
        {"an empty workspace has the focus",
         R"({"focused":false,"nodes":[{"focused":false,"nodes":[{"type":"workspace","focused":true,"nodes":[]}]}]})",
         std::nullopt},
        {"the focused window names no process", R"({"focused":false,"nodes":[{"focused":true,"pid":0}]})",
         std::nullopt},
        {"a pid that is no number", R"({"focused":false,"nodes":[{"focused":true,"pid":"12"}]})", std::nullopt},
        {"nothing has the focus", R"({"focused":false,"nodes":[{"focused":false,"pid":5}]})", std::nullopt},
        {"no JSON", "i3-ipc garbage", std::nullopt},
        {"JSON that is no tree", "[1,2,3]", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(focused_pid_in_tree(c.tree), c.pid);
    }
}

// Needs no running sway. A socket that cannot be reached gives an empty result, so a caller can
// treat it as having no tree to search.
TEST(SwayTree, NoSocketNoTree) {
    EXPECT_FALSE(sway_get_tree("", std::chrono::milliseconds(100)));
    EXPECT_FALSE(sway_get_tree("/nonexistent/sway-ipc.sock", std::chrono::milliseconds(100)));
}

}  // namespace
}  // namespace tov::platform
