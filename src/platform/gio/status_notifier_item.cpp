/*
 * Puts a tray item on the session bus and answers the panel's reads and clicks.
 * start_status_notifier_item sets up the object, then the menu, then the bus name, so that what a
 * panel asks for is there once it hears of the item; on_name_acquired then registers it with the
 * watcher. Clicks come back through GDBus and dbusmenu callbacks that carry the bare item pointer,
 * which is why the destructor detaches them before it lets go of anything.
 */
#include "platform/gio/status_notifier_item.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>

namespace tov::platform {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/StatusNotifierItem/Menu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls and reads against this description before they reach on_call and
// on_get. A property added here needs a branch in on_get that returns exactly the type declared.
constexpr const char* kItemXml =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='WindowId' type='i' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconThemePath' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='OverlayIconName' type='s' access='read'/>"
    "<property name='AttentionIconName' type='s' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<property name='Menu' type='o' access='read'/>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/>"
    "<arg name='orientation' type='s' direction='in'/></method>"
    "<signal name='NewTitle'/><signal name='NewIcon'/><signal name='NewToolTip'/>"
    "<signal name='NewStatus'><arg name='status' type='s'/></signal>"
    "</interface></node>";

std::atomic<unsigned> g_item_serial{0};

// Pixels as the protocol wants them: ARGB, 32 bits a pixel, in network byte order.
GVariant* pixmap_variant(const std::optional<ports::TrayImage>& image) {
    // An absent image, a zero side or a buffer of the wrong length gives an empty array, which is
    // still a valid value of this type.
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (image && image->width > 0 && image->height > 0 &&
        image->rgba.size() == static_cast<std::size_t>(image->width) * image->height * 4) {
        std::vector<std::uint8_t> argb(image->rgba.size());
        // A pixel with red 10, green 20, blue 30 and alpha 255 goes out as 255, 10, 20, 30. Moving
        // single bytes keeps that order whatever the machine's byte order.
        for (std::size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
            argb[i] = image->rgba[i + 3];
            argb[i + 1] = image->rgba[i];
            argb[i + 2] = image->rgba[i + 1];
            argb[i + 3] = image->rgba[i + 2];
        }
        // The bytes are copied into the variant, so argb may go at the end of the block; the
        // builder takes over the variant's floating reference.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(image->width), static_cast<gint32>(image->height),
                              bytes);
    }
    return g_variant_builder_end(&list);
}

}  // namespace

// Must keep its address while it lives, since the callbacks get it as their user data. Zero ids
// and null pointers mean "not set up yet", which lets the destructor clean up an item whose start
// stopped halfway.
struct StatusNotifierItem {
    StatusNotifierItemSpec spec;
    std::function<void()> on_activate;
    std::function<void(const std::string&)> on_menu;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* info = nullptr;
    guint object_id = 0;
    guint name_id = 0;
    guint watch_id = 0;
    std::string bus_name;
    DbusmenuServer* menu_server = nullptr;
    DbusmenuMenuitem* menu_root = nullptr;
    // Entries with the caller's ids, in menu order. The pointers are borrowed: menu_root holds the
    // references.
    std::vector<std::pair<DbusmenuMenuitem*, std::string>> entries;

    void register_with_watcher() {
        // Sent without waiting for an answer. With no watcher running the call comes to nothing,
        // and on_watcher_appeared sends it again when one starts.
        g_dbus_connection_call(bus, kWatcherName, "/StatusNotifierWatcher", kWatcherName, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               nullptr, nullptr);
    }

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<StatusNotifierItem*>(data);
        // The reply goes out before the handler runs, so the panel does not wait for it.
        // ContextMenu, SecondaryActivate and Scroll get the same empty reply and do nothing more.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // A panel's primary click: the same as a left click on the tray icon.
        if (g_strcmp0(method, "Activate") == 0 && self->on_activate) self->on_activate();
    }

    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                            GError**, gpointer data) {
        auto* self = static_cast<StatusNotifierItem*>(data);
        const StatusNotifierItemSpec& s = self->spec;
        std::string_view p = property;
        if (p == "Category") return g_variant_new_string("ApplicationStatus");
        if (p == "Id") return g_variant_new_string(s.id.c_str());
        if (p == "Title") return g_variant_new_string(s.title.c_str());
        if (p == "Status") return g_variant_new_string("Active");
        if (p == "WindowId") return g_variant_new_int32(0);
        if (p == "IconName") return g_variant_new_string(s.icon_name.c_str());
        if (p == "IconThemePath") return g_variant_new_string(s.icon_theme_path.c_str());
        if (p == "IconPixmap") return pixmap_variant(s.image);
        if (p == "OverlayIconName" || p == "AttentionIconName") return g_variant_new_string("");
        // pixmap_variant(std::nullopt) supplies an empty pixel list of the type the tuple needs;
        // the tooltip carries the icon by name only.
        if (p == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", s.icon_name.c_str(), pixmap_variant(std::nullopt), s.title.c_str(),
                                 "");
        if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (p == "Menu") return g_variant_new_object_path(kMenuPath);
        return nullptr;
    }

    static void on_name_acquired(GDBusConnection*, const gchar*, gpointer data) {
        // With a watcher already up, this and on_watcher_appeared can both register the same bus
        // name.
        static_cast<StatusNotifierItem*>(data)->register_with_watcher();
    }

    // A panel that starts (or restarts) after us learns of the item again.
    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<StatusNotifierItem*>(data);
        if (self->name_id != 0) self->register_with_watcher();
    }

    static void on_entry_activated(DbusmenuMenuitem* entry, guint, gpointer data) {
        auto* self = static_cast<StatusNotifierItem*>(data);
        // dbusmenu passes the entry and not the caller's id, so the id is found by comparing
        // pointers.
        for (const auto& [widget, id] : self->entries) {
            if (widget != entry) continue;
            std::string chosen = id;  // the handler may end the item
            if (self->on_menu) self->on_menu(chosen);
            return;
        }
    }

    // The order matters. The watch, the name and the object go first, which ends the calls from
    // the bus; the entries' handlers are cut while menu_root still keeps the entries alive; the
    // references follow. The connection goes last, as unregistering the object needs it.
    ~StatusNotifierItem() {
        if (watch_id) g_bus_unwatch_name(watch_id);
        if (name_id) g_bus_unown_name(name_id);
        if (object_id) g_dbus_connection_unregister_object(bus, object_id);
        for (auto& entry : entries) g_signal_handlers_disconnect_by_data(entry.first, this);
        if (menu_server) g_object_unref(menu_server);
        if (menu_root) g_object_unref(menu_root);
        if (info) g_dbus_node_info_unref(info);
        if (bus) g_object_unref(bus);
    }
};

