// The pages' key-value store ("plugin:store|..."): JSON files in the application data
// folder, loaded into memory, read and changed by key, written back on save. Both
// windows share one store per file, so what one page saves the other sees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_result.h"
#include "core/state_file.h"

namespace tov {

struct SettingsStore {
    std::filesystem::path path;
    nlohmann::json values = nlohmann::json::object();  // keys kept sorted
    bool auto_save = true;  // save after every set
    bool changed = false;   // set since the last load or save
};

struct StoreService {
    std::mutex mutex;
    std::map<std::uint64_t, SettingsStore> stores;  // by resource id
    std::uint64_t next_rid = 1;
};

// Answers a call of "plugin:store|<command>" (the full name) for the arguments:
//   load {path, options?: {autoSave?: bool|number}} -> resource id
//   get  {rid, key}        -> [value or null, whether the key exists]
//   set  {rid, key, value} -> null
//   save {rid}             -> null
// path is a plain file name inside data_folder, read and written through the run's
// writer. Any other command is not found.
CommandResult handle_store_command(StoreService& service, StateFileWriter& writer, std::string_view name,
                                   const nlohmann::json& args, const std::optional<std::filesystem::path>& data_folder);

// The file's bytes as save writes them: pretty, two-space indent, sorted keys.
std::string store_file_text(const nlohmann::json& values);

}  // namespace tov
