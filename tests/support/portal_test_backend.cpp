// Test helper: a portal back end for the real xdg-desktop-portal front end, serving
// org.freedesktop.impl.portal.GlobalShortcuts (which Debian 12's GNOME back end lacks)
// as org.freedesktop.impl.portal.desktop.tovtest. Prints "ready" once it owns its
// name, "session PATH" for each new session, "bound PATH ID TRIGGER" for each
// binding and "closed PATH" when a session closes. Lines on standard input:
// "activate" and "deactivate" emit the signal for the newest session's shortcut;
// "bind-as TEXT" makes later bindings answer TEXT as the desktop's trigger;
// "change-to TEXT" says the newest session's shortcut is now triggered by TEXT, as a
// desktop does after the user changed it in its settings (ShortcutsChanged);
// "mode create-only" makes it a desktop that takes the shortcuts only from
// CreateSession's options ("created-with PATH ID TRIGGER"), lists them in ListShortcuts
// and answers BindShortcuts with nothing bound ("settings-opened PATH", where such a
// desktop opens its settings); "mode bind-nothing" one that binds nothing;
// "mode normal" goes back.
//
// It serves org.freedesktop.impl.portal.RemoteDesktop too, for a portal folder that
// names it: "rd-session PATH" for each session, "rd-start PATH" when the dialog would
// show, "key CODE STATE" for each key sent. Lines: "start-answers granted|refused|held"
// sets how the dialog is answered (granted at first); "answer granted|refused" answers
// a held one.
#include <gio/gio.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// GDBus checks each call against this description before on_call runs, so the format strings given
// to g_variant_get there must agree with the argument types here. A changed signature has to be
// changed in both places.
constexpr const char* kXml =
    "<node>"
    "<interface name='org.freedesktop.impl.portal.GlobalShortcuts'>"
    "<method name='CreateSession'><arg type='o' name='handle' direction='in'/>"
    "<arg type='o' name='session_handle' direction='in'/><arg type='s' name='app_id' direction='in'/>"
    "<arg type='a{sv}' name='options' direction='in'/><arg type='u' name='response' direction='out'/>"
    "<arg type='a{sv}' name='results' direction='out'/></method>"
    "<method name='BindShortcuts'><arg type='o' name='handle' direction='in'/>"
    "<arg type='o' name='session_handle' direction='in'/><arg type='a(sa{sv})' name='shortcuts' direction='in'/>"
    "<arg type='s' name='parent_window' direction='in'/><arg type='a{sv}' name='options' direction='in'/>"
    "<arg type='u' name='response' direction='out'/><arg type='a{sv}' name='results' direction='out'/></method>"
    "<method name='ListShortcuts'><arg type='o' name='handle' direction='in'/>"
    "<arg type='o' name='session_handle' direction='in'/><arg type='u' name='response' direction='out'/>"
    "<arg type='a{sv}' name='results' direction='out'/></method>"
    "<signal name='Activated'><arg type='o' name='session_handle'/><arg type='s' name='shortcut_id'/>"
    "<arg type='t' name='timestamp'/><arg type='a{sv}' name='options'/></signal>"
    "<signal name='Deactivated'><arg type='o' name='session_handle'/><arg type='s' name='shortcut_id'/>"
    "<arg type='t' name='timestamp'/><arg type='a{sv}' name='options'/></signal>"
    "<signal name='ShortcutsChanged'><arg type='o' name='session_handle'/>"
    "<arg type='a(sa{sv})' name='shortcuts'/></signal>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

