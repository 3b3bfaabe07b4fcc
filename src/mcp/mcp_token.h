// The access token that MCP clients present, and its comparison.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/run_parts.h"

namespace tov {

// Appends two lower-case hexadecimal digits per byte, in byte order.
void append_hex_bytes(std::string& out, std::span<const std::uint8_t> bytes);

// 64 lower-case hexadecimal characters from 32 bytes of the system's random source,
// or the empty text when no random bytes can be had (then no server may start: a
// token made any other way could be guessed). The run may name another source.
std::string generate_mcp_token(const McpRunParts& run);

// Compares two texts in time that does not depend on where they differ.
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace tov
