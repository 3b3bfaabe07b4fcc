/*
 * Turns clipboard file lists into local paths and back, with GLib doing the escaping. Both parsers
 * split the text with uri_lines and hand the lines to add_path, which keeps what file_uri_to_path
 * accepts; both writers use path_to_file_uri and drop a path that gives an empty string. An
 * unusable entry is skipped and the rest of the list goes on.
 */
#include "platform/clipboard/file_uri.h"

#include <glib.h>
#include <unistd.h>

#include "core/unicode_text.h"

namespace tov::platform {

namespace {

bool is_local_host(std::string_view host) {
    if (host.empty() || host == "localhost") return true;
    // One byte is held back from gethostname: a name that fills the space may come without a
    // terminator, and the zeroed last byte supplies it.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return false;
    return host == name;
}

std::vector<std::string> uri_lines(std::string_view text) {
    // Some file managers end the list with a NUL, as a C string: the list ends there.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> out;
    std::size_t start = 0;
    // "a\r\nb" gives "a" and "b". After a final line break the loop runs once more on an empty
    // line, which is dropped.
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
    // Only "file://" URIs (GLib would also take "file:/path"); a NUL would end GLib's
    // reading early and name another file.
    if (uri.size() < 7 || g_ascii_strncasecmp(uri.data(), "file://", 7) != 0) return std::nullopt;
    if (uri.find('\0') != std::string_view::npos) return std::nullopt;
    // GLib allocates both strings, so the path is copied out before they are freed; g_free accepts
    // the nulls of a failed conversion.
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(std::string(uri).c_str(), &host, nullptr);
    std::optional<std::string> out;
    if (path && is_local_host(host ? host : "") && tov::is_valid_utf8(path)) out = path;
    g_free(path);
    g_free(host);
    return out;
}

std::string path_to_file_uri(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return {};
    gchar* uri = g_filename_to_uri(std::string(path).c_str(), nullptr, nullptr);
    if (!uri) return {};
    std::string out = uri;
    g_free(uri);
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
        // uri_lines has already dropped blank and comment lines, so index 0 is the first real one.
        // A later "copy" reaches add_path and is dropped as no URI.
        if (i == 0 && (lines[i] == "copy" || lines[i] == "cut")) continue;
        add_path(out, lines[i], line_breaks_left_out);
    }
    return out;
}

std::string make_uri_list(const std::vector<std::string>& paths) {
    std::string out;
    for (auto& p : paths) {
        std::string uri = path_to_file_uri(p);
        if (uri.empty()) continue;
        out += uri;
        out += "\r\n";
    }
    return out;
}

std::string make_gnome_copied_files(const std::vector<std::string>& paths) {
    std::string out = "copy";
    for (auto& p : paths) {
        std::string uri = path_to_file_uri(p);
        if (uri.empty()) continue;
        // The break goes before each URI, so this text ends without one, unlike the CRLF list
        // above.
        out += '\n';
        out += uri;
    }
    return out;
}

}  // namespace tov::platform