// Registered on the same object path as the shortcuts interface, with its own handler.
// NotifyKeyboardKeycode has no results, so its reply is empty, unlike the others, which answer a
// response number and a dictionary.
constexpr const char* kRemoteDesktopXml =
    "<node>"
    "<interface name='org.freedesktop.impl.portal.RemoteDesktop'>"
    "<method name='CreateSession'><arg type='o' name='handle' direction='in'/>"
    "<arg type='o' name='session_handle' direction='in'/><arg type='s' name='app_id' direction='in'/>"
    "<arg type='a{sv}' name='options' direction='in'/><arg type='u' name='response' direction='out'/>"
    "<arg type='a{sv}' name='results' direction='out'/></method>"
    "<method name='SelectDevices'><arg type='o' name='handle' direction='in'/>"
    "<arg type='o' name='session_handle' direction='in'/><arg type='s' name='app_id' direction='in'/>"
    "<arg type='a{sv}' name='options' direction='in'/><arg type='u' name='response' direction='out'/>"
    "<arg type='a{sv}' name='results' direction='out'/></method>"
    "<method name='Start'><arg type='o' name='handle' direction='in'/>"
    "<arg type='o' name='session_handle' direction='in'/><arg type='s' name='app_id' direction='in'/>"
    "<arg type='s' name='parent_window' direction='in'/><arg type='a{sv}' name='options' direction='in'/>"
    "<arg type='u' name='response' direction='out'/><arg type='a{sv}' name='results' direction='out'/></method>"
    "<method name='NotifyKeyboardKeycode'><arg type='o' name='session_handle' direction='in'/>"
    "<arg type='a{sv}' name='options' direction='in'/><arg type='i' name='keycode' direction='in'/>"
    "<arg type='u' name='state' direction='in'/></method>"
    "<property name='AvailableDeviceTypes' type='u' access='read'/>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

// The object that stands at each session's own path for as long as the session lives; both
// interfaces register it for their sessions.
constexpr const char* kSessionXml =
    "<node><interface name='org.freedesktop.impl.portal.Session'>"
    "<method name='Close'/><signal name='Closed'/><property name='version' type='u' access='read'/>"
    "</interface></node>";

// The state below is used without a lock: the D-Bus handlers and the line reader all run on the
// main loop's thread.
GDBusConnection* g_bus = nullptr;
GDBusNodeInfo* g_session_info = nullptr;
// Holds the sessions of both interfaces, so the "sessions" count covers both. The registration
// number is what takes the object off the bus again.
std::map<std::string, guint> g_sessions;  // path -> registration
// Set by the shortcuts' CreateSession only, so a RemoteDesktop session opened later does not draw
// the signals to itself.
std::string g_newest_session;
std::string g_newest_shortcut;
// While empty, the trigger the application prefers is the one answered.
std::string g_bind_as;
std::string g_start_answers = "granted";
// The Start call still waiting for its answer under "held", or null. Answering hands the
// invocation over to GLib, so the pointer must be replaced or cleared afterwards.
GDBusMethodInvocation* g_held_start = nullptr;
std::string g_mode = "normal";
std::map<std::string, std::string> g_created_triggers;  // session path -> trigger read at creation

// Flushed line by line, since standard output is fully buffered on a pipe and the test would
// otherwise wait for a line that is still in here.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The result is a floating reference, which the g_variant_new around it takes over; it needs no
// unref.
GVariant* empty_results() {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    return g_variant_builder_end(&b);
}

// A path that is not in the map is ignored without a word, so one session gives one "closed" line.
// The caller passes its own copy of the path, not the key, which the erase destroys.
void close_session(const std::string& path) {
    auto it = g_sessions.find(path);
    if (it == g_sessions.end()) return;
    g_dbus_connection_unregister_object(g_bus, it->second);
    g_sessions.erase(it);
    say("closed " + path);
}

