/*
 * Walks a body with JsonCursor and keeps the raw text of each message's "id" instead of a parsed
 * value. raw_message_ids tells a batch from a single message, and raw_id_of consumes one message.
 */
#include "mcp/raw_ids.h"

#include <string>

#include "core/json_cursor.h"
#include "mcp/mcp_http.h"

namespace tov {
namespace {

std::string_view raw_id_of(JsonCursor& cursor) {
    std::string_view id;
    if (cursor.peek() != JsonCursor::Kind::Object) {
        // The value is still consumed, so the cursor stands at the next element and the entries
        // keep the order of the batch.
        cursor.skip_value();
        return id;
    }
    cursor.begin_object();
    std::string key;
    for (;;) {
        bool done = false;
        if (!cursor.next_member(key, done) || done) break;
        std::string_view value;
        if (!cursor.skip_value_raw(value)) break;
        // A repeated "id" overwrites the earlier one, so the last counts.
        if (key == "id") id = value;
    }
    return id;
}

}  // namespace

std::vector<std::string_view> raw_message_ids(std::string_view body) {
    std::vector<std::string_view> ids;
    JsonCursor cursor(body, 512, NumberRange::Any);
    if (!cursor.begin_document()) return ids;
    if (cursor.peek() != JsonCursor::Kind::Array) {
        ids.push_back(raw_id_of(cursor));
        return ids;
    }
    cursor.begin_array();
    while (ids.size() <= kMaxBatchCalls) {
        bool done = false;
        if (!cursor.next_element(done) || done) break;
        ids.push_back(raw_id_of(cursor));
    }
    return ids;
}

}  // namespace tov
