/*
 * Plays the tray watcher on a bus connection of its own, served by a separate thread with a
 * private main context. Registration calls arrive on that thread and store the item under the
 * mutex; the test's thread copies the item out and sends its own calls over the same connection.
 * The constructor returns only after the serving thread has finished its set-up, successful or
 * not, so started() has to be asked before the rest is used. Menu work goes in steps: the item's
 * "Menu" property gives a path, the layout read there gives ids, and a click is an event sent for
 * one id.
 */
#include "status_notifier_host.h"

#include <gio/gio.h>

#include <mutex>
#include <thread>

namespace tov::e2e {
namespace {

// The program answers on its main thread, which a loaded machine may keep busy.
constexpr int kCallTimeoutMs = 30000;

// GDBus checks incoming calls against this description before the handlers run, so on_call can
// unpack its argument without testing the type, and on_get sees no property but these three.
constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Takes over the error: the message is copied before the error is freed. A null error gives
// "unknown error".
std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

}  // namespace

// The mutex guards `item`, `owned` and `done_starting`. `connection` and `node` are written by the
// serving thread before it sets `done_starting`, and the constructor waits for that flag, so later
// readers use them without the lock.
struct StatusNotifierHost::Impl {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    std::thread thread;
    mutable std::mutex mutex;
    bool owned = false;
    bool done_starting = false;
    std::optional<std::pair<std::string, std::string>> item;

    // Runs on the serving thread. Only an item's registration is stored, and a later one replaces
    // it; a host's registration is simply answered.
    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            g_variant_get(parameters, "(&s)", &service);
            // Items give either their object path (on the sender's name) or a bus name.
            std::string name = sender;
            // For a call from ":1.7", the argument "/Item" gives (":1.7", "/Item"), while
            // "org.example.Item" gives ("org.example.Item", "/StatusNotifierItem").
            std::string path = service;
            if (!path.starts_with("/")) {
                name = service;
                path = "/StatusNotifierItem";
            }
            {
                std::lock_guard<std::mutex> lock(self->mutex);
                self->item = std::make_pair(name, path);
            }
        }
        // Answered after the item is stored, so once the program has its reply registered_item()
        // already gives the item. Null stands for an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                            GError**, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
        if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        GVariantBuilder items;
        // The type is given up front so that the list is still a valid "as" when no item has
        // registered.
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        std::lock_guard<std::mutex> lock(self->mutex);
        // Name and path are joined into one string, such as ":1.7/Item".
        if (self->item) g_variant_builder_add(&items, "s", (self->item->first + self->item->second).c_str());
        return g_variant_builder_end(&items);
    }

    void serve() {
        // Has to come before the object is registered: GDBus delivers calls to the context that is
        // the thread's default at that moment, and this is the one the loop below runs.
        g_main_context_push_thread_default(context);
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address) {
            // A connection made from the address is private to this host, not the process-wide
            // shared one. The message-bus flag makes it introduce itself to the bus and get a
            // unique name.
            connection = g_dbus_connection_new_for_address_sync(
                address,
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        g_clear_error(&error);
        if (connection) {
            node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
            static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
            // Exported before the name is requested, so a program that sees the name appear finds
            // the object already there.
            g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
            if (reply) {
                guint32 result = 0;
                g_variant_get(reply, "(u)", &result);
                g_variant_unref(reply);
                std::lock_guard<std::mutex> lock(mutex);
                // Any other answer, such as 3 when another process has the name, leaves `owned`
                // false.
                owned = result == 1;  // primary owner
            }
        }
        {
            // Reached on every path, also without a connection; otherwise the constructor would
            // wait for ever.
            std::lock_guard<std::mutex> lock(mutex);
            done_starting = true;
        }
        // Calls that came in since the object was registered have been waiting in the context and
        // are handled from here on.
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    }

    // The menu's object path, from the item's "Menu" property.
    std::optional<std::string> menu_path(std::string* error) const {
        std::optional<std::pair<std::string, std::string>> target;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Copied so that the lock is free during the call below, which may take up to 30 s.
            // on_call needs the same lock, and a program waiting for its registration to be
            // answered could not answer this question.
            target = item;
        }
        if (!target) {
            if (error) *error = "no item registered";
            return std::nullopt;
        }
        GError* gerror = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            connection, target->first.c_str(), target->second.c_str(), "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
            kCallTimeoutMs, nullptr, &gerror);
        if (!reply) {
            if (error) *error = take_error(gerror);
            return std::nullopt;
        }
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // Works for an object path as well as a plain string. The text belongs to `value`, so it
        // is copied before the release.
        std::string path = g_variant_get_string(value, nullptr);
        g_variant_unref(value);
        g_variant_unref(reply);
        return path;
    }
};

