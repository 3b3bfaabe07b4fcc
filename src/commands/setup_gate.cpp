#include "commands/setup_gate.h"

#include <utility>

namespace tov {

void run_when_set_up(SetupGate& gate, std::function<void()> call) {
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        if (!gate.open) {
            gate.waiting.push_back(std::move(call));
            return;
        }
    }
    call();
}

void open_setup_gate(SetupGate& gate) {
    while (true) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(gate.mutex);
            if (gate.waiting.empty()) {
                // Opened only once nothing waits, so a call arriving meanwhile queues
                // behind the earlier ones instead of overtaking them.
                gate.open = true;
                return;
            }
            next = std::move(gate.waiting.front());
            gate.waiting.pop_front();
        }
        next();
    }
}

}  // namespace tov