void on_session_call(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* method, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer) {
    // Copied because the path belongs to the call, and the reply below gives the invocation away
    // before the path is used again.
    std::string p = path;
    if (std::string(method) == "Close") {
        // The reply goes out before the object is unregistered, so the caller gets its answer from
        // a session that still exists.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        close_session(p);
        return;
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

// The session interface declares the one property, version, so the name asked for need not be
// looked at.
GVariant* on_session_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                              gpointer) {
    return g_variant_new_uint32(1);
}

const GDBusInterfaceVTable kSessionVtable = {on_session_call, on_session_property, nullptr, {}};

// Every branch answers the invocation exactly once before it ends; a call left without an answer
// would keep the front end waiting until its timeout. Strings read with "&" are borrowed from the
// parameters, so those kept for later go into std::string globals.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer) {
    std::string m = method;
    if (m == "CreateSession") {
        const gchar* handle = nullptr;
        const gchar* session = nullptr;
        const gchar* app_id = nullptr;
        GVariant* options = nullptr;
        // "@a{sv}" hands out a reference of its own, unlike the borrowed strings, hence the unref
        // of options further down.
        g_variant_get(parameters, "(&o&o&s@a{sv})", &handle, &session, &app_id, &options);
        std::string created_trigger;
        if (g_mode == "create-only") {
            // Null when the key is missing or its value has another type. The session then gets an
            // empty trigger and no "created-with" line.
            GVariant* given = g_variant_lookup_value(options, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
            if (given) {
                GVariantIter given_iter;
                g_variant_iter_init(&given_iter, given);
                const gchar* given_id = nullptr;
                GVariant* given_properties = nullptr;
                while (g_variant_iter_next(&given_iter, "(&s@a{sv})", &given_id, &given_properties)) {
                    // Starts as empty text because the lookup leaves it alone when the key is
                    // missing. It points into given_properties, so it must be used before that is
                    // released.
                    const gchar* preferred = "";
                    g_variant_lookup(given_properties, "preferred_trigger", "&s", &preferred);
                    // With several shortcuts the last one wins, here and for the id below, so a
                    // later listing shows that one alone.
                    created_trigger = g_bind_as.empty() ? preferred : g_bind_as;
                    g_newest_shortcut = given_id;
                    say(std::string("created-with ") + session + " " + given_id + " " + preferred);
                    g_variant_unref(given_properties);
                }
                g_variant_unref(given);
            }
            // Stored even when no shortcut was given: its presence is what makes ListShortcuts
            // list an entry for this session.
            g_created_triggers[session] = created_trigger;
        }
        g_variant_unref(options);
        guint id = g_dbus_connection_register_object(g_bus, session, g_session_info->interfaces[0], &kSessionVtable,
                                                     nullptr, nullptr, nullptr);
        g_sessions[session] = id;
        g_newest_session = session;
        // On standard error, so that a test reading lines from standard output does not meet it.
        std::fprintf(stderr, "portal_test_backend: session for app %s\n", app_id);
        say(std::string("session ") + session + " app '" + app_id + "'");
        // A new session has no shortcuts of the application bound yet (the desktop that
        // reads them from the options says so only when they are listed).
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        if (g_mode != "create-only")
            g_variant_builder_add(&results, "{sv}", "shortcuts",
                                  g_variant_new_array(G_VARIANT_TYPE("(sa{sv})"), nullptr, 0));
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)));
    } else if (m == "BindShortcuts") {
        const gchar* handle = nullptr;
        const gchar* session = nullptr;
        GVariant* shortcuts = nullptr;
        g_variant_get(parameters, "(&o&o@a(sa{sv})&s@a{sv})", &handle, &session, &shortcuts, nullptr, nullptr);
        // Any mode but "normal" ends here. The response is still 0, success, with an empty list:
        // the application has to notice from the list, not from the response, that nothing was
        // bound.
        if (g_mode != "normal") {
            if (g_mode == "create-only") say(std::string("settings-opened ") + session);
            else say(std::string("bound-nothing ") + session);
            g_variant_unref(shortcuts);
            GVariantBuilder results;
            g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&results, "{sv}", "shortcuts",
                                  g_variant_new_array(G_VARIANT_TYPE("(sa{sv})"), nullptr, 0));
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)));
            return;
        }
        // Gathers the answer, one entry for each shortcut asked for, in the same order.
        GVariantBuilder bound;
        g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts);
        const gchar* id = nullptr;
        GVariant* properties = nullptr;
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
            // Both stay empty text when the application left the key out, so the answer always has
            // a description and a trigger.
            const gchar* preferred = "";
            const gchar* description = "";
            g_variant_lookup(properties, "preferred_trigger", "&s", &preferred);
            g_variant_lookup(properties, "description", "&s", &description);
            // The answer carries this trigger, while the "bound" line below carries the preferred
            // one. After "bind-as Ctrl+B", a shortcut that prefers CTRL+a is answered with Ctrl+B
            // and reported with CTRL+a, so a test can check both sides.
            const std::string trigger = g_bind_as.empty() ? preferred : g_bind_as;
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&out, "{sv}", "description", g_variant_new_string(description));
            g_variant_builder_add(&out, "{sv}", "trigger_description", g_variant_new_string(trigger.c_str()));
            g_variant_builder_add(&bound, "(s@a{sv})", id, g_variant_builder_end(&out));
            // Overwritten in each round, so the signals later name the last shortcut of the
            // request.
            g_newest_shortcut = id;
            say(std::string("bound ") + session + " " + id + " " + preferred);
            // Each round of the iterator gives a new reference to the properties; id and the texts
            // borrowed above are no longer needed by now.
            g_variant_unref(properties);
        }
        g_variant_unref(shortcuts);
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)));
    } else if (m == "ListShortcuts" && g_mode == "create-only") {
        // Only this mode lists anything; in the other modes the call falls to the last branch and
        // gets an empty dictionary.
        const gchar* handle = nullptr;
        const gchar* session = nullptr;
        g_variant_get(parameters, "(&o&o)", &handle, &session);
        GVariantBuilder listed;
        g_variant_builder_init(&listed, G_VARIANT_TYPE("a(sa{sv})"));
        // A session that was not created in this mode has no entry, and its list stays empty.
        auto it = g_created_triggers.find(session);
        if (it != g_created_triggers.end()) {
            GVariantBuilder out;
            g_variant_builder_init(&out, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&out, "{sv}", "trigger_description", g_variant_new_string(it->second.c_str()));
            // The trigger is the session's own, but the id is the newest one seen in any session.
            g_variant_builder_add(&listed, "(s@a{sv})", g_newest_shortcut.c_str(), g_variant_builder_end(&out));
        }
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&listed));
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)));
    } else {
        // Answers success with no results, which in the modes other than "create-only" is also the
        // reply to ListShortcuts.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@a{sv})", 0u, empty_results()));
    }
}

