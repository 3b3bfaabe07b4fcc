// The session decided from its environment, the line that says what serves what, and
// the refusal of a session without an X display.
#include <gtest/gtest.h>

#include "app/session_choice.h"

namespace tov {
namespace {

// One row of the table below: what the session offers, then what must come of it. The rows fill
// the fields by position, so a new field belongs at the end with a default, as compositor has;
// anywhere else it would shift the values of every row.
struct SessionCase {
    const char* name;
    // By position: the session type, the Wayland display, the X display, the desktop's name and,
    // in the rows that need it, the path of sway's socket.
    SessionEnvironment env;
    // By position: the portal for the shortcut, the portal for pasting, and whether the portal was
    // too slow to answer at start. An empty pair of braces means that none of this holds.
    PortalOffer offer;
    SessionKind kind;
    // The name expected after the choice, which can be shorter than the one in env: "ubuntu:GNOME"
    // must come out as "GNOME".
    const char* desktop;
    // When true, session_refusal must give a text, and line is left empty because it is not
    // compared.
    bool refused;
    const char* line;  // the start of the line on standard error
    // By position: the name of the data-control protocol, two flags for the virtual keyboard and
    // the list of windows, which the rows set together, and whether XWayland's clipboard is
    // watched as well.
    CompositorOffer compositor = {};
};

TEST(SessionChoice, EnvironmentsGiveTheirSessionDesktopAndLine) {
    // Several rows differ from a neighbour in one input, to show which input wins. With type "x11"
    // a Wayland display changes nothing, while type "tty" with "wayland-1" gives a Wayland
    // session. The last two rows have no X display and are refused, one as a Wayland session and
    // one as X11, which is also the kind when nothing is set.
    const SessionCase cases[] = {
        {"plain X11", {"x11", "", ":0", "openbox"}, {}, SessionKind::x11, "openbox", false,
         "X11 session: clipboard, shortcut and paste through X11"},
        {"X11 session type wins over a stray Wayland display", {"x11", "wayland-0", ":1", ""}, {}, SessionKind::x11,
         "", false, "X11 session"},
        {"no session type, only an X display", {"", "", ":0", ""}, {}, SessionKind::x11, "", false, "X11 session"},
        {"no session type, a Wayland display", {"tty", "wayland-1", ":2", "sway"}, {}, SessionKind::wayland, "sway",
         false, "Wayland session (sway): windows and clipboard through XWayland, shortcut through XWayland only"},
        {"GNOME with both portals", {"wayland", "wayland-0", ":0", "ubuntu:GNOME"}, {true, true},
         SessionKind::wayland, "GNOME", false,
         "Wayland session (GNOME): windows and clipboard through XWayland, shortcut and paste through the desktop "
         "portal"},
        {"GNOME without the shortcut portal", {"wayland", "wayland-0", ":0", "GNOME"}, {false, true},
         SessionKind::wayland, "GNOME", false,
         "Wayland session (GNOME): windows and clipboard through XWayland, shortcut through XWayland only while an "
         "X11 window has the focus (bind a shortcut of the desktop to the command tovarine for the rest), paste "
         "through the desktop portal"},
        {"KDE with the shortcut portal only", {"wayland", "wayland-0", ":1", "KDE"}, {true, false},
         SessionKind::wayland, "KDE", false,
         "Wayland session (KDE): windows and clipboard through XWayland, shortcut through the desktop portal (and "
         "through an X11 grab for X11 windows until the desktop confirms its binding), paste into X11 applications "
         "only"},
        {"KDE whose portal did not answer in time at start", {"wayland", "wayland-0", ":1", "KDE"},
         {false, false, true}, SessionKind::wayland, "KDE", false,
         "Wayland session (KDE): windows and clipboard through XWayland, shortcut through XWayland only while an X11 "
         "window has the focus, until the desktop portal answers (it did not in time at start; its shortcut is taken "
         "when it does), paste into X11 applications only"},
        {"sway with the zwlr data-control protocol", {"wayland", "wayland-1", ":0", "sway"}, {}, SessionKind::wayland,
         "sway", false,
         "Wayland session (sway): windows through XWayland, clipboard through the compositor's data-control protocol "
         "(zwlr_data_control_manager_v1), shortcut through XWayland only",
         {"zwlr_data_control_manager_v1"}},
        {"sway with XWayland's clipboard watched beside data-control", {"wayland", "wayland-1", ":0", "sway"}, {},
         SessionKind::wayland, "sway", false,
         "Wayland session (sway): windows through XWayland, clipboard through the compositor's data-control protocol "
         "(zwlr_data_control_manager_v1) and XWayland's for X11 applications, shortcut through XWayland only",
         {"zwlr_data_control_manager_v1", false, false, true}},
        {"XWayland's clipboard is watched only beside data-control", {"wayland", "wayland-0", ":1", "GNOME"}, {},
         SessionKind::wayland, "GNOME", false,
         "Wayland session (GNOME): windows and clipboard through XWayland, shortcut through XWayland only",
         {"", false, false, true}},
        {"KDE with the ext data-control protocol and both portals", {"wayland", "wayland-0", ":1", "KDE"},
         {true, true}, SessionKind::wayland, "KDE", false,
         "Wayland session (KDE): windows through XWayland, clipboard through the compositor's data-control protocol "
         "(ext_data_control_manager_v1), shortcut and paste through the desktop portal",
         {"ext_data_control_manager_v1"}},
        {"a compositor's offer counts only in Wayland", {"x11", "", ":0", "sway"}, {}, SessionKind::x11, "sway",
         false, "X11 session: clipboard, shortcut and paste through X11", {"zwlr_data_control_manager_v1"}},
        {"portals count only in Wayland", {"x11", "", ":0", "KDE"}, {true, true}, SessionKind::x11, "KDE", false,
         "X11 session: clipboard, shortcut and paste through X11"},
        {"sway: paste through the virtual keyboard, the focus through its IPC and the list of windows",
         {"wayland", "wayland-1", ":0", "sway", "/run/user/1000/sway-ipc.sock"}, {false, false}, SessionKind::wayland,
         "sway", false,
         "Wayland session (sway): windows through XWayland, clipboard through the compositor's data-control protocol "
         "(zwlr_data_control_manager_v1), shortcut through XWayland only while an X11 window has the focus (bind a "
         "shortcut of the desktop to the command tovarine for the rest), paste through a virtual keyboard, focused "
         "application through sway's IPC and the compositor's list of windows",
         {"zwlr_data_control_manager_v1", true, true}},
        {"another wlroots compositor: the virtual keyboard beats the portal, the list of windows names the focus",
         {"wayland", "wayland-1", ":0", "Hyprland"}, {true, true}, SessionKind::wayland, "Hyprland", false,
         "Wayland session (Hyprland): windows through XWayland, clipboard through the compositor's data-control "
         "protocol (ext_data_control_manager_v1), shortcut through the desktop portal (and through an X11 grab for "
         "X11 windows until the desktop confirms its binding), paste through a virtual keyboard, focused "
         "application through the compositor's list of windows",
         {"ext_data_control_manager_v1", true, true}},
        {"KDE keeps the portal's paste even where a virtual keyboard is offered",
         {"wayland", "wayland-0", ":1", "KDE"}, {true, true}, SessionKind::wayland, "KDE", false,
         "Wayland session (KDE): windows and clipboard through XWayland, shortcut and paste through the desktop "
         "portal (and through an X11 grab for X11 windows until the desktop confirms its binding), focused "
         "application through the compositor's list of windows",
         {"", true, true}},
        {"the virtual keyboard and sway's socket count only in Wayland", {"x11", "", ":0", "sway", "/tmp/sway.sock"},
         {}, SessionKind::x11, "sway", false, "X11 session: clipboard, shortcut and paste through X11",
         {"", true, true}},
        {"Wayland without XWayland", {"wayland", "wayland-0", "", "GNOME"}, {}, SessionKind::wayland, "GNOME", true,
         ""},
        {"no display at all", {"", "", "", ""}, {}, SessionKind::x11, "", true, ""},
    };
    for (const SessionCase& c : cases) {
        // The checks below do not stop the loop, so a failure needs the row's name to be traced to
        // its case.
        SCOPED_TRACE(c.name);
        SessionChoice choice = choose_session(c.env, c.offer, c.compositor);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.desktop, c.desktop);
        std::optional<std::string> refusal = session_refusal(choice);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (!c.refused) {
            // Only the start is compared, so a row may stop early: "X11 session" accepts whatever
            // follows. It also means that the row for GNOME with both portals, which ends at
            // "desktop portal", would still pass with the remark about the X11 grab behind it, as
            // the KDE row with the same portals spells out.
            EXPECT_TRUE(describe_session_choice(choice).starts_with(c.line)) << describe_session_choice(choice);
        }
        // An X11 session must ignore all offers. This matters for the rows that make some, such as
        // the one with both portals set and the one with a virtual keyboard and sway's socket.
        if (c.kind == SessionKind::x11) {
            EXPECT_TRUE(choice.clipboard_protocol.empty());
            EXPECT_FALSE(choice.shortcut_through_portal);
            EXPECT_FALSE(choice.shortcut_portal_pending);
            EXPECT_FALSE(choice.paste_through_portal);
            EXPECT_FALSE(choice.paste_through_virtual_keyboard);
            EXPECT_FALSE(choice.focused_app_through_sway);
            EXPECT_FALSE(choice.focused_app_through_toplevels);
        }
        // Checked for each row, whatever its kind: a paste goes one way or the other, never both.
        // The Hyprland and KDE rows that offer both ways settle it differently, the first for the
        // virtual keyboard and the second for the portal.
        EXPECT_FALSE(choice.paste_through_portal && choice.paste_through_virtual_keyboard);
    }
}

// The two refusals have different causes and so different texts. Only fragments are looked for,
// which leaves the rest of the wording free to change, and a failure prints the whole text.
TEST(SessionChoice, TheRefusalsSayWhatIsMissingAndWhatToDo) {
    // A Wayland display is set but the X display is empty, so the advice must be about XWayland
    // and not about a missing desktop session.
    std::optional<std::string> wayland = session_refusal(choose_session({"wayland", "wayland-0", "", "GNOME"}, {}));
    ASSERT_TRUE(wayland);
    EXPECT_NE(wayland->find("no XWayland"), std::string::npos) << *wayland;
    EXPECT_NE(wayland->find("start Tovarine again"), std::string::npos) << *wayland;
    // An environment with nothing set takes the other branch, where the text names the variable
    // that is absent.
    std::optional<std::string> none = session_refusal(choose_session({}, {}));
    ASSERT_TRUE(none);
    EXPECT_NE(none->find("DISPLAY is not set"), std::string::npos) << *none;
}

}  // namespace
}  // namespace tov
