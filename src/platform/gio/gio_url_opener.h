// The URL opener on GIO: default handlers from the desktop's MIME associations, and
// the file manager's org.freedesktop.FileManager1 interface for revealing files.
#pragma once

#include <memory>

#include "core/ports/url_opener.h"

namespace tov::platform {

std::unique_ptr<ports::UrlOpener> make_gio_url_opener();

}  // namespace tov::platform
