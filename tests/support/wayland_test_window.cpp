// Test helper: a Wayland-native GTK window, the other application on the headless GNOME
// compositor. Lines on standard input: "copy TEXT" puts TEXT on the clipboard; "text"
// prints the entry's text; "focus" presents the window; "clear" empties the entry.
// Prints "ready" once mapped, "focus-in" and "focus-out" as the focus comes and goes,
// and "changed TEXT" whenever the entry's text changes.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

GtkWidget* g_entry = nullptr;
GtkWidget* g_window = nullptr;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

gboolean on_line(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* raw = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return FALSE;
    }
    std::string line(raw, length);
    g_free(raw);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("copy ", 0) == 0) {
        std::string text = line.substr(5);
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.c_str(), -1);
        gtk_clipboard_store(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        say("copied");
    } else if (line == "text") {
        say(std::string("text ") + gtk_entry_get_text(GTK_ENTRY(g_entry)));
    } else if (line == "focus") {
        gtk_window_present(GTK_WINDOW(g_window));
        gtk_widget_grab_focus(g_entry);
        say("focused");
    } else if (line == "clear") {
        gtk_entry_set_text(GTK_ENTRY(g_entry), "");
        say("cleared");
    }
    return TRUE;
}

void on_changed(GtkEditable*, gpointer) { say(std::string("changed ") + gtk_entry_get_text(GTK_ENTRY(g_entry))); }

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
    say("ready");
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer) {
    say("focus-in");
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer) {
    say("focus-out");
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gdk_set_allowed_backends("wayland");
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "wayland_test_window: no Wayland display\n");
        return 1;
    }
    g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(g_window), "Wayland test window");
    gtk_window_set_default_size(GTK_WINDOW(g_window), 400, 120);
    g_entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(g_window), g_entry);
    g_signal_connect(g_entry, "changed", G_CALLBACK(on_changed), nullptr);
    g_signal_connect(g_window, "map-event", G_CALLBACK(on_mapped), nullptr);
    g_signal_connect(g_window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
    g_signal_connect(g_window, "focus-out-event", G_CALLBACK(on_focus_out), nullptr);
    g_signal_connect(g_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(g_window);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), on_line, nullptr);
    gtk_main();
    return 0;
}
