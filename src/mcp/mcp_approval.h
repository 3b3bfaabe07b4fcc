// The user's approval of chosen tool calls. A call that needs it is parked in the
// server's approval queue: the history window is asked with "mcp-approval-request",
// the page answers with "respond_mcp_approval", and no answer within the wait counts
// as a refusal (the wait and the ids are the run's, core/run_parts.h). While parked a call
// holds no worker and no lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/app_handle.h"

namespace tov {

// What the user is shown besides the short detail: the whole text a call would paste,
// copy or delete, or the number of entries it would remove.
struct ApprovalSubject {
    std::optional<std::string> text;
    std::optional<std::uint64_t> count;
};

// The question a call puts to the user.
struct ApprovalAsk {
    std::string tool;
    std::string detail;
    ApprovalSubject subject;
};

enum class ApprovalAnswer { approved, refused, too_many_waiting };

// How a parked call goes on; run once, on a worker.
using ApprovalContinuation = std::function<void(ApprovalAnswer)>;

// More calls than this waiting for the user at once: the next is refused at once.
inline constexpr std::size_t kMaxWaitingApprovals = 16;

struct ApprovalQueue {
    struct Waiting {
        std::chrono::steady_clock::time_point deadline;
        ApprovalContinuation go_on;
    };
    std::mutex mutex;  // guards the members below
    std::condition_variable changed;
    std::map<std::string, Waiting> waiting;
    bool ended = false;
    // Hands a continuation to the workers; false once they end (it is run in place then).
    std::function<bool(std::function<void()>)> post;
    std::mutex asking;  // ids are given and announced in the same order
    std::thread clock;  // refuses what waited too long
};

// Whether the tool's calls wait for the user (its require_approval entry).
bool approval_required(SharedState& shared, const std::string& tool);

void start_approval_queue(ApprovalQueue& queue, std::function<bool(std::function<void()>)> post);
// Parks the call: shows and focuses the history window, gives the request the next id
// and announces it. go_on gets the answer, the end of the wait, or at once a refusal
// when the queue is full or ended.
void park_for_approval(ApprovalQueue& queue, AppHandle& app, const ApprovalAsk& ask, ApprovalContinuation go_on);
// On the main thread: the answer to the call parked under this id; an id that nothing
// waits for is ignored.
void answer_approval(ApprovalQueue& queue, const std::string& id, bool approved);
// Refuses every waiting call and every later one, and lets the clock end (its owner
// joins it).
void end_approval_queue(ApprovalQueue& queue);

// The page command: hands the answer to the running server's queue.
void respond_mcp_approval(AppHandle& app, const std::string& id, bool approved);

}  // namespace tov
