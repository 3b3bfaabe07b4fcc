// The local paths of a copied file list, in either file-list type, shared by the X11 and
// the Wayland clipboards. A file whose name holds a line break is left out (the history
// keeps a list one path a line) and said once per list, not at every read of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tov::platform {

struct FileListNotes {
    std::string reported_list;  // the last list that was said to leave names out
};

// `type` is "text/uri-list" or "x-special/gnome-copied-files".
std::vector<std::string> copied_file_paths(std::string_view type, const std::string& bytes, FileListNotes& notes);

}  // namespace tov::platform