namespace {

// Callers see StatusNotifierItem only as an incomplete type, which unique_ptr's default deleter
// could not delete; this function is compiled where the type is complete.
void free_item(StatusNotifierItem* item) { delete item; }

}  // namespace

StatusNotifierItemPtr start_status_notifier_item(
    const StatusNotifierItemSpec& spec, std::function<void()> on_activate,
    std::function<void(const std::string& item_id)> on_menu) {
    // An early return below destroys the half-built item through free_item.
    StatusNotifierItemPtr item(new StatusNotifierItem, free_item);
    item->spec = spec;
    item->on_activate = std::move(on_activate);
    item->on_menu = std::move(on_menu);
    item->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!item->bus) return {nullptr, free_item};
    item->info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    static const GDBusInterfaceVTable vtable = {StatusNotifierItem::on_call, StatusNotifierItem::on_get, nullptr, {}};
    // The path is fixed and the session connection is shared by the whole process, so a second
    // item started while the first still lives gets id 0 here. End the old item before starting a
    // new one.
    item->object_id = g_dbus_connection_register_object(item->bus, kItemPath, item->info->interfaces[0], &vtable,
                                                        item.get(), nullptr, nullptr);
    if (item->object_id == 0) return {nullptr, free_item};

    // The menu, as the panel reads and clicks it.
    item->menu_root = dbusmenu_menuitem_new_with_id(0);
    // Id 0 belongs to the root, so the entries count from 1.
    int next_id = 1;
    for (const ports::TrayMenuItem& entry : spec.menu) {
        DbusmenuMenuitem* widget = dbusmenu_menuitem_new_with_id(next_id++);
        dbusmenu_menuitem_property_set(widget, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
        dbusmenu_menuitem_child_append(item->menu_root, widget);
        g_signal_connect(widget, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                         G_CALLBACK(StatusNotifierItem::on_entry_activated), item.get());
        item->entries.emplace_back(widget, entry.id);
        g_object_unref(widget);  // the root holds it
    }
    item->menu_server = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(item->menu_server, item->menu_root);

    // The serial gives a rebuilt item a name other than its predecessor's: in process 4242 the
    // first ends in -4242-1 and the second in -4242-2.
    item->bus_name = std::string("org.kde.StatusNotifierItem-")
                         .append(std::to_string(::getpid()))
                         .append("-")
                         .append(std::to_string(g_item_serial.fetch_add(1) + 1));
    // Asked for only now that the object and the menu can answer. The name arrives later through
    // the main loop, not within this call.
    item->name_id = g_bus_own_name_on_connection(item->bus, item->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                 StatusNotifierItem::on_name_acquired, nullptr, item.get(), nullptr);
    item->watch_id = g_bus_watch_name_on_connection(item->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                    StatusNotifierItem::on_watcher_appeared, nullptr, item.get(),
                                                    nullptr);
    return item;
}

// The event runs through dbusmenu, so the choice reaches on_entry_activated and on_menu just as a
// click does. When ids repeat, the first entry is taken. The handler may end the item, so return
// without reading it again.
bool activate_status_notifier_menu_item(StatusNotifierItem& item, std::string_view item_id) {
    for (const auto& [widget, id] : item.entries) {
        if (id != item_id) continue;
        dbusmenu_menuitem_handle_event(widget, DBUSMENU_MENUITEM_EVENT_ACTIVATED, nullptr, 0);
        return true;
    }
    return false;
}

}  // namespace tov::platform
