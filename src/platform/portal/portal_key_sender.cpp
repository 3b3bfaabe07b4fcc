/*
 * Sends Ctrl+V to the focused application, by the X11 sender while an X11 window has the focus,
 * else through a RemoteDesktop portal session. The calling thread posts a paste job to a
 * PortalWorker and blocks until the job has finished or the wait runs out. On the worker's thread
 * the job opens a session if none is held, types the keys, and leaves the session open for later
 * pastes. Session state belongs to that thread alone and needs no lock; the calling thread reads
 * the job's failure only after the answer has arrived, and does the telling itself.
 */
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

// The returned variant is floating: the "@a{sv}" it is passed to takes it over, so nobody unrefs
// it.
GVariant* request_options(const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    return g_variant_builder_end(&options);
}

// Empty when there are no results, no such key, or a value that is not a string. "&s" only borrows
// the text from the variant, so it is copied here, before the caller unrefs the results.
std::string text_result(GVariant* results, const char* key) {
    if (!results) return {};
    const gchar* text = nullptr;
    return g_variant_lookup(results, key, "&s", &text) && text ? text : std::string();
}

constexpr const char* kRefused = "the desktop's permission to send keys was refused";
constexpr const char* kAllowAtNextPaste =
    "To let Tovarine paste, allow it to control the keyboard when the desktop asks (its remote desktop permission) "
    "at the next paste";

struct PasteFailure {
    std::string reason;
    // A refusal is the user's own answer and is told each time, with what comes next;
    // anything else only the first time, and a paste that the refusal of a dialog it
    // waited behind already answered not at all.
    enum class Tell { first_time, each_time, never } tell = Tell::first_time;
};

// The exchange sets the flag and reads its old value in one step, so of several callers at once
// just one gets through. The flag is set even when no on_failure is given.
void tell(const PortalPasteSetup& setup, std::atomic<bool>& told, const std::string& reason,
          const std::string& advice) {
    if (told.exchange(true) || !setup.on_failure) return;
    setup.on_failure(reason, advice);
}

// A Wayland session whose desktop offers no RemoteDesktop portal: X11 windows are typed
// into, and the first paste into a Wayland application says why nothing came.
class X11OnlyKeySender final : public ports::KeySender {
public:
    explicit X11OnlyKeySender(PortalPasteSetup setup) : setup_(std::move(setup)) {}

    void send_paste_keystroke() override {
        if (setup_.x11 && setup_.x11_target && setup_.x11_target()) return setup_.x11->send_paste_keystroke();
        tell(setup_, told_, "the desktop offers no remote desktop portal",
             "Tovarine pastes only into X11 applications on this desktop");
    }

private:
    const PortalPasteSetup setup_;
    std::atomic<bool> told_{false};
};

// Holds at most one portal session. An empty session_ means none is open, and the next paste
// starts one.
class PortalKeySender final : public ports::KeySender {
public:
    // Nothing has to be done at the start, as the session is opened at the first paste that needs
    // it. The stop callback closes it on the worker's thread, while the bus connection is still
    // held.
    explicit PortalKeySender(PortalPasteSetup setup)
        : setup_(std::move(setup)), worker_("tov-portal-type", [](std::optional<PortalBus>&) {}, [this](std::optional<PortalBus>&) {
              close_session();
          }) {}