// The thread starts once Impl is complete, since serve() uses its members. The flag is then polled
// every 10 ms.
StatusNotifierHost::StatusNotifierHost() : impl_(std::make_unique<Impl>()) {
    impl_->thread = std::thread([this] { impl_->serve(); });
    while (true) {
        {
            std::lock_guard<std::mutex> lock(impl_->mutex);
            if (impl_->done_starting) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

StatusNotifierHost::~StatusNotifierHost() {
    g_main_loop_quit(impl_->loop);
    // The serving thread uses the loop, context and connection, so it must have ended before they
    // are released.
    impl_->thread.join();
    if (impl_->connection) g_object_unref(impl_->connection);
    if (impl_->node) g_dbus_node_info_unref(impl_->node);
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

// Settled before the constructor returns and not changed afterwards.
bool StatusNotifierHost::started() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->owned;
}

std::optional<std::pair<std::string, std::string>> StatusNotifierHost::registered_item() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->item;
}

// An empty list can mean a failed call or a menu with nothing visible; only `error` tells them
// apart.
std::vector<TrayMenuEntry> StatusNotifierHost::menu_entries(std::string* error) const {
    std::vector<TrayMenuEntry> entries;
    std::optional<std::string> path = impl_->menu_path(error);
    if (!path) return entries;
    // menu_path() succeeds only with an item registered, and nothing clears the item again, so
    // there is a value here.
    std::string name = registered_item()->first;
    GError* gerror = nullptr;
    const gchar* no_properties[] = {nullptr};
    // Asks from the root (0) down through all levels (-1); the empty name list asks for all
    // properties.
    GVariant* reply = g_dbus_connection_call_sync(
        impl_->connection, name.c_str(), path->c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii^as)", 0, -1, no_properties), G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
        nullptr, &gerror);
    if (!reply) {
        if (error) *error = take_error(gerror);
        return entries;
    }
    // The reply is (revision, layout) and the layout is (id, properties, children), hence child 1
    // and then child 2. Only the first level of children is read.
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        // Each child comes wrapped in a variant, which has to be opened before its fields can be
        // read.
        GVariant* boxed = g_variant_get_child_value(children, i);
        GVariant* child = g_variant_get_variant(boxed);
        TrayMenuEntry entry;
        GVariant* properties = nullptr;
        g_variant_get_child(child, 0, "i", &entry.id);
        properties = g_variant_get_child_value(child, 1);
        const gchar* label = nullptr;
        // The text is borrowed from `properties` and copied into the entry before that is
        // released. An entry without a label, as a separator may be, keeps an empty one.
        if (g_variant_lookup(properties, "label", "&s", &label)) entry.label = label;
        // Menus may leave out properties that have their default value, so a missing "visible"
        // counts as shown; the lookup leaves the variable alone when it finds nothing.
        gboolean visible = TRUE;
        g_variant_lookup(properties, "visible", "b", &visible);
        if (visible) entries.push_back(entry);
        g_variant_unref(properties);
        g_variant_unref(child);
        g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
}

// Reads the menu afresh for each click and takes the first entry with the label, so a second one
// with the same label is out of reach.
bool StatusNotifierHost::click_menu_entry(const std::string& label, std::string* error, bool wait_for_reply) const {
    std::vector<TrayMenuEntry> entries = menu_entries(error);
    for (const TrayMenuEntry& entry : entries) {
        if (entry.label != label) continue;
        std::optional<std::string> path = impl_->menu_path(error);
        if (!path) return false;
        const std::string name = registered_item()->first;
        // Carries the entry's id, the event name, an unused value and a zero timestamp. The new
        // variant is floating: the message or the call below takes it over, so it is not released
        // here.
        GVariant* parameters = g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u);
        GError* gerror = nullptr;
        if (!wait_for_reply) {
            GDBusMessage* message =
                g_dbus_message_new_method_call(name.c_str(), path->c_str(), "com.canonical.dbusmenu", "Event");
            g_dbus_message_set_body(message, parameters);
            g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
            // Sending only queues the message; the flush waits until it has been written out. True
            // therefore means sent, not handled.
            bool sent = g_dbus_connection_send_message(impl_->connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                                       nullptr, &gerror) &&
                        g_dbus_connection_flush_sync(impl_->connection, nullptr, &gerror);
            g_object_unref(message);
            if (!sent && error) *error = take_error(gerror);
            g_clear_error(&gerror);
            return sent;
        }
        GVariant* reply = g_dbus_connection_call_sync(impl_->connection, name.c_str(), path->c_str(),
                                                      "com.canonical.dbusmenu", "Event", parameters, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &gerror);
        if (!reply) {
            if (error) *error = take_error(gerror);
            return false;
        }
        g_variant_unref(reply);
        return true;
    }
    // Keeps the text of an earlier failure, such as a layout that could not be read. Callers
    // should pass in an empty string, as older text would stay too.
    if (error && error->empty()) *error = "no menu entry labelled " + label;
    return false;
}

