/*
 * Opens a session-bus connection of its own and turns a portal's two-step answer, a reply and then
 * a later Response signal, into one blocking call. The bus record supplies the sender part and a
 * fresh token completes the path on which that signal is awaited. The signal handler and a timer
 * write to locals of the waiting call, which runs the main context until one of them has fired.
 * The version query needs no such wait, as its reply carries the value.
 */
#include "platform/portal/portal_bus.h"

#include <atomic>

namespace tov::platform {

std::optional<PortalBus> open_portal_bus(GMainContext* context) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!address) {
        g_clear_error(&error);
        return std::nullopt;
    }
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!connection) {
        g_clear_error(&error);
        return std::nullopt;
    }
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    PortalBus bus;
    bus.connection = connection;
    // The context is borrowed without taking a reference, while the connection's reference passes
    // to whoever receives the record.
    bus.context = context;
    // ":1.42" is "1_42" in request and session paths.
    std::string name = g_dbus_connection_get_unique_name(connection);
    if (!name.empty() && name[0] == ':') name.erase(0, 1);
    for (char& c : name)
        if (c == '.') c = '_';
    bus.sender_part = name;
    return bus;
}

std::string portal_token(const char* prefix) {
    // Atomic, so threads asking at once get different numbers; the first token for "tovarine_bind"
    // is "tovarine_bind1".
    static std::atomic<unsigned> serial{0};
    return std::string(prefix) + std::to_string(++serial);
}

namespace {

struct ResponseWait {
    bool done = false;
    PortalResponse response;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
    auto* wait = static_cast<ResponseWait*>(data);
    // A second Response would overwrite the results and leak their reference, and unpacking a
    // tuple of another type would be an error in GLib.
    if (wait->done || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
    guint32 code = 2;
    GVariant* results = nullptr;
    // The "@" hands out a new reference to the dictionary, which becomes the caller's to release.
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    wait->response.code = code;
    wait->response.results = results;
    wait->done = true;
}

gboolean on_wait_over(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

}  // namespace

PortalResponse call_with_response(const PortalBus& bus, const char* interface, const char* method, GVariant* args,
                                  const std::string& token, std::chrono::milliseconds wait) {
    // Arguments usually arrive floating and the call would consume them; sinking first keeps them
    // ours until the unref below.
    g_variant_ref_sink(args);
    ResponseWait response_wait;
    const std::string request_path = std::string(kPortalPath) + "/request/" + bus.sender_part + "/" + token;
    // Subscribed before the call, so a quick Response cannot be missed.
    guint subscription = g_dbus_connection_signal_subscribe(
        bus.connection, kPortalName, "org.freedesktop.portal.Request", "Response", request_path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, &response_wait, nullptr);
    GError* error = nullptr;
    // This blocks without running the context, so an early Response stays queued for the loop
    // below. The limit applies here and again to the loop: 60 seconds can become nearly 120.
    GVariant* reply = g_dbus_connection_call_sync(bus.connection, kPortalName, kPortalPath, interface, method, args,
                                                  G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                  static_cast<int>(wait.count()), nullptr, &error);
    g_variant_unref(args);
    if (!reply) {
        g_dbus_connection_signal_unsubscribe(bus.connection, subscription);
        PortalResponse failed;
        failed.error = error ? error->message : "no answer";
        g_clear_error(&error);
        return failed;
    }
    g_variant_unref(reply);
    bool over = false;
    // The loop's iteration blocks until something is dispatched, so without this timer a silent
    // desktop would hold it forever.
    GSource* timer = g_timeout_source_new(static_cast<guint>(wait.count()));
    g_source_set_callback(timer, on_wait_over, &over, nullptr);
    g_source_attach(timer, bus.context);
    while (!response_wait.done && !over) g_main_context_iteration(bus.context, TRUE);
    // Timer and subscription point at locals, so both must end before the return.
    g_source_destroy(timer);
    g_source_unref(timer);
    g_dbus_connection_signal_unsubscribe(bus.connection, subscription);
    // On a timeout the code keeps its default of 2 and the results stay null.
    if (!response_wait.done) response_wait.response.error = "the desktop did not answer in time";
    return response_wait.response;
}

std::optional<unsigned> portal_interface_version(GDBusConnection* connection, const char* interface,
                                                 std::chrono::milliseconds wait, GError** error) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(wait.count()), nullptr, error);
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<unsigned> out;
    // A value of another type also gives nothing, but leaves the error unset.
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) out = g_variant_get_uint32(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
}

}  // namespace tov::platform