    // Blocks the caller for up to 65 seconds, since the first paste may have to wait for the
    // user's answer to the dialog.
    void send_paste_keystroke() override {
        if (setup_.x11 && setup_.x11_target && setup_.x11_target()) {
            setup_.x11->send_paste_keystroke();
            return;
        }
        std::optional<std::pair<int, int>> codes = setup_.key_codes ? setup_.key_codes() : std::nullopt;
        if (!codes) return tell(setup_, told_, "the key codes of Ctrl+V are not known", kAllowAtNextPaste);
        // Both are shared with the job because it may still be running when the wait below gives
        // up; it then writes into memory that it keeps alive itself.
        auto pending = std::make_shared<PortalAnswer>();
        auto failure = std::make_shared<std::optional<PasteFailure>>();
        // Taken before posting, so that time spent queued behind another paste's dialog counts as
        // having been asked before that dialog's answer.
        const auto asked = std::chrono::steady_clock::now();
        worker_.post([this, codes = *codes, pending, failure, asked] {
            *failure = paste(codes, asked);
            pending->finish(std::nullopt);
        });
        // The answer's mutex orders the worker's write of the failure before this read.
        if (!pending->wait(kConsentWait + std::chrono::seconds(5)))
            return tell(setup_, told_, "the desktop did not answer", kAllowAtNextPaste);
        if (!*failure) return;
        // A refusal goes straight to on_failure and leaves told_ alone, so a different failure
        // later can still be told once.
        switch ((*failure)->tell) {
        case PasteFailure::Tell::each_time:
            if (setup_.on_failure)
                setup_.on_failure((*failure)->reason,
                                  "The desktop asks again at the next paste: allow Tovarine to control the keyboard "
                                  "there to let it paste");
            break;
        case PasteFailure::Tell::first_time:
            tell(setup_, told_, (*failure)->reason, kAllowAtNextPaste);
            break;
        case PasteFailure::Tell::never:
            break;
        }
    }

private:
    // The worker's thread only, from here on. `asked` is when the paste was asked for.
    std::optional<PasteFailure> paste(std::pair<int, int> codes, std::chrono::steady_clock::time_point asked) {
        if (!worker_.bus) return PasteFailure{"no session bus"};
        // An open session skips both the dialog and the pause for the focus. For example, paste A
        // opens the dialog at 0 s, B is asked for at 5 s and the user refuses at 8 s: B then runs
        // with 5 < 8 and ends silently, while a paste asked for at 12 s opens a new dialog.
        if (session_.empty()) {
            // Pastes asked for while the dialog was open got their answer with it; the
            // next one asks again.
            if (refused_at_ && asked < *refused_at_) return PasteFailure{kRefused, PasteFailure::Tell::never};
            if (std::optional<PasteFailure> failure = start_session()) return failure;
            g_usleep(std::chrono::duration_cast<std::chrono::microseconds>(kFocusReturn).count());
        }
        // Control goes down first and comes up last, so that the second key is pressed and
        // released while it is held. Each call waits for its reply before the next is sent, which
        // keeps the four events in order.
        for (auto [code, down] : {std::pair{codes.first, 1u}, {codes.second, 1u}, {codes.second, 0u},
                                  {codes.first, 0u}}) {
            GError* error = nullptr;
            // Made anew for each event, because g_variant_new ends the builder it is given for
            // "a{sv}".
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            GVariant* reply = g_dbus_connection_call_sync(
                worker_.bus->connection, kPortalName, kPortalPath, kRemoteDesktop, "NotifyKeyboardKeycode",
                g_variant_new("(oa{sv}iu)", session_.c_str(), &options, code, down), nullptr,
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
            if (!reply) {
                // The message is copied out before the error that owns it is freed.
                std::string text = error ? error->message : "no answer";
                g_clear_error(&error);
                // A session the desktop ended is started anew at the next paste.
                close_session();
                return PasteFailure{"the desktop did not take the keys (" + text + ")"};
            }
            g_variant_unref(reply);
        }
        return std::nullopt;
    }

    // Runs CreateSession, SelectDevices and Start in that order, each needing the one before to
    // have succeeded. Returns nothing when the keyboard is ready. Any failure after CreateSession
    // closes the session again; a session_ left set would make the next paste skip this method and
    // type into a session that never started.
    std::optional<PasteFailure> start_session() {
        PortalBus& bus = *worker_.bus;
        // The same token goes into the options and to call_with_response, so that the Response
        // signal can be matched to this request.
        const std::string create_token = portal_token("tovarine_rd_create");
        GVariantBuilder create_options;
        g_variant_builder_init(&create_options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&create_options, "{sv}", "handle_token", g_variant_new_string(create_token.c_str()));
        g_variant_builder_add(&create_options, "{sv}", "session_handle_token",
                              g_variant_new_string(portal_token("tovarine_rd_session").c_str()));
        PortalResponse created = call_with_response(bus, kRemoteDesktop, "CreateSession",
                                                    g_variant_new("(@a{sv})", g_variant_builder_end(&create_options)),
                                                    create_token, std::chrono::seconds(10));
        // Copied before the results are freed on the next line.
        std::string session = text_result(created.results, "session_handle");
        if (created.results) g_variant_unref(created.results);
        // A zero code alone is not enough: without a handle there is no object to address the
        // later calls to. Nothing has to be closed here, as session_ is not set yet.
        if (created.code != 0 || session.empty())
            return PasteFailure{"the desktop opened no remote desktop session" +
                                (created.error.empty() ? std::string() : " (" + created.error + ")")};
        session_ = session;
        // The signal is filtered by the session's object path, so session_ must be set first. GLib
        // delivers it in the thread-default context of the subscribing thread, which is the
        // worker's, so the callback may touch session_ without a lock.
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
        // An empty result means no token is kept; the option is then left out altogether.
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
            return PasteFailure{"the desktop offered no keyboard" +
                                (selected.error.empty() ? std::string() : " (" + selected.error + ")")};
        }

        const std::string start_token = portal_token("tovarine_rd_start");
        // This is the step that may show the dialog, hence the long wait in place of the 10
        // seconds of the two before.
        PortalResponse started =
            call_with_response(bus, kRemoteDesktop, "Start",
                               g_variant_new("(os@a{sv})", session_.c_str(), "", request_options(start_token)),
                               start_token, kConsentWait);
        // Stays 0 when the results or the key are missing, which then counts as no keyboard. The
        // value is a bit mask: 3 & 1 is 1 and passes, 2 & 1 is 0 and fails even though the
        // response code was 0.
        unsigned devices = 0;
        if (started.results) g_variant_lookup(started.results, "devices", "u", &devices);
        const std::string token = text_result(started.results, "restore_token");
        if (started.results) g_variant_unref(started.results);
        if (started.code != 0 || !(devices & kKeyboardDevice)) {
            close_session();
            // Code 1 is the portal's answer for a request the user cancelled. The time is noted
            // when the answer arrives, so that paste() can tell requests made before it from those
            // made after.
            if (started.code == 1) {
                refused_at_ = std::chrono::steady_clock::now();
                return PasteFailure{kRefused, PasteFailure::Tell::each_time};
            }
            return PasteFailure{"the desktop did not start the keyboard" +
                                (started.error.empty() ? std::string() : " (" + started.error + ")")};
        }
        // The token is good for one more session: each start hands out the next one.
        if (!token.empty() && setup_.token_file && setup_.writer)
            static_cast<void>(write_state_file(*setup_.writer, *setup_.token_file, token));
        return std::nullopt;
    }

