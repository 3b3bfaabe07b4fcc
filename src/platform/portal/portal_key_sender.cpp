#include "platform/portal/portal_key_sender.h"

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>

#include "core/state_file.h"
#include "platform/portal/portal_worker.h"

namespace tov::platform {
namespace {

constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr unsigned kKeyboardDevice = 1;
constexpr unsigned kPersistUntilRevoked = 2;
// Long enough for the user to answer the desktop's dialog.
constexpr auto kConsentWait = std::chrono::seconds(60);
// The dialog hands the focus back to the application the paste is for.
constexpr auto kFocusReturn = std::chrono::milliseconds(300);

GVariant* request_options(const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    return g_variant_builder_end(&options);
}

std::string text_result(GVariant* results, const char* key) {
    if (!results) return {};
    const gchar* text = nullptr;
    return g_variant_lookup(results, key, "&s", &text) && text ? text : std::string();
}

class PortalKeySender final : public ports::KeySender {
public:
    explicit PortalKeySender(PortalPasteSetup setup)
        : setup_(std::move(setup)), worker_([](std::optional<PortalBus>&) {}, [this](std::optional<PortalBus>&) {
              close_session();
          }) {}

    void send_paste_keystroke() override {
        if (setup_.x11 && setup_.x11_target && setup_.x11_target()) {
            setup_.x11->send_paste_keystroke();
            return;
        }
        std::optional<std::pair<int, int>> codes = setup_.key_codes ? setup_.key_codes() : std::nullopt;
        if (!codes) return tell_once("the key codes of Ctrl+V are not known");
        auto pending = std::make_shared<PortalAnswer>();
        worker_.post([this, codes = *codes, pending] { pending->finish(paste(codes)); });
        if (!pending->wait(kConsentWait + std::chrono::seconds(5))) return tell_once("the desktop did not answer");
        std::optional<std::string> error;
        {
            std::lock_guard<std::mutex> lock(pending->mutex);
            error = pending->error;
        }
        if (error) tell_once(*error);
    }

private:
    void tell_once(const std::string& reason) {
        if (told_.exchange(true) || !setup_.on_first_failure) return;
        setup_.on_first_failure(reason);
    }

