/*
 * Picks the parser by type, reading anything but the GNOME type as a URI list, and writes a notice
 * to stderr when names were left out. The caller's notes remember the last list reported, so
 * reading it again stays quiet.
 */
#include "platform/clipboard/copied_file_list.h"

#include <cstdio>

#include "platform/clipboard/clipboard_text.h"
#include "platform/clipboard/file_uri.h"

namespace tov::platform {

std::vector<std::string> copied_file_paths(std::string_view type, const std::string& bytes, FileListNotes& notes) {
    std::size_t left_out = 0;
    std::vector<std::string> paths =
        type == kGnomeFilesType ? parse_gnome_copied_files(bytes, &left_out) : parse_uri_list(bytes, &left_out);
    if (left_out > 0 && bytes != notes.reported_list) {
        notes.reported_list = bytes;
        std::fprintf(stderr, "tovarine: a copied file list names %zu file(s) whose name holds a line break; "
                             "they are left out of the history\n", left_out);
        std::fflush(stderr);
    }
    return paths;
}

}  // namespace tov::platform
