// File lists on the X11 clipboard travel as file:// URIs: "text/uri-list" (one URI a
// line, CRLF) and "x-special/gnome-copied-files" ("copy" or "cut", then one URI a line).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tov::platform {

// The local path of a file:// URI (no host, "localhost" or this machine's name),
// percent-decoded; nothing for other URIs, for one holding "#", a broken escape or an
// escaped "/", and for paths that are not UTF-8 text.
std::optional<std::string> file_uri_to_path(std::string_view uri);
// The file:// URI of an absolute path; empty for any other path (and one holding a
// NUL), which the lists below leave out.
std::string path_to_file_uri(std::string_view path);

// The local paths of a URI list, which ends at a NUL byte if it holds one; comment
// lines and other URIs are skipped. A path that
// holds a line break is left out too (a file list is kept one path a line, where it
// would read as other paths); `line_breaks_left_out`, when given, counts them.
std::vector<std::string> parse_uri_list(std::string_view text, std::size_t* line_breaks_left_out = nullptr);
std::vector<std::string> parse_gnome_copied_files(std::string_view text, std::size_t* line_breaks_left_out = nullptr);

std::string make_uri_list(const std::vector<std::string>& paths);
std::string make_gnome_copied_files(const std::vector<std::string>& paths);

}  // namespace tov::platform
