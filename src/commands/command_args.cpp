/*
 * Turns one member of a call's JSON payload into a typed argument or a sentence of refusal.
 * read_command_arg checks the payload's shape and finds the member, then hands it to
 * convert_arg_value, which checks type and range. Bad page input comes back as a result with ok
 * false, while a mismatch between a command row and its body ends the process when CommandArgs
 * looks the key up.
 */
#include "commands/command_args.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "core/unicode_text.h"

namespace tov {
namespace {

const char* expected_text(ArgKind kind) {
    switch (kind) {
        case ArgKind::text: return "a string";
        case ArgKind::boolean: return "a boolean";
        case ArgKind::u64: return "an unsigned 64-bit integer";
        case ArgKind::word: return "an unsigned 64-bit integer (word)";
        case ArgKind::u32: return "an unsigned 32-bit integer";
        case ArgKind::u16: return "an unsigned 16-bit integer";
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new kind is added without its text.
    return "a value";
}

// The highest number the range check lets through: 65535 for u16, 4294967295 for u32. The default
// serves u64 and word, where the bound is the type's own maximum and the check always passes.
std::uint64_t max_of(ArgKind kind) {
    switch (kind) {
        case ArgKind::u32: return std::numeric_limits<std::uint32_t>::max();
        case ArgKind::u16: return std::numeric_limits<std::uint16_t>::max();
        default: return std::numeric_limits<std::uint64_t>::max();
    }
}

// What came, as the reason shows it: the kind and, for scalars, the value (a long
// string is cut so a refusal never echoes a whole pasted text).
std::string describe_value(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_integer: return "integer `" + v.dump() + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case nlohmann::json::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            std::string shown = first_chars(s, 40);
            // Sizes are compared in bytes, so the dots appear only if something was cut. dump()
            // then adds the quotes and escapes, which keeps a quote or line break in the value
            // from breaking up the message.
            if (shown.size() < s.size()) shown += "...";
            return "string " + nlohmann::json(shown).dump();
        }
        case nlohmann::json::value_t::array: return "a sequence";
        case nlohmann::json::value_t::object: return "a map";
        case nlohmann::json::value_t::binary: return "bytes";
        case nlohmann::json::value_t::discarded: return "nothing";
    }
    return "a value";
}

// The value stays an empty string, the variant's first alternative, so ok must be tested before it
// is used. For -1 given to a u16 the reason reads: invalid value: integer `-1`, expected an
// unsigned 16-bit integer.
ArgReadResult refused(const std::string& what, ArgKind kind) {
    return {false, {}, what + ", expected " + expected_text(kind)};
}

}  // namespace

// The first match wins if a key is stored twice. The pointer aims into the vector and holds only
// while that is unchanged.
const ArgValue* CommandArgs::find(std::string_view key) const {
    for (const auto& [name, value] : values)
        if (name == key) return &value;
    return nullptr;
}

// Must not return: get() would go on to read through a null pointer or ask for the wrong
// alternative.
void CommandArgs::table_fault(std::string_view key) const {
    // A body asking for what its row does not read: caught by the first test that calls it.
    std::fprintf(stderr, "tovarine: command row \"%.*s\" reads key \"%.*s\" that it does not name as that kind\n",
                 static_cast<int>(command.size()), command.data(), static_cast<int>(key.size()), key.data());
    std::abort();
}

// Nothing is coerced: the string "5" is no number and 1 is no boolean. "Invalid type" means the
// wrong JSON kind, "invalid value" an integer out of range.
ArgReadResult convert_arg_value(ArgKind kind, const nlohmann::json& value) {
    switch (kind) {
        case ArgKind::text:
            if (value.is_string()) return {true, value.get<std::string>(), {}};
            return refused("invalid type: " + describe_value(value), kind);
        case ArgKind::boolean:
            if (value.is_boolean()) return {true, value.get<bool>(), {}};
            return refused("invalid type: " + describe_value(value), kind);
        case ArgKind::u64:
        case ArgKind::word:
        case ArgKind::u32:
        case ArgKind::u16:
            // The page's JSON reader gives non-negative integers as unsigned, negative
            // ones as signed, and fractions, exponents and integers beyond 64 bits as
            // floating point: only the first kind can be an unsigned argument.
            if (value.is_number_integer()) {
                // A value built in code rather than parsed may hold a non-negative
                // integer as signed.
                if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)
                    return refused("invalid value: " + describe_value(value), kind);
                std::uint64_t n = value.is_number_unsigned() ? value.get<std::uint64_t>()
                                                             : static_cast<std::uint64_t>(value.get<std::int64_t>());
                // For u16, 65535 passes and 65536 is refused. The narrowing casts in
                // CommandArgs::u16 and u32 rely on this check.
                if (n <= max_of(kind)) return {true, n, {}};
                return refused("invalid value: " + describe_value(value), kind);
            }
            // 1.0 is refused here too: it is held as floating point although its value is whole.
            return refused("invalid type: " + describe_value(value), kind);
    }
    return refused("invalid type: " + describe_value(value), kind);
}

ArgReadResult read_command_arg(std::string_view command, const ArgSpec& spec, const nlohmann::json& payload) {
    // Tested before the object check, which would also catch bytes but report a missing key.
    if (payload.is_binary())
        return {false, {}, "command " + std::string(command) + " expected a value for key " + std::string(spec.key) +
                               " but the call carried a byte payload"};
    if (!payload.is_object())
        return {false, {}, "command " + std::string(command) + " missing required key " + std::string(spec.key)};
    auto it = payload.find(spec.key);
    if (it == payload.end())
        return {false, {}, "command " + std::string(command) + " missing required key " + std::string(spec.key)};
    // A member that is present but null gets this far and is refused as an invalid type, not as
    // missing.
    return convert_arg_value(spec.kind, *it);
}

std::string argument_error_text(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

// Opens like argument_error_text, with `state` in the key's place, though no payload member of
// that name is read.
std::string state_not_managed_text(std::string_view command) {
    return "invalid args `state` for command `" + std::string(command) +
           "`: the application state is not managed by the shell";
}

std::string command_not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

}  // namespace tov
