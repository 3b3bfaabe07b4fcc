/*
 * Shows the tray icon in one of two ways, chosen anew at each build: as a StatusNotifierItem when
 * a watcher is on the session bus, else as a GtkStatusIcon for the older XEmbed tray. Both report
 * to the same handlers, on_menu_ and on_icon_. A notifier item's menu is drawn by the panel from
 * the spec, while the status icon pops up the GTK menu made here. Rebuilding is allowed at any
 * time, since build first clears what the last one left.
 */
#include "platform/gtk/gtk_tray.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/app_paths.h"
#include "core/state_file.h"
#include "platform/gio/status_notifier_item.h"

namespace tov::platform {

namespace {

// True when a status-notifier watcher runs on the session bus; its presence means a
// panel shows StatusNotifierItems.
bool status_notifier_host_present() {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    // The question goes to the bus itself and not to the watcher, so asking does not start one.
    // The wait ends after 2000 ms, and a failed call counts as no watcher.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// True when an XEmbed system tray (a panel's notification area) runs on this screen.
bool xembed_tray_present() {
    // An XEmbed tray announces itself by owning a selection named after its screen,
    // _NET_SYSTEM_TRAY_S0 for screen 0. A display other than X11 has no selection to ask about.
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = gdk_x11_display_get_xdisplay(display);
    std::string name = std::string("_NET_SYSTEM_TRAY_S").append(std::to_string(DefaultScreen(x)));
    return XGetSelectionOwner(x, XInternAtom(x, name.c_str(), False)) != None;
}

// Said once per process, however often the icon is built.
void report_missing_tray_once() {
    static bool said = false;
    if (said) return;
    said = true;
    std::fputs("tovarine: no system tray is running, so there is no tray icon; the history window opens with the "
               "global shortcut\n",
               stderr);
    std::fflush(stderr);
}

GdkPixbuf* pixbuf_of(const ports::TrayImage& image) {
    // A 32 by 32 image must bring exactly 4096 bytes. The rows are read at width times 4 bytes
    // each, so a shorter buffer would be read past its end.
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return nullptr;
    // g_bytes_new copies the pixels and the pixbuf keeps its own reference, so the image may go
    // after this call. The caller owns the pixbuf.
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                  static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

// GDK numbers the buttons 1 left, 2 middle, 3 right; any other number, such as a side button, also
// counts as left.
ports::TrayButton button_of(guint button) {
    if (button == 3) return ports::TrayButton::right;
    if (button == 2) return ports::TrayButton::middle;
    return ports::TrayButton::left;
}

// Owns the menu, the records of its entries and the icon. At most one of notifier_item_ and
// status_icon_ is set.
class GtkTray final : public ports::Tray {
public:
    explicit GtkTray(StateFileWriter& writer) : writer_(writer) {}
    ~GtkTray() override { clear(); }

    Outcome build(const ports::TrayIconSpec& spec, ports::TrayMenuHandler on_menu,
                  ports::TrayIconHandler on_icon) override {
        // The old notifier item has to be gone before a new one starts, because both would be
        // registered under the same object path.
        clear();
        on_menu_ = std::move(on_menu);
        on_icon_ = std::move(on_icon);

        menu_ = gtk_menu_new();
        if (!menu_) return Outcome::failure("Failed to create the tray menu");
        // A new menu has only a floating reference; sinking it gives the tray one of its own,
        // which clear gives back.
        g_object_ref_sink(menu_);
        for (const ports::TrayMenuItem& item : spec.menu) {
            GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
            if (!widget) return Outcome::failure("Failed to create the tray menu item " + item.id);
            // Each record is allocated by itself, so the address given to the signal stays good
            // when items_ grows.
            auto entry = std::make_unique<Item>(Item{this, item.id, widget});
            g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), entry.get());
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
            items_.push_back(std::move(entry));
        }
        gtk_widget_show_all(menu_);

        GdkPixbuf* pixbuf = spec.image ? pixbuf_of(*spec.image) : nullptr;
        Outcome built;
        if (status_notifier_host_present()) {
            built = build_notifier_item(spec, pixbuf);
        } else {
            if (!xembed_tray_present()) report_missing_tray_once();
            // The icon still goes up: a tray that starts later takes it in.
            built = build_status_icon(spec, pixbuf);
        }
        if (pixbuf) g_object_unref(pixbuf);
        // A failed icon takes the menu and its records down too, so activate_menu_item finds
        // nothing afterwards.
        if (built.failed()) clear();
        return built;
    }

    // Sends the choice through the icon in use, so that it takes the path of a real click:
    // dbusmenu for the notifier item, GTK's activate signal otherwise. The handler may rebuild the
    // tray and empty items_, which is why the loop returns at once.
    bool activate_menu_item(std::string_view item_id) override {
        if (notifier_item_) return activate_status_notifier_menu_item(*notifier_item_, item_id);
        for (auto& item : items_) {
            if (item->id == item_id) {
                gtk_menu_item_activate(GTK_MENU_ITEM(item->widget));
                return true;
            }
        }
        return false;
    }

private:
    // Signal data of one GTK menu entry. It has to outlive the widget's handler, so clear destroys
    // the menu before it empties items_.
    struct Item {
        GtkTray* tray;
        std::string id;
        GtkWidget* widget;
    };

    Outcome build_notifier_item(const ports::TrayIconSpec& spec, GdkPixbuf* pixbuf) {
        StatusNotifierItemSpec item;
        item.id = kAppIdentifier;
        item.title = spec.tooltip;
        item.image = spec.image;
        item.menu = spec.menu;
        // Most panels read the icon by name: the image also goes into a private folder
        // that serves as the item's theme path.
        if (pixbuf) {
            const char* runtime = g_get_user_runtime_dir();
            std::filesystem::path folder = std::filesystem::path(runtime ? runtime : g_get_tmp_dir()) / kAppIdentifier;
            // A fresh name for each image, since a panel may keep what it loaded under an earlier
            // one: the third build with an image writes tovarine-tray-3.png.
            std::string icon_name = "tovarine-tray-" + std::to_string(++icon_serial_);
            gchar* png = nullptr;
            gsize png_size = 0;
            GError* gerror = nullptr;
            // The file is an extra. If encoding or writing fails, the name and theme path stay
            // empty, the build goes on, and the panel still gets the pixels in item.image.
            if (gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &gerror, nullptr)) {
                std::filesystem::path file = folder / (icon_name + ".png");
                if (write_state_file(writer_, file, std::string_view(png, png_size)).ok()) {
                    item.icon_name = icon_name;
                    item.icon_theme_path = folder.string();
                }
                g_free(png);
            } else {
                g_clear_error(&gerror);
            }
        }
        // The panel's primary click is the icon's left click: released, left button.
        notifier_item_ = start_status_notifier_item(
            item,
            [this] {
                // This callback and the next hold a bare this; the tray's destructor ends the
                // notifier item through clear before the members go.
                ports::TrayIconEvent click;
                click.kind = ports::TrayEventKind::click;
                click.button = ports::TrayButton::left;
                click.button_state = ports::TrayButtonState::up;
                report(click);
            },
            [this](const std::string& id) {
                if (on_menu_) on_menu_(id);
            });
        if (!notifier_item_) return Outcome::failure("Failed to create the tray icon");
        return Outcome::success();
    }

