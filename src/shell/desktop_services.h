// The desktop services the program runs with, handed to the shell by whoever assembles
// the program; the shell only passes them on through the application handle.
#pragma once

namespace tov {

namespace platform {
struct Clipboard;
struct KeySender;
struct ForegroundApp;
struct HotKeys;
struct Autostart;
struct UrlOpener;
struct Tray;
}  // namespace platform

struct DesktopServices {
    platform::Clipboard* clipboard = nullptr;
    platform::KeySender* key_sender = nullptr;
    platform::ForegroundApp* foreground_app = nullptr;
    platform::HotKeys* hot_keys = nullptr;
    platform::Autostart* autostart = nullptr;
    platform::UrlOpener* url_opener = nullptr;
    platform::Tray* tray = nullptr;
};

}  // namespace tov