    // Gives the file's bytes as they are, or nothing when no file is set, it cannot be read, or it
    // holds more than 256 bytes; the desktop is then asked without a token.
    std::string stored_token() const {
        if (!setup_.token_file) return {};
        std::ifstream in(*setup_.token_file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.size() > 256) return {};
        return text;
    }

    // Drops the local state only and sends nothing to the desktop, which suits a session the
    // desktop has closed itself. May be called again at any time: a zero id is not unsubscribed.
    void forget_session() {
        if (closed_subscription_ && worker_.bus)
            g_dbus_connection_signal_unsubscribe(worker_.bus->connection, closed_subscription_);
        closed_subscription_ = 0;
        session_.clear();
    }

    // Asks the desktop to close the session, then forgets it whether or not that worked. The call
    // needs session_ as its object path, so forgetting has to come last.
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
    // Zero while there is no subscription; GLib's ids are never zero.
    guint closed_subscription_ = 0;
    std::optional<std::chrono::steady_clock::time_point> refused_at_;  // the user's last refusal
    PortalWorker worker_;  // last: its thread starts once the rest exists
};

}  // namespace

// The choice is made once, from remote_desktop, and holds for the sender's lifetime.
std::unique_ptr<ports::KeySender> make_portal_key_sender(PortalPasteSetup setup) {
    if (!setup.remote_desktop) return std::make_unique<X11OnlyKeySender>(std::move(setup));
    return std::make_unique<PortalKeySender>(std::move(setup));
}

}  // namespace tov::platform
