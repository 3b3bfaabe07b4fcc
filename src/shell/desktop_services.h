// The desktop services the program runs with, handed to the shell by whoever assembles
// the program; the shell only passes them on through the application handle.
#pragma once

#include "core/ports/forward.h"

namespace tov {

struct DesktopServices {
    ports::Clipboard* clipboard = nullptr;
    ports::KeySender* key_sender = nullptr;
    ports::ForegroundApp* foreground_app = nullptr;
    ports::HotKeys* hot_keys = nullptr;
    ports::Autostart* autostart = nullptr;
    ports::UrlOpener* url_opener = nullptr;
    ports::Tray* tray = nullptr;
};

}  // namespace tov
