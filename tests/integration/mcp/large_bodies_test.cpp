// Large bodies over real HTTP: many keys, a long text, many small values or containers,
// the largest batch. Each is answered as its content asks, and a body whose values would take
// tens of times its size is refused as malformed instead of being held in memory.
#include "core/json_read.h"
#include "mcp/mcp_http.h"
#include "mcp_test_server.h"
#include "support/json_members.h"

using namespace tov;
using namespace tov::testing;

namespace {

const std::string kPingAnswer = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}";
const std::string kParseError = "{\"error\":{\"code\":-32700,\"message\":\"parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}";

// Built by appending: GCC 12 warns wrongly about overlapping copies in chains of `+`.
std::string ping_with_params(const std::string& params) {
    std::string body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":";
    body += params;
    body += '}';
    return body;
}

std::string many_keys(std::size_t count, const std::string& last) {
    std::string text = "{";
    text += many_members(count, last);
    text += '}';
    return text;
}

// Copies of `item` in one array, as many as fit in `bytes`.
std::string array_of(const std::string& item, std::size_t bytes) {
    std::string text = "[";
    text += item;
    while (text.size() + item.size() + 2 < bytes) {
        text += ',';
        text += item;
    }
    text += ']';
    return text;
}

}  // namespace

class LargeBodiesTest : public McpServerTest {};

TEST_F(LargeBodiesTest, AnsweredAsTheirContentAsks) {
    start_and_wait();
    std::string batch = "[";
    for (std::size_t i = 0; i < kMaxBatchCalls; ++i) {
        if (i) batch += ',';
        batch += "{\"jsonrpc\":\"2.0\",\"id\":";
        batch += std::to_string(i);
        batch += ",\"method\":\"tools/call\",\"params\":{\"name\":\"list_quick_slots\",\"arguments\":{}}}";
    }
    batch += ']';
    std::string long_text = "\"";
    long_text.append(2u << 20, 'x');
    long_text += '"';
    // A megabyte is past the room every body has beside its size.
    const std::size_t room = 1u << 20;
    std::string deep(500, '[');
    deep.append(500, ']');
    struct Case {
        const char* name;
        std::string body;
        std::string answer;  // empty: checked below
    };
    const Case cases[] = {
        {"50,000 keys", ping_with_params(many_keys(50000, "last")), kPingAnswer},
        {"50,000 keys, the first again at the end", ping_with_params(many_keys(50000, "k0")), kParseError},
        {"the same key written with an escape", ping_with_params(many_keys(50000, "k\\u0030")), kParseError},
        {"a text of 2 MB", ping_with_params(long_text), kPingAnswer},
        {"a megabyte of numbers", ping_with_params(array_of("1234567890123", room)), kPingAnswer},
        {"a megabyte of texts", ping_with_params(array_of("\"a text of about forty characters, copied\"", room)),
         kPingAnswer},
        {"a megabyte of one-digit numbers", ping_with_params(array_of("0", room)), kParseError},
        {"a megabyte of 500-deep arrays", ping_with_params(array_of(deep, room)), kParseError},
        {"a megabyte of empty objects", ping_with_params(array_of("{}", room)), kParseError},
        {"the largest batch", batch, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.body.size(), kMaxBodyBytes);
        HttpReply r = post(c.body);
        ASSERT_EQ(r.status, 200);
        if (!c.answer.empty()) {
            EXPECT_EQ(r.body, c.answer);
            continue;
        }
        std::optional<Json> answers = parse_strict(r.body);
        ASSERT_TRUE(answers && answers->is_array()) << r.body.substr(0, 200);
        ASSERT_EQ(answers->size(), kMaxBatchCalls);
        for (std::size_t i = 0; i < kMaxBatchCalls; ++i) {
            EXPECT_EQ((*answers)[i]["id"], i);
            EXPECT_TRUE((*answers)[i].contains("result"));
        }
    }
}
