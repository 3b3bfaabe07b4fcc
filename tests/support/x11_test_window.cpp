// A small X11 application for clipboard tests, run under a name the test chooses.
//   x11_test_window field          a focused window with a text field; prints
//                                  "READY" once focused and "TEXT:<text>" on every change
//   x11_test_window own TARGET=VALUE...
//                                  owns the clipboard offering each target with its
//                                  value (as a file manager or a password manager
//                                  would); prints "OWNING"
//   x11_test_window store TEXT     copies TEXT, hands it to the clipboard manager
//                                  (gtk_clipboard_store) and ends at once, as a
//                                  screenshot tool does; prints "STORED <ms>" first
// Output lines are flushed at once; the program runs until it is killed (store: ends
// by itself).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_values;

void on_changed(GtkEditable* editable, gpointer) {
    std::printf("TEXT:%s\n", gtk_entry_get_text(GTK_ENTRY(editable)));
    std::fflush(stdout);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer) {
    static bool said = false;
    if (!said) {
        said = true;
        std::printf("READY\n");
        std::fflush(stdout);
    }
    return FALSE;
}

void give_value(GtkClipboard*, GtkSelectionData* data, guint info, gpointer) {
    const std::string& value = g_values[info];
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(value.data()), static_cast<gint>(value.size()));
}

void clear_value(GtkClipboard*, gpointer) {}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc >= 2 && std::strcmp(argv[1], "field") == 0) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), "clipboard test window");
        gtk_window_set_default_size(GTK_WINDOW(window), 300, 60);
        GtkWidget* entry = gtk_entry_new();
        gtk_container_add(GTK_CONTAINER(window), entry);
        g_signal_connect(entry, "changed", G_CALLBACK(on_changed), nullptr);
        g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
        g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
        gtk_widget_grab_focus(entry);
        gtk_main();
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "store") == 0) {
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        gtk_clipboard_set_text(clipboard, argv[2], -1);
        gtk_clipboard_set_can_store(clipboard, nullptr, 0);
        const gint64 start = g_get_monotonic_time();
        gtk_clipboard_store(clipboard);
        std::printf("STORED %lld\n", static_cast<long long>((g_get_monotonic_time() - start) / 1000));
        std::fflush(stdout);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "own") == 0) {
        std::vector<std::string> names;
        for (int i = 2; i < argc; ++i) {
            std::string arg = argv[i];
            auto eq = arg.find('=');
            if (eq == std::string::npos) return 2;
            names.push_back(arg.substr(0, eq));
            g_values.push_back(arg.substr(eq + 1));
        }
        std::vector<GtkTargetEntry> targets;
        for (std::size_t i = 0; i < names.size(); ++i)
            targets.push_back({const_cast<gchar*>(names[i].c_str()), 0, guint(i)});
        GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        if (!gtk_clipboard_set_with_data(clipboard, targets.data(), guint(targets.size()), give_value, clear_value,
                                         nullptr))
            return 1;
        std::printf("OWNING\n");
        std::fflush(stdout);
        gtk_main();
        return 0;
    }
    std::fprintf(stderr, "usage: x11_test_window field | own TARGET=VALUE...\n");
    return 2;
}