// Puts three questions to the program: the menu path, then the path again and the layout inside
// menu_entries(). It must still be answering at this point; every failure gives an empty result.
std::optional<std::pair<std::string, int>> StatusNotifierHost::menu_entry_target(const std::string& label) const {
    std::optional<std::string> path = impl_->menu_path(nullptr);
    if (!path) return std::nullopt;
    for (const TrayMenuEntry& entry : menu_entries())
        if (entry.label == label) return std::make_pair(*path, entry.id);
    return std::nullopt;
}

// Asks the program nothing: the name comes from the stored item, the path and id from an earlier
// menu_entry_target(). The event can thus be sent while the program is busy.
bool StatusNotifierHost::send_menu_click(const std::pair<std::string, int>& target, std::string* error) const {
    std::optional<std::pair<std::string, std::string>> item = registered_item();
    if (!item) return false;
    GDBusMessage* message =
        g_dbus_message_new_method_call(item->first.c_str(), target.first.c_str(), "com.canonical.dbusmenu", "Event");
    g_dbus_message_set_body(message, g_variant_new("(isvu)", target.second, "clicked", g_variant_new_int32(0), 0u));
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    GError* gerror = nullptr;
    bool sent = g_dbus_connection_send_message(impl_->connection, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                               &gerror) &&
                g_dbus_connection_flush_sync(impl_->connection, nullptr, &gerror);
    g_object_unref(message);
    if (!sent && error) *error = take_error(gerror);
    g_clear_error(&gerror);
    return sent;
}

// Goes to the item's own path, not the menu's, and waits for the answer. True means the item
// replied, not that a window has already changed.
bool StatusNotifierHost::activate_item(std::string* error) const {
    std::optional<std::pair<std::string, std::string>> item = registered_item();
    if (!item) {
        if (error) *error = "no item registered";
        return false;
    }
    GError* gerror = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(impl_->connection, item->first.c_str(), item->second.c_str(),
                                                  "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &gerror);
    if (!reply) {
        if (error) *error = take_error(gerror);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace tov::e2e
