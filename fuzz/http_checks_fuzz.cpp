// The checks made on a request's head before its body is read: the HTTP library parses
// the bytes, these decide on what it hands over. The input is the method on the first
// line, then one "name:value" field a line, as the library delivers them (any bytes,
// duplicates and empty values included). Nothing may crash; a refusal is one of the
// endpoint's own, and a request that passes is a POST whose last Authorization field
// carries the token, with at most one Origin and one Host.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "mcp/mcp_http.h"

namespace {

const std::string kToken(64, 'f');
constexpr std::uint16_t kPort = 8765;

bool is_refusal(const tov::HttpAnswer& answer) {
    if (answer.content_type != "text/plain; charset=UTF-8") return false;
    return (answer.status == 403 && (answer.body == "forbidden origin" || answer.body == "forbidden host")) ||
           (answer.status == 401 && answer.body == "unauthorized") ||
           (answer.status == 405 && answer.body == "method not allowed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    tov::HttpRequest request;
    request.local_port = kPort;
    std::size_t eol = input.find('\n');
    request.method = std::string(input.substr(0, eol));
    while (eol != std::string_view::npos) {
        input.remove_prefix(eol + 1);
        eol = input.find('\n');
        std::string_view line = input.substr(0, eol);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) request.headers.emplace_back(std::string(line), "");
        else request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    }

    std::optional<tov::HttpAnswer> refusal = tov::check_http_request(request, kToken);
    if (refusal) {
        FUZZ_CHECK(is_refusal(*refusal));
        return 0;
    }
    FUZZ_CHECK(request.method == "POST");
    const std::string* authorization = nullptr;
    int origins = 0, hosts = 0;
    for (const auto& [name, value] : request.headers) {
        std::string lower = tov::ascii_lower(name);
        if (lower == "authorization") authorization = &value;
        if (lower == "origin") ++origins;
        if (lower == "host") ++hosts;
    }
    FUZZ_CHECK(authorization && authorization->size() == 7 + kToken.size());
    FUZZ_CHECK(tov::ascii_lower(authorization->substr(0, 7)) == "bearer " && authorization->substr(7) == kToken);
    FUZZ_CHECK(origins <= 1 && hosts <= 1);
    return 0;
}
