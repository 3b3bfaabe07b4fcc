// The table of the program's own pages, generated at build time from the built ui/.
#pragma once

#include "context/embedded_page_files.h"

namespace tov {

EmbeddedPageFiles generated_page_files();

}  // namespace tov