    // The worker's thread only, from here on.
    std::optional<std::string> paste(std::pair<int, int> codes) {
        if (!worker_.bus) return "no session bus";
        if (refused_) return "the desktop's permission to send keys was refused";
        const bool started_now = session_.empty();
        if (started_now) {
            if (std::optional<std::string> error = start_session()) return error;
            g_usleep(std::chrono::duration_cast<std::chrono::microseconds>(kFocusReturn).count());
        }
        for (auto [code, down] : {std::pair{codes.first, 1u}, {codes.second, 1u}, {codes.second, 0u},
                                  {codes.first, 0u}}) {
            GError* error = nullptr;
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            GVariant* reply = g_dbus_connection_call_sync(
                worker_.bus->connection, kPortalName, kPortalPath, kRemoteDesktop, "NotifyKeyboardKeycode",
                g_variant_new("(oa{sv}iu)", session_.c_str(), &options, code, down), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            if (!reply) {
                std::string text = error ? error->message : "no answer";
                g_clear_error(&error);
                // A session the desktop ended is started anew at the next paste.
                close_session();
                return "the desktop did not take the keys (" + text + ")";
            }
            g_variant_unref(reply);
        }
        return std::nullopt;
    }

    std::optional<std::string> start_session() {
        PortalBus& bus = *worker_.bus;
        const std::string create_token = portal_token("tovarine_rd_create");
        GVariantBuilder create_options;
        g_variant_builder_init(&create_options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&create_options, "{sv}", "handle_token", g_variant_new_string(create_token.c_str()));
        g_variant_builder_add(&create_options, "{sv}", "session_handle_token",
                              g_variant_new_string(portal_token("tovarine_rd_session").c_str()));
        PortalResponse created = call_with_response(bus, kRemoteDesktop, "CreateSession",
                                                    g_variant_new("(@a{sv})", g_variant_builder_end(&create_options)),
                                                    create_token, std::chrono::seconds(10));
        std::string session = text_result(created.results, "session_handle");
        if (created.results) g_variant_unref(created.results);
        if (created.code != 0 || session.empty())
            return "the desktop opened no remote desktop session" +
                   (created.error.empty() ? std::string() : " (" + created.error + ")");
        session_ = session;
        closed_subscription_ = g_dbus_connection_signal_subscribe(
            bus.connection, kPortalName, "org.freedesktop.portal.Session", "Closed", session_.c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
                static_cast<PortalKeySender*>(data)->forget_session();
            },
            this, nullptr);

        const std::string select_token = portal_token("tovarine_rd_select");
        GVariantBuilder select_options;
        g_variant_builder_init(&select_options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&select_options, "{sv}", "handle_token", g_variant_new_string(select_token.c_str()));
        g_variant_builder_add(&select_options, "{sv}", "types", g_variant_new_uint32(kKeyboardDevice));
        g_variant_builder_add(&select_options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
        const std::string stored = stored_token();
        if (!stored.empty())
            g_variant_builder_add(&select_options, "{sv}", "restore_token", g_variant_new_string(stored.c_str()));
        PortalResponse selected = call_with_response(
            bus, kRemoteDesktop, "SelectDevices",
            g_variant_new("(o@a{sv})", session_.c_str(), g_variant_builder_end(&select_options)), select_token,
            std::chrono::seconds(10));
        if (selected.results) g_variant_unref(selected.results);
        if (selected.code != 0) {
            close_session();
            return "the desktop offered no keyboard" +
                   (selected.error.empty() ? std::string() : " (" + selected.error + ")");
        }

        const std::string start_token = portal_token("tovarine_rd_start");
        PortalResponse started =
            call_with_response(bus, kRemoteDesktop, "Start",
                               g_variant_new("(os@a{sv})", session_.c_str(), "", request_options(start_token)),
                               start_token, kConsentWait);
        unsigned devices = 0;
        if (started.results) g_variant_lookup(started.results, "devices", "u", &devices);
        const std::string token = text_result(started.results, "restore_token");
        if (started.results) g_variant_unref(started.results);
        if (started.code == 1) refused_ = true;
        if (started.code != 0 || !(devices & kKeyboardDevice)) {
            close_session();
            if (started.code == 1) return "the desktop's permission to send keys was refused";
            return "the desktop did not start the keyboard" +
                   (started.error.empty() ? std::string() : " (" + started.error + ")");
        }
        // The token is good for one more session: each start hands out the next one.
        if (!token.empty() && setup_.token_file && setup_.writer)
            static_cast<void>(write_state_file(*setup_.writer, *setup_.token_file, token));
        return std::nullopt;
    }

    std::string stored_token() const {
        if (!setup_.token_file) return {};
        std::ifstream in(*setup_.token_file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.size() > 256) return {};
        return text;
    }

    void forget_session() {
        if (closed_subscription_ && worker_.bus)
            g_dbus_connection_signal_unsubscribe(worker_.bus->connection, closed_subscription_);
        closed_subscription_ = 0;
        session_.clear();
    }

    void close_session() {
        if (session_.empty() || !worker_.bus) return forget_session();
        GVariant* reply = g_dbus_connection_call_sync(worker_.bus->connection, kPortalName, session_.c_str(),
                                                      "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        forget_session();
    }

    const PortalPasteSetup setup_;
    std::atomic<bool> told_{false};
    // The worker's thread only.
    std::string session_;
    guint closed_subscription_ = 0;
    bool refused_ = false;
    PortalWorker worker_;  // last: its thread starts once the rest exists
};

}  // namespace

std::unique_ptr<ports::KeySender> make_portal_key_sender(PortalPasteSetup setup) {
    return std::make_unique<PortalKeySender>(std::move(setup));
}

}  // namespace tov::platform
