// Puts the text the CLIPBOARD holds on PRIMARY too, for the terminals whose only paste
// key by default (Shift+Insert) reads PRIMARY. `X11PrimaryCopy()` connects on first
// use; PRIMARY is then served from a thread of its own until another application
// takes it (the user selects some text).
#pragma once

#include <mutex>

#include "platform/x11/x11_selection_reader.h"
#include "platform/x11/x11_selection_server.h"

namespace tov::platform {

class X11PrimaryCopy {
public:
    X11PrimaryCopy();
    // True when PRIMARY now offers what CLIPBOARD offers as text; false when the
    // clipboard holds no text (a picture) or PRIMARY was not granted. Any thread.
    bool copy_clipboard_text();

private:
    std::mutex mutex_;
    X11SelectionReader reader_;
    X11SelectionServer server_;
};

}  // namespace tov::platform
