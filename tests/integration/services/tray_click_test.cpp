/*
 * Plays an X11 panel towards the GTK tray: a small host claims the tray selection, docks the icon
 * at a known place, and xdotool then sends pointer and key input to it. The host has its own X
 * connection, but it shares the test's thread with GTK. Waiting for the icon therefore means
 * running GTK's pending work and the host's pump in turn, since each side needs the other's answer
 * to go on. The host is made before the tray, so the selection has an owner when the icon looks
 * for one.
 */
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "integration/services/wait_for.h"
#include "platform/gtk/gtk_tray.h"
#include "support/outcome_text.h"

namespace tov::platform {
namespace {

using tov::testing::run_command;
using tov::testing::wait_for;

// A minimal XEmbed system tray, as an X11 panel offers it: owns the tray selection
// of screen 0 and docks every icon that asks into a window at a known place.
struct SystemTrayHost {
    static constexpr int kX = 100, kY = 100, kIconSize = 24;

    SystemTrayHost() {
        // A null display name makes xcb take the display from DISPLAY.
        conn = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        root = screen->root;
        dock = xcb_generate_id(conn);
        // The values must stand in the order of their mask bits: background, override-redirect,
        // event mask. Override-redirect keeps the window manager from framing or moving the
        // window, so it stays at kX, kY, where the test clicks.
        std::uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, dock, root, kX, kY, 200, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                          values);
        xcb_map_window(conn, dock);
        selection = atom("_NET_SYSTEM_TRAY_S0");
        opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
        xcb_set_selection_owner(conn, dock, selection, XCB_CURRENT_TIME);

        // The MANAGER message tells clients already waiting for a tray that one has arrived. It
        // goes out after the selection is owned, so a client that reacts to it finds the owner.
        xcb_client_message_event_t announce;
        std::memset(&announce, 0, sizeof announce);
        announce.response_type = XCB_CLIENT_MESSAGE;
        announce.format = 32;
        announce.window = root;
        announce.type = atom("MANAGER");
        announce.data.data32[0] = XCB_CURRENT_TIME;
        announce.data.data32[1] = selection;
        announce.data.data32[2] = dock;
        xcb_send_event(conn, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&announce));
        // xcb buffers requests, so without the flush the announcement could stay in this process.
        xcb_flush(conn);
    }
    ~SystemTrayHost() { xcb_disconnect(conn); }

    // The 0 asks the server to create the atom if it does not exist yet. A failed request gives
    // XCB_ATOM_NONE, and the reply belongs to the caller, who frees it.
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, std::strlen(name), name), nullptr);
        xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    }

    // Handles the dock requests that arrived.
    void pump() {
        // Polling does not block, so pump() returns as soon as no event is left and GTK gets its
        // turn.
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn)) {
            // The top bit of response_type marks events made with SendEvent, as dock requests are.
            // Without the mask they would not match.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == opcode && message->data.data32[1] == 0 /* request dock */) {
                    icon = message->data.data32[2];
                    // As real trays do: should the tray go first, the icon returns to the root.
                    xcb_change_save_set(conn, XCB_SET_MODE_INSERT, icon);
                    xcb_reparent_window(conn, icon, dock, 0, 0);
                    std::uint32_t size[] = {kIconSize, kIconSize};
                    xcb_configure_window(conn, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                    xcb_map_window(conn, icon);
                    xcb_flush(conn);
                }
            }
            std::free(event);
        }
    }

    // Viewable means that the window and all its ancestors are mapped, so this turns true only
    // once the icon sits in the shown dock and is mapped itself.
    bool icon_viewable() {
        if (!icon) return false;
        auto* reply = xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, icon), nullptr);
        bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    xcb_connection_t* conn;
    xcb_window_t root = 0, dock = 0, icon = 0;
    xcb_atom_t selection = 0, opcode = 0;
};

// FALSE keeps each iteration from blocking; the loop ends when nothing was ready to run.
void run_gtk_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// GTK places a popup menu inside a toplevel window of its own, so an open menu is a mapped
// toplevel whose child is a GtkMenu. The list is the caller's to free, the windows in it are not.
bool tray_menu_showing() {
    bool showing = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) showing = true;
    }
    g_list_free(windows);
    return showing;
}

TEST(GtkTray, LeftReleaseOverTheIconIsReportedAndOpensTheMenu) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    SystemTrayHost host;
    StateFileWriter writer;
    auto tray = make_gtk_tray(writer);

    std::vector<ports::TrayIconEvent> events;
    std::vector<std::string> chosen;
    ports::TrayIconSpec spec;
    spec.tooltip = "Tovarine";
    spec.menu = {{"show", "Show"}, {"settings", "Settings"}, {"quit", "Quit"}};
    ASSERT_EQ(error_of(tray->build(
                  spec, [&](const std::string& id) { chosen.push_back(id); },
                  [&](const ports::TrayIconEvent& event) { events.push_back(event); })),
              std::nullopt);

    ASSERT_TRUE(wait_for([&] {
        run_gtk_pending();
        host.pump();
        return host.icon_viewable();
    })) << "the status icon never asked to be docked";

    // The icon fills the dock's top left corner, so its centre is 100 + 24 / 2 = 112 in both
    // directions.
    std::string centre = std::to_string(SystemTrayHost::kX + SystemTrayHost::kIconSize / 2) + " " +
                         std::to_string(SystemTrayHost::kY + SystemTrayHost::kIconSize / 2);
    ASSERT_EQ(run_command("xdotool mousemove " + centre + " click 1"), 0);
    // Press and release are reported apart from the menu being mapped, so the wait asks for both.
    ASSERT_TRUE(wait_for([&] {
        run_gtk_pending();
        return events.size() >= 2 && tray_menu_showing();
    })) << events.size();

    // The wait also accepts more than two events; this check rules out a click reported twice.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, ports::TrayEventKind::click);
    EXPECT_EQ(events[0].button, ports::TrayButton::left);
    EXPECT_EQ(events[0].button_state, ports::TrayButtonState::down);
    EXPECT_EQ(events[1].kind, ports::TrayEventKind::click);
    EXPECT_EQ(events[1].button, ports::TrayButton::left);
    EXPECT_EQ(events[1].button_state, ports::TrayButtonState::up);
    EXPECT_TRUE(chosen.empty());

    // The opened menu is the real one: choosing its second item with the keyboard
    // reports that item's id.
    ASSERT_EQ(run_command("xdotool key Down key Down key Return"), 0);
    ASSERT_TRUE(wait_for([&] {
        run_gtk_pending();
        return !chosen.empty();
    }));
    // The first Down selects "Show" and the second "Settings", which Return then chooses.
    EXPECT_EQ(chosen, std::vector<std::string>{"settings"});

    // Let GTK take its icon down while the tray still exists.
    tray.reset();
    run_gtk_pending();
    // Waits until the X server has handled all requests sent so far, before the host closes its
    // connection.
    gdk_display_sync(gdk_display_get_default());
}

}  // namespace
}  // namespace tov::platform
