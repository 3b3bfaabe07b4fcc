#include "mcp/mcp_approval.h"

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "mcp/mcp_audit.h"
#include "mcp/serve_turn.h"

namespace tov {
namespace {

constexpr std::chrono::milliseconds kApprovalWait{60000};

struct PendingApprovals {
    std::mutex mutex;
    std::map<std::string, std::promise<bool>> waiting;
};

PendingApprovals& pending_approvals() {
    static PendingApprovals table;
    return table;
}

std::atomic<std::uint64_t> approval_counter{1};
std::atomic<std::int64_t> g_wait_ms{kApprovalWait.count()};

}  // namespace

void set_approval_wait_for_tests(std::chrono::milliseconds wait) { g_wait_ms.store(wait.count()); }

bool request_approval(AppHandle& app, SharedState& shared, const std::string& tool, const std::string& detail,
                      const ApprovalSubject& subject) {
    bool required = false;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        const auto& table = shared.state.mcp_config.require_approval;
        auto it = table.find(tool);
        required = it != table.end() && it->second;
    }
    if (!required) return true;

    app.show_window("main");
    app.focus_window("main");
    std::string id = "apr-" + std::to_string(approval_counter.fetch_add(1));

    std::promise<bool> answer;
    std::future<bool> answered = answer.get_future();
    {
        PendingApprovals& table = pending_approvals();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.waiting.insert_or_assign(id, std::move(answer));
    }
    nlohmann::json payload = nlohmann::json::object();
    if (subject.count) payload["count"] = *subject.count;
    payload["detail"] = detail;
    payload["id"] = id;
    if (subject.text) payload["text"] = *subject.text;
    payload["tool"] = tool;
    app.emit_event("mcp-approval-request", payload);

    bool approved = false;
    std::future_status status = std::future_status::timeout;
    wait_outside_turn([&] { status = answered.wait_for(std::chrono::milliseconds(g_wait_ms.load())); });
    if (status == std::future_status::ready) {
        try {
            approved = answered.get();
        } catch (const std::future_error&) {
            approved = false;  // the sending end was dropped unanswered
        }
    }
    {
        PendingApprovals& table = pending_approvals();
        std::lock_guard<std::mutex> lock(table.mutex);
        table.waiting.erase(id);
    }
    if (!approved) record_audit(app, shared, tool, detail, "denied", false);
    return approved;
}

void refuse_pending_approvals() {
    PendingApprovals& table = pending_approvals();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (auto& [id, answer] : table.waiting) answer.set_value(false);
    table.waiting.clear();
}

void respond_mcp_approval(const std::string& id, bool approved) {
    PendingApprovals& table = pending_approvals();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.waiting.find(id);
    if (it == table.waiting.end()) return;
    it->second.set_value(approved);
    table.waiting.erase(it);
}

}  // namespace tov
