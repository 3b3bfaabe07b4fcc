/*
 * Takes the panel's part on the session bus: a watcher object claims the StatusNotifier name,
 * notes which item registers, and then asks that item for properties or calls its methods. The
 * watcher must own the name before the tray is built, and registration arrives only while the main
 * loop runs. Calls to the item block until it answers, and it answers from the test thread's loop.
 * So they go out from a second thread while the test thread keeps the loop running and watches an
 * atomic for the end.
 */
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "integration/services/wait_for.h"
#include "platform/gtk/gtk_tray.h"
#include "support/outcome_text.h"

namespace tov::platform {
namespace {

using tov::testing::wait_for;

// GDBus checks incoming calls against this description before it passes them on, so on_call can
// rely on a single string argument. The properties named here are the ones on_get_property has to
// answer.
constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

// A status-notifier watcher with a host, as a panel runs it on the session bus; it
// records the items that register.
struct StatusNotifierWatcher {
    StatusNotifierWatcher() {
        // g_bus_get_sync gives the connection shared by the whole process, so the destructor's
        // unref drops one reference and need not close it.
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, on_get_property, nullptr, {}};
        // The object is exported before the name is requested, so a client that sees the name
        // appear finds the object behind it. It holds a pointer to this watcher, which must stay
        // in place until the destructor unregisters it.
        object_id = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                                      this, nullptr, nullptr);
        // Flag 4 is D-Bus's do-not-queue flag: if another program owns the name, the bus refuses
        // at once instead of putting this one in line. An answer of 1 means the name is now owned
        // here; request_result stays 0 when the call itself fails.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            g_variant_get(reply, "(u)", &request_result);
            g_variant_unref(reply);
        }
    }
    // Gives the name back because the shared connection may outlive the watcher. If it still held
    // the name, the next test's RequestName would answer 4, already owner, and its check for 1
    // would fail.
    ~StatusNotifierWatcher() {
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "ReleaseName",
                                                      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        g_dbus_connection_unregister_object(bus, object_id);
        g_dbus_node_info_unref(info);
        g_object_unref(bus);
    }

    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StatusNotifierWatcher*>(data);
        if (std::string(method) == "RegisterStatusNotifierItem") {
            const gchar* item = nullptr;
            // "&s" lends a pointer into the parameters; the assignments below copy the text before
            // they go.
            g_variant_get(parameters, "(&s)", &item);
            // The sender is the item's unique bus name, which later calls are addressed to.
            self->item_sender = sender;
            // An item may register with an object path or with a bus name. "/some/item" is kept as
            // the path, while a name without the leading slash means the standard path
            // "/StatusNotifierItem".
            self->item_path = item && item[0] == '/' ? item : "/StatusNotifierItem";
        }
        // Answers the other methods too, as a caller left without a reply would wait until its
        // call times out.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* property, GError**, gpointer) {
        std::string name = property;
        if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (name == "ProtocolVersion") return g_variant_new_int32(0);
        // What is left is the list of registered items, answered as an empty list of strings.
        return g_variant_new_strv(nullptr, 0);
    }

    // A string property of the registered item.
    std::string item_property(const char* name) {
        // Blocks for up to 5 seconds. On the thread that runs the main loop the item could not
        // answer meanwhile, so the call would time out.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, item_sender.c_str(), item_path.c_str(), "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
            5000, nullptr, nullptr);
        if (!reply) return "<no answer>";
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        // The type is checked first, as g_variant_get_string accepts only string-like values. The
        // marker texts make a failed comparison say whether the answer or the type was wrong.
        std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr)
                                                                                : "<not a text>";
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }

    // Calls a method of the registered item (interface and object as the item gives them).
    bool call(const char* object, const char* interface, const char* method, GVariant* parameters) {
        // The call consumes the floating reference of a freshly made GVariant, so callers pass
        // g_variant_new(...) directly and free nothing. An error reply and a timeout both give
        // false.
        GVariant* reply = g_dbus_connection_call_sync(bus, item_sender.c_str(), object, interface, method, parameters,
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return false;
        g_variant_unref(reply);
        return true;
    }

    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* info = nullptr;
    guint object_id = 0;
    guint request_result = 0;
    // Empty until an item registers, which is what the tests wait for.
    std::string item_sender;
    std::string item_path;
};

