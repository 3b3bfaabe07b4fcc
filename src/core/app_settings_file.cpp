/*
 * Turns the history limit and the shortcut into a small JSON object and back. Writing goes from
 * the state record through take_app_settings_write and encode_app_settings to
 * app_settings_to_json. Reading starts at load_app_settings, which passes kAppSettingsFile and so
 * parse_app_settings to load_state, and ends in read_app_settings. A value the file leaves out
 * stays an empty optional up to the caller, so it can be told from a given 0 or empty string.
 */
#include "core/app_settings_file.h"

#include "core/json_write.h"

namespace tov {
namespace {

// A member that may be absent or null (not given), else must read as its type.
bool read_optional_u64(const Json* v, std::optional<std::uint64_t>& out) {
    if (!v || v->is_null()) return true;
    std::uint64_t n = 0;
    if (!read_u64(*v, n)) return false;
    out = n;
    return true;
}

bool read_optional_string(const Json* v, std::optional<std::string>& out) {
    if (!v || v->is_null()) return true;
    std::string s;
    if (!read_string(*v, s)) return false;
    out = std::move(s);
    return true;
}

const Json* member(const Json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

void encode_app_settings(const AppSettingsData& data, const PutPiece& put) {
    // An absent value is written as 0 or an empty string, not left out; take_app_settings_write
    // fills both, so its files hold real values.
    put(app_settings_to_json(data.max_history.value_or(0), data.current_shortcut.value_or("")));
}

}  // namespace

const StateFileType<AppSettingsData> kAppSettingsFile{"app_settings.json", encode_app_settings, parse_app_settings};

StateWrite take_app_settings_write(AppHandle& app, const AppState& state) {
    return take_state_write(app, kAppSettingsFile, AppSettingsData{state.max_history, state.current_shortcut});
}

std::string app_settings_to_json(std::uint64_t max_history, const std::string& shortcut) {
    std::string out = "{\"max_history\":";
    out += std::to_string(max_history);
    out += ",\"current_shortcut\":";
    append_json_string(out, shortcut);
    out.push_back('}');
    return out;
}

// Unlike the other records both members are optional, so this one is read member by
// member rather than through read_record.
bool read_app_settings(const Json& v, AppSettingsData& out) {
    AppSettingsData data;
    // The array form gives the members by position and must hold exactly two: [200,"Ctrl+Shift+V"]
    // reads like the object, [200] is refused.
    if (v.is_array()) {
        if (v.size() != 2) return false;
        if (!read_optional_u64(&v[0], data.max_history) || !read_optional_string(&v[1], data.current_shortcut))
            return false;
    } else if (v.is_object()) {
        if (!read_optional_u64(member(v, "max_history"), data.max_history) ||
            !read_optional_string(member(v, "current_shortcut"), data.current_shortcut))
            return false;
    } else {
        return false;
    }
    // Reached only when both members were read, so a failure leaves out as it was.
    out = std::move(data);
    return true;
}

std::optional<AppSettingsData> parse_app_settings(std::string_view text) {
    return read_document<AppSettingsData>(text, read_app_settings);
}

AppSettingsData load_app_settings(AppHandle& app) {
    auto data = load_state(app, kAppSettingsFile);
    return data ? std::move(*data) : AppSettingsData{};
}

}  // namespace tov
