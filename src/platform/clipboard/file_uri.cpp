#include "platform/clipboard/file_uri.h"

#include <unistd.h>

#include <cctype>

#include "core/unicode_text.h"

namespace tov::platform {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_local_host(std::string_view host) {
    if (host.empty() || host == "localhost") return true;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return false;
    return host == name;
}

std::vector<std::string> uri_lines(std::string_view text) {
    // Some file managers end the list with a NUL, as a C string: the list ends there.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.front() != '#') out.emplace_back(line);
        start = end + 1;
    }
    return out;
}

// A path holding a line break is left out: a file list is kept one path a line.
void add_path(std::vector<std::string>& out, std::string_view uri, std::size_t* line_breaks_left_out) {
    auto p = file_uri_to_path(uri);
    if (!p) return;
    if (p->find_first_of("\r\n") != std::string::npos) {
        if (line_breaks_left_out) ++*line_breaks_left_out;
        return;
    }
    out.push_back(std::move(*p));
}

}  // namespace

std::optional<std::string> file_uri_to_path(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (uri.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || !is_local_host(rest.substr(0, slash))) return std::nullopt;
    rest = rest.substr(slash);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '%') {
            if (i + 2 >= rest.size()) return std::nullopt;
            int hi = hex_value(rest[i + 1]), lo = hex_value(rest[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            path.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '?' || c == '#') {
            break;
        } else {
            path.push_back(c);
        }
    }
    if (path.find('\0') != std::string::npos || !tov::is_valid_utf8(path)) return std::nullopt;
    return path;
}

std::string path_to_file_uri(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (char ch : path) {
        auto c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::vector<std::string> parse_uri_list(std::string_view text, std::size_t* line_breaks_left_out) {
    std::vector<std::string> out;
    for (auto& line : uri_lines(text)) add_path(out, line, line_breaks_left_out);
    return out;
}

std::vector<std::string> parse_gnome_copied_files(std::string_view text, std::size_t* line_breaks_left_out) {
    auto lines = uri_lines(text);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0 && (lines[i] == "copy" || lines[i] == "cut")) continue;
        add_path(out, lines[i], line_breaks_left_out);
    }
    return out;
}

std::string make_uri_list(const std::vector<std::string>& paths) {
    std::string out;
    for (auto& p : paths) {
        out += path_to_file_uri(p);
        out += "\r\n";
    }
    return out;
}

std::string make_gnome_copied_files(const std::vector<std::string>& paths) {
    std::string out = "copy";
    for (auto& p : paths) {
        out += '\n';
        out += path_to_file_uri(p);
    }
    return out;
}

}  // namespace tov::platform
