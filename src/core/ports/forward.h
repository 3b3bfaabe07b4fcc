// The desktop services' interfaces, named only: for the headers that hand pointers to
// them around without calling them.
#pragma once

namespace tov::ports {

struct Clipboard;
struct KeySender;
struct ForegroundApp;
struct HotKeys;
struct Autostart;
struct UrlOpener;
struct Tray;

}  // namespace tov::ports
