#include "platform/x11/x11_primary_copy.h"

#include <chrono>

#include "platform/clipboard/clipboard_offers.h"

namespace tov::platform {
namespace {

// The clipboard is usually our own, just written; a bridged one (XWayland) answers
// through the compositor.
constexpr auto kAnswerWait = std::chrono::seconds(1);
constexpr auto kTransferWait = std::chrono::seconds(3);

}  // namespace

X11PrimaryCopy::X11PrimaryCopy() : server_("PRIMARY") {}

bool X11PrimaryCopy::copy_clipboard_text() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reader_.open()) return false;
    std::optional<SelectionData> text = reader_.convert(reader_.atom("UTF8_STRING"), kAnswerWait, kTransferWait);
    if (!text || text->format != 8 || text->bytes.empty()) return false;
    return server_.own(text_offers(text->bytes));
}

}  // namespace tov::platform