TEST(GtkTray, RegistersAsStatusNotifierItemWhereAHostRuns) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    StatusNotifierWatcher watcher;
    ASSERT_EQ(watcher.request_result, 1u) << "could not own the watcher name";

    StateFileWriter writer;
    auto tray = make_gtk_tray(writer);
    ports::TrayIconSpec spec;
    spec.tooltip = "Tovarine";
    // Four bytes per pixel: 16 * 16 * 4 = 1024 bytes, all 0xff, so opaque white.
    spec.image = ports::TrayImage{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0xff)};
    spec.menu = {{"show", "Show"}, {"settings", "Settings"}, {"quit", "Quit"}};
    std::vector<std::string> chosen;
    ASSERT_EQ(error_of(tray->build(
                  spec, [&](const std::string& id) { chosen.push_back(id); }, nullptr)),
              std::nullopt);

    ASSERT_TRUE(wait_for([&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return !watcher.item_sender.empty();
    })) << "the indicator never registered with the watcher";

    // The panel reads the icon by name from the item's theme path.
    // The item answers on this thread's main loop, so the questions go from another.
    std::string title, icon_name, theme_path;
    // Only the flag needs to be atomic: the strings are written by the reader thread and read
    // after join().
    std::atomic<bool> answered{false};
    std::thread reader([&] {
        title = watcher.item_property("Title");
        icon_name = watcher.item_property("IconName");
        theme_path = watcher.item_property("IconThemePath");
        answered = true;
    });
    // EXPECT and not ASSERT: an early return would destroy a thread that is not joined, which ends
    // the whole program.
    EXPECT_TRUE(wait_for([&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return answered.load();
    }));
    reader.join();
    EXPECT_EQ(title, "Tovarine");
    EXPECT_FALSE(icon_name.empty());
    // The theme path is a folder and the icon name has no extension, so the file is put together
    // from both.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(theme_path) / (icon_name + ".png")))
        << theme_path << " " << icon_name;

    // Chooses by id inside the process, without the bus, in an order that differs from the menu's.
    for (const char* id : {"quit", "show"}) EXPECT_TRUE(tray->activate_menu_item(id));
    EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "show"}));

    tray.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// A panel's left click arrives as Activate and is reported as the icon's left click
// (released), exactly as the XEmbed icon reports it; the menu is clicked over dbusmenu.
TEST(GtkTray, ActivateIsTheIconsLeftClickAndTheMenuAnswersOverDbusmenu) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    StatusNotifierWatcher watcher;
    ASSERT_EQ(watcher.request_result, 1u) << "could not own the watcher name";
    StateFileWriter writer;
    auto tray = make_gtk_tray(writer);
    ports::TrayIconSpec spec;
    spec.tooltip = "Tovarine";
    spec.menu = {{"show", "Show"}, {"settings", "Settings"}, {"quit", "Quit"}};
    std::vector<std::string> chosen;
    std::vector<ports::TrayIconEvent> clicks;
    ASSERT_EQ(error_of(tray->build(
                  spec, [&](const std::string& id) { chosen.push_back(id); },
                  [&](const ports::TrayIconEvent& e) { clicks.push_back(e); })),
              std::nullopt);
    // Runs the main loop's pending work before each look at the condition, since the condition
    // changes through callbacks on that loop.
    auto pump_until = [](const std::function<bool()>& done) {
        return wait_for([&] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            return done();
        });
    };
    ASSERT_TRUE(pump_until([&] { return !watcher.item_sender.empty(); }));

    std::string menu_path, item_is_menu;
    std::atomic<int> calls_done{0};
    std::thread panel([&] {
        watcher.call(watcher.item_path.c_str(), "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 4, 5));
        ++calls_done;
        // Asked for directly because Menu is an object path and not a plain string: item_property
        // would give "<not a text>" for it.
        GVariant* reply = g_dbus_connection_call_sync(
            watcher.bus, watcher.item_sender.c_str(), watcher.item_path.c_str(), "org.freedesktop.DBus.Properties",
            "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            GVariant* value = nullptr;
            g_variant_get(reply, "(v)", &value);
            menu_path = g_variant_get_string(value, nullptr);
            g_variant_unref(value);
            g_variant_unref(reply);
        }
        // Entry 3 is "Quit" (ids follow the order shown).
        if (!menu_path.empty())
            watcher.call(menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", 3, "clicked", g_variant_new_int32(0), 0u));
        // Counted even when no menu path came back, so the count says that the thread is through,
        // not that its calls succeeded.
        ++calls_done;
    });
    // Waits for the choice as well as the calls, as the handler may run after the event call was
    // answered. A failure must not return before join().
    EXPECT_TRUE(pump_until([&] { return calls_done.load() == 2 && !chosen.empty(); }));
    panel.join();
    // One Activate gives one event, the release; there is no press before it as with the docked
    // icon.
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].kind, ports::TrayEventKind::click);
    EXPECT_EQ(clicks[0].button, ports::TrayButton::left);
    EXPECT_EQ(clicks[0].button_state, ports::TrayButtonState::up);
    EXPECT_FALSE(menu_path.empty());
    EXPECT_EQ(chosen, std::vector<std::string>{"quit"});

    tray.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace
}  // namespace tov::platform
