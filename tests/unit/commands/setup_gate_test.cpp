#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/setup_gate.h"

namespace tov {
namespace {

TEST(SetupGate, CallsWaitUntilSetUpAndKeepTheirOrder) {
    SetupGate gate;
    std::vector<std::string> handled;
    run_when_set_up(gate, [&] { handled.push_back("get_history"); });
    run_when_set_up(gate, [&] {
        handled.push_back("get_quick_slots");
        // A call that arrives while the kept ones are handled goes behind them.
        run_when_set_up(gate, [&] { handled.push_back("late"); });
    });
    run_when_set_up(gate, [&] { handled.push_back("set_max_history"); });
    EXPECT_TRUE(handled.empty());

    open_setup_gate(gate);
    EXPECT_EQ(handled, (std::vector<std::string>{"get_history", "get_quick_slots", "set_max_history", "late"}));

    run_when_set_up(gate, [&] { handled.push_back("after"); });  // handled at once now
    EXPECT_EQ(handled.back(), "after");
}

}  // namespace
}  // namespace tov
