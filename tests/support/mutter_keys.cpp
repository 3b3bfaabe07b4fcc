// Test helper: a keyboard for the headless GNOME compositor through its own remote
// desktop D-Bus interface. Lines on standard input: "key CODE 1|0" (evdev key code,
// pressed or released) or "tap CODE..." (press and release each, in order). Prints
// "ready" once the session runs and "ok" after each line.
#include <gio/gio.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Returns the reply, which the caller must unref, or null once the error is printed. A call that
// gets no answer fails after 5 seconds.
GVariant* call(GDBusConnection* bus, const char* path, const char* iface, const char* method, GVariant* args) {
    GError* error = nullptr;
    GVariant* out = g_dbus_connection_call_sync(bus, "org.gnome.Mutter.RemoteDesktop", path, iface, method, args,
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!out) {
        std::fprintf(stderr, "mutter_keys: %s: %s\n", method, error->message);
        g_error_free(error);
    }
    return out;
}

bool key(GDBusConnection* bus, const std::string& session, unsigned code, bool down) {
    GVariant* r = call(bus, session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeycode",
                       g_variant_new("(ub)", code, down));
    if (r) g_variant_unref(r);
    return r != nullptr;
}

}  // namespace

int main() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return 1;
    GVariant* created = nullptr;
    // The compositor may still be starting: up to 100 tries with 0.1 s between them, so about 10 s
    // when each one fails at once.
    for (int i = 0; i < 100 && !created; ++i) {
        created = call(bus, "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", "CreateSession",
                       nullptr);
        if (!created) g_usleep(100000);
    }
    if (!created) return 1;
    const gchar* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    // "&o" only borrows the path from the reply, so it is copied before the reply is released.
    std::string session = path;
    g_variant_unref(created);
    GVariant* started = call(bus, session.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr);
    if (!started) return 1;
    g_variant_unref(started);
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        // A line with another word sends no key and is still answered "ok".
        bool ok = true;
        if (word == "key") {
            unsigned code = 0, down = 0;
            in >> code >> down;
            ok = key(bus, session, code, down != 0);
        } else if (word == "tap") {
            std::vector<unsigned> codes;
            for (unsigned c; in >> c;) codes.push_back(c);
            // All keys go down in order and come up in reverse, as a chord: "tap 29 46" sends 29
            // down, 46 down, 46 up, 29 up. key() stands before "&& ok" so that one failed call
            // does not skip the rest, which would leave keys held down.
            for (unsigned c : codes) ok = key(bus, session, c, true) && ok;
            for (auto it = codes.rbegin(); it != codes.rend(); ++it) ok = key(bus, session, *it, false) && ok;
        }
        std::printf(ok ? "ok\n" : "failed\n");
        std::fflush(stdout);
    }
    return 0;
}
