// The desktop services the program runs with, handed to the shell by whoever assembles
// the program; the shell only passes them on through the application handle.
#pragma once

namespace tov {

namespace ports {
struct Clipboard;
struct KeySender;
struct ForegroundApp;
struct HotKeys;
struct Autostart;
struct UrlOpener;
struct Tray;
}  // namespace ports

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