    Outcome build_status_icon(const ports::TrayIconSpec& spec, GdkPixbuf* pixbuf) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        status_icon_ = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
        if (!status_icon_) return Outcome::failure("Failed to create the tray icon");
        gtk_status_icon_set_tooltip_text(status_icon_, spec.tooltip.c_str());
        gtk_status_icon_set_title(status_icon_, spec.tooltip.c_str());
        // No gtk_status_icon_set_name: the icon exists already, and naming it makes GTK
        // take its window down and build a new one, which docks a second time and trips
        // a Gdk-CRITICAL when the tray resizes the first. The icon keeps the program's
        // own window class, as its other windows have.
        g_signal_connect(status_icon_, "button-press-event", G_CALLBACK(on_button_press), this);
        g_signal_connect(status_icon_, "button-release-event", G_CALLBACK(on_button_release), this);
        gtk_status_icon_set_visible(status_icon_, TRUE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        return Outcome::success();
    }

    // Runs before a build, after a failed one and at destruction, so it tests each part and leaves
    // the pointers null. The two handlers stay until build replaces them.
    void clear() {
        notifier_item_.reset();
        if (status_icon_) {
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gtk_status_icon_set_visible(status_icon_, FALSE);
            G_GNUC_END_IGNORE_DEPRECATIONS
            g_signal_handlers_disconnect_by_data(status_icon_, this);
            g_object_unref(status_icon_);
        }
        status_icon_ = nullptr;
        if (menu_) {
            gtk_widget_destroy(menu_);
            g_object_unref(menu_);
        }
        menu_ = nullptr;
        items_.clear();
    }

    void report(const ports::TrayIconEvent& event) {
        if (on_icon_) on_icon_(event);
    }

    static void on_item_activate(GtkMenuItem*, gpointer data) {
        auto* item = static_cast<Item*>(data);
        if (item->tray->on_menu_) item->tray->on_menu_(item->id);
    }

    static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<GtkTray*>(data);
        ports::TrayIconEvent reported;
        // GDK sends the two ordinary presses of a double click as well, so the handler sees two
        // down clicks before the double_click.
        reported.kind = event->type == GDK_2BUTTON_PRESS ? ports::TrayEventKind::double_click : ports::TrayEventKind::click;
        reported.button = button_of(event->button);
        reported.button_state = ports::TrayButtonState::down;
        self->report(reported);
        return TRUE;  // the menu opens on the release
    }

    // The handler hears of the release before the menu pops up, and can act first. The middle
    // button is reported but opens no menu.
    static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<GtkTray*>(data);
        ports::TrayIconEvent reported;
        reported.kind = ports::TrayEventKind::click;
        reported.button = button_of(event->button);
        reported.button_state = ports::TrayButtonState::up;
        self->report(reported);
        // The handler may have rebuilt or dropped the icon; look the menu up afresh.
        if (self->menu_ && (reported.button == ports::TrayButton::left || reported.button == ports::TrayButton::right))
            gtk_menu_popup_at_pointer(GTK_MENU(self->menu_), reinterpret_cast<GdkEvent*>(event));
        return TRUE;
    }

    // Borrowed: the writer has to outlive the tray.
    StateFileWriter& writer_;
    ports::TrayMenuHandler on_menu_;
    ports::TrayIconHandler on_icon_;
    GtkWidget* menu_ = nullptr;
    std::vector<std::unique_ptr<Item>> items_;
    // With a function pointer as deleter, unique_ptr has no default constructor, so the empty
    // pointer needs both arguments. The null deleter is not called while the pointer is null, and
    // assigning a started item brings the real one along.
    StatusNotifierItemPtr notifier_item_{nullptr, nullptr};
    GtkStatusIcon* status_icon_ = nullptr;
    unsigned icon_serial_ = 0;
};

}  // namespace

std::unique_ptr<ports::Tray> make_gtk_tray(StateFileWriter& writer) { return std::make_unique<GtkTray>(writer); }

}  // namespace tov::platform
