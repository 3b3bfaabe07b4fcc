/*
 * Makes access tokens from random bytes written as hexadecimal, and compares texts without leaving
 * early. A token's bytes come from the run's own source if it names one, otherwise from getrandom
 * with /dev/urandom as the second try.
 */
#include "mcp/mcp_token.h"

#include <array>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace tov {
namespace {

bool fill_from_getrandom(std::span<std::uint8_t> out) {
    std::size_t done = 0;
    // getrandom may hand out fewer bytes than asked, so the loop goes on from done until the span
    // is full.
    while (done < out.size()) {
        ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            // A signal interrupted the call before it gave any bytes, so it is simply repeated.
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool fill_from_urandom(std::span<std::uint8_t> out) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // End of file or a read error leaves the loop early; a partly filled span counts as failure.
    return done == out.size();
}

bool system_random_bytes(std::span<std::uint8_t> out) { return fill_from_getrandom(out) || fill_from_urandom(out); }

}  // namespace

void append_hex_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
    static const char hex[] = "0123456789abcdef";
    for (std::uint8_t b : bytes) {
        // The high half comes first: 0xAF becomes "af".
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
    }
}

std::string generate_mcp_token(const McpRunParts& run) {
    std::array<std::uint8_t, 32> bytes{};
    RandomSource source = run.random_source.load();
    if (!(source ? source : system_random_bytes)(bytes)) return {};
    std::string token;
    token.reserve(64);
    append_hex_bytes(token, bytes);
    return token;
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    // Every byte of the longer text is looked at, whatever the contents.
    std::size_t n = a.size() > b.size() ? a.size() : b.size();
    // Differing lengths start diff at 1, because the zero padding below would otherwise make "a"
    // equal to "a" followed by a zero byte.
    volatile unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff = static_cast<unsigned char>(diff | (x ^ y));
    }
    return diff == 0;
}

}  // namespace tov
