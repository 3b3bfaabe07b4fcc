// The ids of a JSON-RPC body exactly as the client wrote them, so that an answer can
// echo an id whatever its size or form (a number beyond a double, "-0", "1.50").
#pragma once

#include <string_view>
#include <vector>

namespace tov {

// For a body that is one valid JSON value: one entry per message (each element of a
// batch, or the whole body), the text of its "id" member, or empty where it has none.
// A batch is read no further than one element past kMaxBatchCalls: that one is enough
// to refuse it, and the rest of the body is not scanned.
std::vector<std::string_view> raw_message_ids(std::string_view body);

}  // namespace tov
