/*
 * Takes the prefix off a command's full name and hands the arguments to load, get, set or save.
 * Each of these checks its arguments first and then holds the service's mutex until it returns,
 * file access included, so calls from several threads run one after another. load turns a file
 * name into a resource id; the other three find the open store by that id, so a page has to load
 * first. The changed flag ties them together: set raises it, a successful save lowers it, and load
 * reads it to decide whether memory or the file counts.
 */
#include "shell/store_service.h"

#include "commands/command_args.h"
#include "core/json_read.h"
#include "core/json_write.h"
#include "core/state_file.h"

namespace tov {

namespace {

constexpr std::string_view kStorePrefix = "plugin:store|";

CommandResult argument_failure(std::string_view command, std::string_view key, std::string_view reason) {
    return CommandResult::failure("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                                  "`: " + std::string(reason));
}

// The page names a file, never a path: anything that could leave the data folder
// is refused.
bool is_plain_file_name(const std::string& name) {
    // "." and ".." hold no slash, so the search below would let them through, though they name
    // folders.
    if (name.empty() || name == "." || name == "..") return false;
    // The system ends a path at its first NUL, so a name with one inside would open a different,
    // shorter name.
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The file's values, or an empty store when it is missing or not a JSON object (an
// unreadable file is kept aside before the first save over it).
nlohmann::json read_store_file(StateFileWriter& writer, const std::filesystem::path& path) {
    std::optional<nlohmann::json> values =
        load_state_file<nlohmann::json>(writer, std::optional<std::filesystem::path>(path),
                                        [](std::string_view text) -> std::optional<nlohmann::json> {
                                            auto value = parse_strict(text);
                                            // Only an object may pass: get and set look up text
                                            // keys in it, and nlohmann's operator[] throws for a
                                            // text key on an array or a number.
                                            if (!value || !value->is_object()) return std::nullopt;
                                            return value;
                                        });
    return values ? std::move(*values) : nlohmann::json::object();
}

// The caller holds the service's mutex. The flag is lowered only after the write succeeded; after
// a failed one the store still counts as changed, so a later load keeps the values in memory
// instead of reading the old file over them.
Outcome save_store(StateFileWriter& writer, SettingsStore& store) {
    if (Outcome written = write_state_file(writer, store.path, store_file_text(store.values)); written.failed())
        return Outcome::failure("Failed to save " + store.path.filename().string() + ": " + written.error());
    store.changed = false;
    return Outcome::success();
}

// A resource id is a whole number that is not negative, however the caller's JSON
// layer stored it.
bool read_rid(const nlohmann::json& args, std::uint64_t& rid) {
    if (!args.is_object() || !args.contains("rid")) return false;
    const nlohmann::json& value = args["rid"];
    if (value.is_number_unsigned()) return read_u64(value, rid);
    // nlohmann stores a 3 parsed from text as unsigned but a 3 built from a C++ int as signed,
    // which is handled here. 1.0 is a floating number and is refused; so is -1, which the cast
    // below would turn into a huge id.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0) return false;
    rid = static_cast<std::uint64_t>(value.get<std::int64_t>());
    return true;
}

// contains has to come first, because operator[] on a const object must not be asked for a missing
// key.
bool read_key(const nlohmann::json& args, std::string& key) {
    return args.contains("key") && read_string(args["key"], key);
}

CommandResult load(StoreService& service, StateFileWriter& writer, const nlohmann::json& args,
                   const std::optional<std::filesystem::path>& data_folder) {
    std::string name;
    if (!args.is_object() || !args.contains("path") || !read_string(args["path"], name))
        return argument_failure("load", "path", "expected a file name");
    if (!is_plain_file_name(name)) return CommandResult::failure("The store file must be a plain file name: " + name);
    if (!data_folder) return CommandResult::failure("The application data folder cannot be determined");

    bool auto_save = true;
    if (args.contains("options") && args["options"].is_object()) {
        const nlohmann::json& options = args["options"];
        if (options.contains("autoSave")) {
            const nlohmann::json& value = options["autoSave"];
            // Only a literal false turns saving after every set off. A number leaves it on, 0 as
            // well as 100.
            auto_save = !(value.is_boolean() && !value.get<bool>());
        }
    }

    std::filesystem::path path = *data_folder / name;
    // Held from the search to the insertion, so two loads of one file at the same time cannot open
    // two stores for it.
    std::lock_guard<std::mutex> lock(service.mutex);
    for (auto& [rid, store] : service.stores) {
        if (store.path != path) continue;
        // Another load of a file already open: pick up the file again unless this
        // process holds changes it has not written yet.
        if (!store.changed) store.values = read_store_file(writer, path);
        // The store keeps the autoSave it was first opened with; the option of this later call has
        // no effect.
        return CommandResult::success(rid);
    }
    // Ids count up from 1 and no command removes a store, so an id once given stays valid and is
    // not reused.
    std::uint64_t rid = service.next_rid++;
    service.stores[rid] = SettingsStore{path, read_store_file(writer, path), auto_save, false};
    return CommandResult::success(rid);
}

// Answers from memory alone: a change made to the file by another program shows only after a
// further load.
CommandResult get(StoreService& service, const nlohmann::json& args) {
    std::uint64_t rid = 0;
    std::string key;
    if (!read_rid(args, rid)) return argument_failure("get", "rid", "expected a resource id");
    if (!read_key(args, key)) return argument_failure("get", "key", "expected a text");
    std::lock_guard<std::mutex> lock(service.mutex);
    auto it = service.stores.find(rid);
    if (it == service.stores.end()) return CommandResult::failure("No store is loaded as resource " + std::to_string(rid));
    auto value = it->second.values.find(key);
    // The second element tells a missing key, [null, false], from a key whose stored value is
    // null, [null, true].
    if (value == it->second.values.end()) return CommandResult::success(nlohmann::json::array({nullptr, false}));
    return CommandResult::success(nlohmann::json::array({*value, true}));
}

CommandResult set(StoreService& service, StateFileWriter& writer, const nlohmann::json& args) {
    std::uint64_t rid = 0;
    std::string key;
    if (!read_rid(args, rid)) return argument_failure("set", "rid", "expected a resource id");
    if (!read_key(args, key)) return argument_failure("set", "key", "expected a text");
    if (!args.contains("value")) return argument_failure("set", "value", "missing");
    std::lock_guard<std::mutex> lock(service.mutex);
    auto it = service.stores.find(rid);
    if (it == service.stores.end()) return CommandResult::failure("No store is loaded as resource " + std::to_string(rid));
    SettingsStore& store = it->second;
    store.values[key] = args["value"];
    // Raised before the save below. If that save fails, the command reports failure but the new
    // value stays in memory, still marked for a later save.
    store.changed = true;
    if (store.auto_save)
        if (Outcome saved = save_store(writer, store); saved.failed()) return CommandResult::failure(saved.error());
    return CommandResult::success();
}

CommandResult save(StoreService& service, StateFileWriter& writer, const nlohmann::json& args) {
    std::uint64_t rid = 0;
    if (!read_rid(args, rid)) return argument_failure("save", "rid", "expected a resource id");
    std::lock_guard<std::mutex> lock(service.mutex);
    auto it = service.stores.find(rid);
    if (it == service.stores.end()) return CommandResult::failure("No store is loaded as resource " + std::to_string(rid));
    // Does not look at the changed flag, so a store without changes is written as well.
    if (Outcome saved = save_store(writer, it->second); saved.failed()) return CommandResult::failure(saved.error());
    return CommandResult::success();
}

}  // namespace

std::string store_file_text(const nlohmann::json& values) { return dump_pretty(values); }

CommandResult handle_store_command(StoreService& service, StateFileWriter& writer, std::string_view name,
                                   const nlohmann::json& args, const std::optional<std::filesystem::path>& data_folder) {
    // A name without the prefix becomes an empty command, which matches none of the four and ends
    // in the failure below.
    std::string_view command = name.starts_with(kStorePrefix) ? name.substr(kStorePrefix.size()) : std::string_view();
    if (command == "load") return load(service, writer, args, data_folder);
    if (command == "get") return get(service, args);
    if (command == "set") return set(service, writer, args);
    if (command == "save") return save(service, writer, args);
    return CommandResult::failure(command_not_found_text(name));
}

}  // namespace tov
