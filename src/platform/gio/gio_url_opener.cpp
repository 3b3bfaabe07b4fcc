/*
 * Opens addresses with the desktop's default handler and reveals files in the file manager.
 * Revealing tries the FileManager1 D-Bus call first and, when that fails, opens the parent folder
 * through the same launch_default that open_url uses. Failures travel up as Outcome texts, and the
 * public methods put the address or path they were given in front.
 */
#include "platform/gio/gio_url_opener.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <system_error>

#include "core/file_modes.h"

namespace tov::platform {

namespace {

// Takes over the error: the message is copied before the free, and a null error still yields a
// text.
std::string take_error(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

Outcome launch_default(const std::string& uri) {
    // The handler is the user's program: it starts with the user's umask, not ours. The
    // main loop is the only thread that starts programs.
    const mode_t narrow = ::umask(user_umask());
    // umask returned the mask it replaced; the destructor puts it back on the failure return as
    // well as on success.
    struct Restore {
        mode_t mask;
        ~Restore() { ::umask(mask); }
    } restore{narrow};
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return Outcome::failure(take_error(error));
    return Outcome::success();
}

Outcome file_uri(const std::filesystem::path& path, std::string& out) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    // The URI is a string of its own, so the GFile can go before it is used.
    g_object_unref(file);
    if (!uri) return Outcome::failure("cannot make an address of " + path.string());
    out = uri;
    g_free(uri);
    return Outcome::success();
}

// Asks the file manager to show the item selected; false when no file manager
// offers the interface on the session bus.
bool show_in_file_manager(const std::string& uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        take_error(error);
        return false;
    }
    const char* uris[] = {uri.c_str(), nullptr};
    // Blocks for at most 5000 ms. The ^as format reads a null-terminated array, hence the closing
    // nullptr in uris.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        take_error(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

class GioUrlOpener final : public ports::UrlOpener {
public:
    Outcome open_url(std::string_view url) override {
        if (Outcome done = launch_default(std::string(url)); done.failed())
            return Outcome::failure("Failed to open " + std::string(url) + ": " + done.error());
        return Outcome::success();
    }

    Outcome reveal_item_in_dir(const std::filesystem::path& path) override {
        std::error_code ec;
        // A bare name such as "a.txt" has an empty parent_path; made absolute first, it has a
        // folder for the fallback below to open.
        std::filesystem::path absolute = std::filesystem::absolute(path, ec);
        if (ec || !std::filesystem::exists(absolute, ec))
            return Outcome::failure("Failed to reveal " + path.string() + ": no such file or folder");
        std::string uri;
        if (Outcome done = file_uri(absolute, uri); done.failed())
            return Outcome::failure("Failed to reveal " + path.string() + ": " + done.error());
        // Success here means that a file manager answered the call; any bus error leads on to the
        // folder.
        if (show_in_file_manager(uri)) return Outcome::success();

        std::string folder_uri;
        if (Outcome done = file_uri(absolute.parent_path(), folder_uri); done.failed())
            return Outcome::failure("Failed to reveal " + path.string() + ": " + done.error());
        if (Outcome done = launch_default(folder_uri); done.failed())
            return Outcome::failure("Failed to reveal " + path.string() + ": " + done.error());
        return Outcome::success();
    }
};

}  // namespace

std::unique_ptr<ports::UrlOpener> make_gio_url_opener() { return std::make_unique<GioUrlOpener>(); }

}  // namespace tov::platform