// version is the one property the interface declares, so the answer needs no name.
GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**, gpointer) {
    return g_variant_new_uint32(1);
}

const GDBusInterfaceVTable kVtable = {on_call, on_property, nullptr, {}};

// The same bit says which devices can be offered, in AvailableDeviceTypes, and which were granted,
// in the results of Start.
constexpr unsigned kKeyboard = 1;

// Granted gives response 0 with the keyboard as the device; refused gives response 1 and an empty
// dictionary. The invocation is used up by this and must not be answered again.
void answer_start(GDBusMethodInvocation* invocation, bool granted) {
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    if (granted) g_variant_builder_add(&results, "{sv}", "devices", g_variant_new_uint32(kKeyboard));
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(u@a{sv})", granted ? 0u : 1u, g_variant_builder_end(&results)));
}

void on_remote_desktop_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    const std::string m = method;
    if (m == "CreateSession") {
        const gchar* session = nullptr;
        // A null place skips that argument, so only the borrowed session path comes back and
        // nothing has to be released.
        g_variant_get(parameters, "(&o&o&s@a{sv})", nullptr, &session, nullptr, nullptr);
        g_sessions[session] = g_dbus_connection_register_object(g_bus, session, g_session_info->interfaces[0],
                                                                &kSessionVtable, nullptr, nullptr, nullptr);
        say(std::string("rd-session ") + session);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@a{sv})", 0u, empty_results()));
    } else if (m == "SelectDevices") {
        // The chosen devices are not recorded: a granted Start answers the keyboard whatever was
        // selected.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@a{sv})", 0u, empty_results()));
    } else if (m == "Start") {
        const gchar* session = nullptr;
        g_variant_get(parameters, "(&o&o&s&s@a{sv})", nullptr, &session, nullptr, nullptr, nullptr);
        // Said before any answer, so a test in "held" can wait for this line and then send "answer
        // granted" or "answer refused".
        say(std::string("rd-start ") + session);
        if (g_start_answers == "held") {
            // There is room for one held call; an earlier one is refused first, as it could no
            // longer be answered once its pointer is overwritten.
            if (g_held_start) answer_start(g_held_start, false);
            g_held_start = invocation;
        } else {
            // Any other text than "granted" or "held" refuses.
            answer_start(invocation, g_start_answers == "granted");
        }
    } else if (m == "NotifyKeyboardKeycode") {
        gint32 code = 0;
        guint32 state = 0;
        g_variant_get(parameters, "(&o@a{sv}iu)", nullptr, nullptr, &code, &state);
        // The raw values as they arrived: code 30 with state 1 gives "key 30 1".
        say("key " + std::to_string(code) + " " + std::to_string(state));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

GVariant* on_remote_desktop_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                     GError**, gpointer) {
    return g_variant_new_uint32(std::string(name) == "AvailableDeviceTypes" ? kKeyboard : 1u);
}

const GDBusInterfaceVTable kRemoteDesktopVtable = {on_remote_desktop_call, on_remote_desktop_property, nullptr, {}};

