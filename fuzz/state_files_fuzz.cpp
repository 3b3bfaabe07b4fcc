// The strict JSON reader and the reader of every state file. Whatever a file holds, the
// readers must not crash; what one accepts must come back the same after being
// written and read again, and what the strict reader accepts is plain JSON.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_settings_file.h"
#include "core/backup_config_file.h"
#include "core/excluded_apps.h"
#include "core/history_file.h"
#include "core/json_read.h"
#include "core/quick_slots_file.h"
#include "fuzz_check.h"
#include "mcp/mcp_hidden.h"
#include "mcp/mcp_settings.h"

namespace {

// Read, write, read again: the second reading must succeed and write the same text.
template <class Parse, class Write>
void round_trip(std::string_view text, Parse parse, Write write) {
    auto first = parse(text);
    if (!first) return;
    const std::string written = write(*first);
    auto second = parse(written);
    FUZZ_CHECK(second.has_value());
    FUZZ_CHECK(write(*second) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto strict = tov::parse_strict(text)) {
        auto plain = nlohmann::json::parse(text, nullptr, false);
        FUZZ_CHECK(!plain.is_discarded());
        FUZZ_CHECK(plain == *strict);
    }

    // The history is read as a stream; the same file read as a document must agree.
    auto streamed = tov::parse_history(text);
    if (auto doc = tov::parse_strict(text)) {
        std::vector<tov::ClipItem> items;
        const bool read = tov::read_list(*doc, tov::read_clip_item, items);
        FUZZ_CHECK(read == streamed.has_value());
        if (read) FUZZ_CHECK(items == *streamed);
    } else {
        FUZZ_CHECK(!streamed.has_value());
    }
    round_trip(text, tov::parse_history, tov::history_to_json);
    // The file's key order, as the program writes it.
    round_trip(text, tov::parse_quick_slots,
               [](const std::vector<tov::QuickSlot>& slots) { return tov::quick_slots_to_json(slots); });
    round_trip(text, tov::parse_excluded_apps, tov::excluded_apps_to_json);
    round_trip(text, tov::parse_backup_config, tov::backup_config_to_json);
    round_trip(text, tov::parse_mcp_hidden, tov::mcp_hidden_to_json);
    round_trip(text, tov::read_mcp_config, tov::write_mcp_config_json);
    // Either member of the settings may be missing; the program writes both.
    if (auto settings = tov::parse_app_settings(text); settings && settings->max_history && settings->current_shortcut) {
        auto again = tov::parse_app_settings(tov::app_settings_to_json(*settings->max_history, *settings->current_shortcut));
        FUZZ_CHECK(again == settings);
    }
    return 0;
}
