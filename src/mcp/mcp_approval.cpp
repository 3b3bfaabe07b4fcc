/*
 * Parks tool calls until the user answers, the wait runs out or the queue ends. A parked call sits
 * in the waiting map as a deadline and a continuation; whoever takes it out under the queue mutex
 * runs it after letting the mutex go, so it is answered once. The clock thread sleeps until the
 * nearest deadline and is woken when the map or the ended flag changes. Once the queue has ended,
 * new calls are refused.
 */
#include "mcp/mcp_approval.h"

#include <vector>

#include "core/named_thread.h"
#include "core/window_labels.h"
#include "mcp/mcp_server.h"

namespace tov {
namespace {

// post gets a copy of the task, so this one is still there to run on the calling thread when post
// is unset or answers false.
void run_posted(ApprovalQueue& queue, ApprovalContinuation go_on, ApprovalAnswer answer) {
    auto task = [go_on = std::move(go_on), answer] { go_on(answer); };
    if (!queue.post || !queue.post(task)) task();
}

void tick(ApprovalQueue& queue) {
    std::unique_lock<std::mutex> lock(queue.mutex);
    while (!queue.ended) {
        auto now = std::chrono::steady_clock::now();
        // An upper bound for the sleep when nothing waits; entries due in 20 s and 50 s bring it
        // down to 20 s.
        auto next = now + std::chrono::hours(1);
        std::vector<ApprovalContinuation> expired;
        for (auto it = queue.waiting.begin(); it != queue.waiting.end();) {
            if (it->second.deadline <= now) {
                expired.push_back(std::move(it->second.go_on));
                it = queue.waiting.erase(it);
                continue;
            }
            next = std::min(next, it->second.deadline);
            ++it;
        }
        if (!expired.empty()) {
            // run_posted may run the continuation right here, so the mutex is let go first. The
            // map can change meanwhile, hence a fresh pass instead of a wait on the old deadline.
            lock.unlock();
            for (ApprovalContinuation& go_on : expired) run_posted(queue, std::move(go_on), ApprovalAnswer::refused);
            lock.lock();
            continue;
        }
        queue.changed.wait_until(lock, next);
    }
}

}  // namespace

bool approval_required(SharedState& shared, const std::string& tool) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    const auto& table = shared.state.mcp_config.require_approval;
    auto it = table.find(tool);
    return it != table.end() && it->second;
}

void start_approval_queue(ApprovalQueue& queue, std::function<bool(std::function<void()>)> post) {
    queue.post = std::move(post);
    queue.clock = start_named_thread("tov-mcp-approve", [&queue] { tick(queue); });
}

void park_for_approval(ApprovalQueue& queue, AppHandle& app, const ApprovalAsk& ask, ApprovalContinuation go_on) {
    std::optional<ApprovalAnswer> at_once;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (queue.ended) at_once = ApprovalAnswer::refused;
        else if (queue.waiting.size() >= kMaxWaitingApprovals) at_once = ApprovalAnswer::too_many_waiting;
    }
    // Answered before the window is touched, so a full queue does not pull it to the front.
    if (at_once) return go_on(*at_once);

    // One request at a time brings the window forward and is announced, so the page
    // learns of them in the order of their ids.
    std::lock_guard<std::mutex> order(queue.asking);
    app.show_window(kMainWindow);
    app.focus_window(kMainWindow);
    McpRunParts& run = app.run_parts().mcp;
    std::string id = "apr-" + std::to_string(run.next_approval_id.fetch_add(1));
    {
        // Checked again: other calls may have parked, or the queue ended, since the first look.
        // go_on is moved only when the call is parked, so it is still whole for the refusal below.
        std::lock_guard<std::mutex> lock(queue.mutex);
        if (queue.ended) at_once = ApprovalAnswer::refused;
        else if (queue.waiting.size() >= kMaxWaitingApprovals) at_once = ApprovalAnswer::too_many_waiting;
        else
            queue.waiting[id] = {
                std::chrono::steady_clock::now() + std::chrono::milliseconds(run.approval_wait_ms.load()),
                std::move(go_on)};
    }
    if (at_once) return go_on(*at_once);
    queue.changed.notify_all();
    nlohmann::json payload = nlohmann::json::object();
    if (ask.subject.count) payload["count"] = *ask.subject.count;
    payload["detail"] = ask.detail;
    payload["id"] = id;
    if (ask.subject.text) payload["text"] = *ask.subject.text;
    payload["tool"] = ask.tool;
    app.emit_event("mcp-approval-request", payload);
}

void answer_approval(ApprovalQueue& queue, const std::string& id, bool approved) {
    ApprovalContinuation go_on;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        auto it = queue.waiting.find(id);
        // A second answer, or one that comes after the deadline, finds its entry gone and changes
        // nothing.
        if (it == queue.waiting.end()) return;
        go_on = std::move(it->second.go_on);
        queue.waiting.erase(it);
    }
    queue.changed.notify_all();
    run_posted(queue, std::move(go_on), approved ? ApprovalAnswer::approved : ApprovalAnswer::refused);
}

void end_approval_queue(ApprovalQueue& queue) {
    std::map<std::string, ApprovalQueue::Waiting> waiting;
    {
        // Flag and swap share one lock, so no call can park in between and be left without a
        // clock.
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.ended = true;
        waiting.swap(queue.waiting);
    }
    queue.changed.notify_all();
    for (auto& [id, entry] : waiting) run_posted(queue, std::move(entry.go_on), ApprovalAnswer::refused);
}

void respond_mcp_approval(AppHandle& app, const std::string& id, bool approved) {
    if (McpServerHandle server = current_mcp_server(app)) answer_approval(server->approvals, id, approved);
}

}  // namespace tov