// Sends the signal for the newest session and shortcut to everyone on the bus, as no destination
// is given. The timestamp is the monotonic clock in milliseconds, 5000000 microseconds giving
// 5000; the cast makes it the 64-bit value that "t" reads from the variable arguments.
void emit(const char* member) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_dbus_connection_emit_signal(
        g_bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.impl.portal.GlobalShortcuts", member,
        g_variant_new("(ost@a{sv})", g_newest_session.c_str(), g_newest_shortcut.c_str(),
                      static_cast<guint64>(g_get_monotonic_time() / 1000), g_variant_builder_end(&options)),
        nullptr);
    // The signal leaves this process before the line is printed, so a test that has read the line
    // knows it was sent.
    g_dbus_connection_flush_sync(g_bus, nullptr, nullptr);
    say(std::string(member) + " " + g_newest_session);
}

// The signal carries the list with one entry, the newest shortcut, holding its new trigger text
// and no description. The trigger kept for ListShortcuts and the "bind-as" text stay as they were.
void emit_changed(const std::string& trigger) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "trigger_description", g_variant_new_string(trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(s@a{sv})", g_newest_shortcut.c_str(), g_variant_builder_end(&properties));
    g_dbus_connection_emit_signal(g_bus, nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.impl.portal.GlobalShortcuts", "ShortcutsChanged",
                                  g_variant_new("(o@a(sa{sv}))", g_newest_session.c_str(), g_variant_builder_end(&shortcuts)),
                                  nullptr);
    g_dbus_connection_flush_sync(g_bus, nullptr, nullptr);
    say("changed " + g_newest_session);
}

// Runs once for each line. At the end of the input, or on a read error, it stops the main loop and
// returns FALSE to remove the watch, so the helper ends when the test closes the pipe. A line that
// matches no command is passed over without an answer, and a test waiting for one would run into
// its timeout.
gboolean on_line(GIOChannel* channel, GIOCondition, gpointer loop) {
    gchar* raw = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return FALSE;
    }
    std::string line(raw, length);
    g_free(raw);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line == "activate") emit("Activated");
    else if (line == "deactivate") emit("Deactivated");
    else if (line.rfind("bind-as ", 0) == 0) {
        // The 8 characters of "bind-as " are cut off; with nothing after them the text is empty
        // and the preferred trigger counts again.
        g_bind_as = line.substr(8);
        say("ok");
    } else if (line.rfind("change-to ", 0) == 0) {
        emit_changed(line.substr(10));
    } else if (line.rfind("start-answers ", 0) == 0) {
        g_start_answers = line.substr(14);
        say("ok");
    } else if (line.rfind("answer ", 0) == 0) {
        // Anything but "granted" refuses. With no call held nothing is sent on the bus, yet
        // "answered" is still said.
        if (g_held_start) answer_start(g_held_start, line.substr(7) == "granted");
        g_held_start = nullptr;
        say("answered");
    } else if (line.rfind("mode ", 0) == 0) {
        // Taken without a check. It holds for later calls; sessions created before keep what was
        // stored for them.
        g_mode = line.substr(5);
        say("ok");
    } else if (line == "sessions") {
        say("sessions " + std::to_string(g_sessions.size()));
    }
    return TRUE;
}

}  // namespace

// The order matters: both interfaces are registered before the name is requested, so a caller that
// finds the name finds the objects too, and "ready" comes after the request was answered. Calls
// are handled once the main loop runs.
int main() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!g_bus) return 1;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
    g_session_info = g_dbus_node_info_new_for_xml(kSessionXml, nullptr);
    g_dbus_connection_register_object(g_bus, "/org/freedesktop/portal/desktop", info->interfaces[0], &kVtable, nullptr,
                                      nullptr, nullptr);
    GDBusNodeInfo* remote_desktop = g_dbus_node_info_new_for_xml(kRemoteDesktopXml, nullptr);
    g_dbus_connection_register_object(g_bus, "/org/freedesktop/portal/desktop", remote_desktop->interfaces[0],
                                      &kRemoteDesktopVtable, nullptr, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        g_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.impl.portal.desktop.tovtest", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!owned) return 1;
    g_variant_unref(owned);
    say("ready");
    GIOChannel* in = g_io_channel_unix_new(0);
    // G_IO_HUP is watched as well, so that a closed pipe with no data left still wakes on_line,
    // which then ends the loop.
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), on_line, loop);
    g_main_loop_run(loop);
    return 0;
}
