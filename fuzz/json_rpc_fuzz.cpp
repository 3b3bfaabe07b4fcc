// The JSON-RPC handler behind the HTTP endpoint: any body an authorised client posts,
// against a small history. Answers are JSON (or nothing for a notification); nothing
// may crash. Approvals are refused at once, so no call waits for a user. An answer is
// checked against the JSON grammar itself: an id such as 1e400 comes back as written,
// which is JSON though beyond a double.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/app_state.h"
#include "core/json_cursor.h"
#include "fuzz_check.h"
#include "mcp/mcp_approval.h"
#include "mcp/mcp_http.h"
#include "support/fake_app_handle.h"
#include "support/fake_clipboard.h"
#include "support/mcp_request.h"

namespace {

const std::string kToken(64, 'f');

struct Harness {
    tov::testing::FakeAppHandle app;
    tov::testing::FakeClipboard clipboard;
    Harness() {
        app.clipboard_impl = &clipboard;
        app.own_run_parts.mcp.approval_wait_ms = 0;
    }
    // The same small history before every input, so that each run starts alike.
    void reset() {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        auto& s = app.shared.state;
        s.max_history = 50;
        tov::History::Entries items;
        for (std::uint64_t i = 0; i < 8; ++i)
            items.push_back({i, "entry " + std::to_string(i) + (i % 3 ? " text" : " https://example.com"), i == 2,
                             1700000000 + i, i == 4 ? std::vector<std::string>{"work"} : std::vector<std::string>{}});
        s.history.replace(std::move(items));
        s.next_id = 8;
        s.quick_slots.clear();
    }
};

bool is_json(const std::string& text) {
    tov::JsonCursor cursor(text, 512, tov::NumberRange::Any);
    return cursor.begin_document() && cursor.skip_value() && cursor.at_document_end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    harness.reset();
    const std::string body(reinterpret_cast<const char*>(data), size);
    tov::HttpRequest request;
    request.method = "POST";
    request.headers = {{"Authorization", "Bearer " + kToken}, {"Content-Type", "application/json"}};
    request.body = body;
    tov::HttpAnswer answer = tov::testing::handle_http_request(harness.app, harness.app.shared, request, kToken);
    FUZZ_CHECK(answer.status >= 200 && answer.status < 600);
    if (answer.status == 200 && answer.content_type.starts_with("application/json"))
        FUZZ_CHECK(is_json(answer.body));
    return 0;
}
