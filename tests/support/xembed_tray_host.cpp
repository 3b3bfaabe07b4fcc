// A small system tray for tests: an ordinary top-level window (so the window manager
// gives it the focus when it is clicked, as panels often get it) that owns the screen's
// tray selection and embeds every icon that asks to dock, side by side, 24 px square.
// Icons sit from 4 px in, 4 px apart. Prints "READY" once it owns the selection and
// "DOCKED <window>" for each docked icon; runs until it is killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <string>

namespace {

constexpr long kRequestDock = 0;
constexpr long kXembedEmbeddedNotify = 0;
constexpr int kIconSize = 24;
constexpr int kHostX = 900, kHostY = 40, kHostWidth = 200, kHostHeight = 32;

void send_embedded_notify(Display* display, Window icon, Window host) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = icon;
    event.xclient.message_type = XInternAtom(display, "_XEMBED", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = kXembedEmbeddedNotify;
    event.xclient.data.l[3] = static_cast<long>(host);
    event.xclient.data.l[4] = 0;  // XEmbed version
    XSendEvent(display, icon, False, NoEventMask, &event);
}

// An icon that went away between its request and our reply is no reason to stop.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xembed_tray_host: no display\n");
        return 1;
    }
    XSetErrorHandler(ignore_x_error);
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0x303030;
    attributes.event_mask = StructureNotifyMask | SubstructureNotifyMask;
    Window host = XCreateWindow(display, root, kHostX, kHostY, kHostWidth, kHostHeight, 0, CopyFromParent, InputOutput,
                                CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XStoreName(display, host, "tray host");
    XSizeHints hints{};
    hints.flags = PPosition | USPosition;
    hints.x = kHostX;
    hints.y = kHostY;
    XSetWMNormalHints(display, host, &hints);
    XMapWindow(display, host);

    const Atom selection = XInternAtom(display, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
    const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom orientation = XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False);
    long horizontal = 0;
    XChangeProperty(display, host, orientation, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&horizontal), 1);
    XSetSelectionOwner(display, selection, host, CurrentTime);
    if (XGetSelectionOwner(display, selection) != host) {
        std::fprintf(stderr, "xembed_tray_host: the tray selection is taken\n");
        return 1;
    }
    // Tell waiting icons that a tray is here.
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(display, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(host);
    XSendEvent(display, root, False, StructureNotifyMask, &manager);
    XFlush(display);
    std::printf("READY\n");
    std::fflush(stdout);

    int docked = 0;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.message_type != opcode ||
            event.xclient.data.l[1] != kRequestDock)
            continue;
        const Window icon = static_cast<Window>(event.xclient.data.l[2]);
        const int x = 4 + docked * (kIconSize + 4);
        const int y = (kHostHeight - kIconSize) / 2;
        XSelectInput(display, icon, StructureNotifyMask);
        XReparentWindow(display, icon, host, x, y);
        XResizeWindow(display, icon, kIconSize, kIconSize);
        send_embedded_notify(display, icon, host);
        XMapRaised(display, icon);
        XSync(display, False);
        ++docked;
        std::printf("DOCKED 0x%lx\n", icon);
        std::fflush(stdout);
    }
}
