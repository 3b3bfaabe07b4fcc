#include "platform/portal/portal_hot_keys.h"

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/portal/portal_bus.h"
#include "platform/portal/portal_trigger.h"
#include "platform/portal/portal_worker.h"

namespace tov::platform {
namespace {

constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kShortcutId = "toggle-history";
constexpr const char* kShortcutDescription = "Show or hide the clipboard history";
// The desktop may ask the user before it binds; the caller waits only briefly.
constexpr auto kAnswerWait = std::chrono::seconds(60);
constexpr auto kRegisterWait = std::chrono::milliseconds(1500);

GVariant* options_with(const std::string& token) {
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    return g_variant_builder_end(&options);
}

std::string lookup_text(GVariant* dict, const char* key) {
    std::string out;
    if (!dict) return out;
    GVariant* value = g_variant_lookup_value(dict, key, nullptr);
    if (!value) return out;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        out = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return out;
}

// The desktop's own words for how our shortcut is triggered, from a list of shortcuts
// and their properties; nothing when the list lacks it.
std::optional<std::string> shortcut_trigger(GVariant* shortcuts) {
    std::optional<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const gchar* id = nullptr;
    GVariant* properties = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
        if (!out && std::string_view(id) == kShortcutId) out = lookup_text(properties, "trigger_description");
        g_variant_unref(properties);
    }
    return out;
}

// The same from a bind's results; nothing when it did not bind it.
std::optional<std::string> bound_trigger(GVariant* results) {
    if (!results) return std::nullopt;
    GVariant* shortcuts = g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"));
    if (!shortcuts) return std::nullopt;
    std::optional<std::string> out = shortcut_trigger(shortcuts);
    g_variant_unref(shortcuts);
    return out;
}

// Our one shortcut, as CreateSession and BindShortcuts take it.
GVariant* shortcut_list(const std::string& trigger) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(kShortcutDescription));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(s@a{sv})", kShortcutId, g_variant_builder_end(&properties));
    return g_variant_builder_end(&shortcuts);
}

class PortalHotKeys final : public ports::HotKeys {
public:
    PortalHotKeys(std::string app_id, std::function<void(const std::string&)> on_bound,
                  std::function<void(const std::string&)> on_refused)
        : app_id_(std::move(app_id)),
          on_bound_(std::move(on_bound)),
          on_refused_(std::move(on_refused)),
          worker_(
              "tov-portal-keys",
              [this](std::optional<PortalBus>& bus) {
                  if (!bus) return;
                  for (const char* member : {"Activated", "Deactivated"})
                      g_dbus_connection_signal_subscribe(bus->connection, kPortalName, kShortcutsInterface, member,
                                                         kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
                                                         this, nullptr);
                  // The user may change the trigger later in the desktop's own settings.
                  g_dbus_connection_signal_subscribe(bus->connection, kPortalName, kShortcutsInterface,
                                                     "ShortcutsChanged", kPortalPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, on_shortcuts_changed, this, nullptr);
              },
              [this](std::optional<PortalBus>& bus) {
                  if (bus) close_session();
              }) {}

    Outcome register_hot_key(const ports::HotKeyCombo& combo, ports::HotKeyHandler handler) override {
        std::optional<std::string> trigger = portal_trigger(combo);
        if (!trigger) return Outcome::failure("The desktop's shortcut portal has no name for the key " + combo.key_code);
        std::uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handler_ = std::move(handler);
            generation = ++generation_;
        }
        auto pending = std::make_shared<PortalAnswer>();
        worker_.post([this, generation, trigger = *trigger, pending] { bind(generation, trigger, *pending); });
        // A binding the desktop is still asking the user about goes on in the background.
        if (pending->wait(kRegisterWait)) {
            std::lock_guard<std::mutex> lock(pending->mutex);
            if (pending->error) return Outcome::failure(*pending->error);
        }
        return Outcome::success();
    }

    std::optional<std::string> desktop_trigger() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return desktop_trigger_;
    }

    Outcome unregister_all() override {
        std::uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            handler_ = nullptr;
            generation = ++generation_;
        }
        worker_.post([this, generation] {
            if (current(generation)) close_session();
        });
        return Outcome::success();
    }

private:
    bool current(std::uint64_t generation) {
        std::lock_guard<std::mutex> lock(mutex_);
        return generation == generation_;
    }

    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
                          GVariant* parameters, gpointer data) {
        auto* self = static_cast<PortalHotKeys*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) return;
        const gchar* session = nullptr;
        const gchar* id = nullptr;
        guint64 timestamp = 0;
        g_variant_get(parameters, "(&o&sta{sv})", &session, &id, &timestamp, nullptr);
        if (self->session_.empty() || self->session_ != session || std::string_view(id) != kShortcutId) return;
        ports::HotKeyHandler handler;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            handler = self->handler_;
        }
        if (!handler) return;  // paused while the settings record a new shortcut
        // The desktop dates the press and the release itself (milliseconds); a desktop
        // that gives no time is dated by when its signal arrived.
        const std::uint64_t at_ms = timestamp ? timestamp : static_cast<std::uint64_t>(g_get_monotonic_time() / 1000);
        handler(std::string_view(member) == "Activated" ? ports::HotKeyState::pressed : ports::HotKeyState::released,
                at_ms);
    }

    static void on_shortcuts_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                     GVariant* parameters, gpointer data) {
        auto* self = static_cast<PortalHotKeys*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oa(sa{sv}))"))) return;
        const gchar* session = nullptr;
        GVariant* shortcuts = nullptr;
        g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &shortcuts);
        std::optional<std::string> described = shortcut_trigger(shortcuts);
        g_variant_unref(shortcuts);
        if (self->session_.empty() || self->session_ != session || !described) return;
        self->take_binding(*described);
    }

    // What the desktop bound, kept for the settings and told to the program.
    void take_binding(const std::string& described) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (describes_trigger(described, asked_trigger_)) desktop_trigger_.reset();
            else desktop_trigger_ = described;
        }
        if (on_bound_) on_bound_(described);
    }

    void forget_binding() {
        std::lock_guard<std::mutex> lock(mutex_);
        desktop_trigger_.reset();
    }

    // Newer front ends file a program that is not a sandboxed app under the id it
    // registers; older ones lack the call, and then the desktop names it its own way.
    void register_app_once() {
        if (app_registered_) return;
        app_registered_ = true;
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        GVariant* reply = g_dbus_connection_call_sync(
            worker_.bus->connection, kPortalName, kPortalPath, "org.freedesktop.host.portal.Registry", "Register",
            g_variant_new("(sa{sv})", app_id_.c_str(), &options), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            nullptr);
        if (reply) g_variant_unref(reply);
    }

    void close_session() {
        if (session_.empty()) return;
        GVariant* reply =
            g_dbus_connection_call_sync(worker_.bus->connection, kPortalName, session_.c_str(), "org.freedesktop.portal.Session",
                                        "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        session_.clear();
    }

    void bind(std::uint64_t generation, const std::string& trigger, PortalAnswer& pending) {
        if (!current(generation)) return pending.finish(std::nullopt);  // a newer one follows
        if (!worker_.bus) return pending.finish("The desktop's shortcut portal cannot be reached: no session bus");
        register_app_once();
        close_session();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            asked_trigger_ = trigger;
        }
        std::optional<std::string> error = create_and_bind(trigger);
        // No shortcut stays registered after a refusal, unless a newer registration
        // came meanwhile.
        if (error && current(generation)) {
            std::lock_guard<std::mutex> lock(mutex_);
            handler_ = nullptr;
        }
        if (error) {
            close_session();
            forget_binding();
            if (on_refused_ && current(generation)) on_refused_(*error);
        }
        pending.finish(std::move(error));
    }

    // Portal versions differ in where they read the shortcuts: Plasma 5.27 takes them
    // only from CreateSession (its BindShortcuts opens the desktop's settings and binds
    // nothing), the others only from BindShortcuts. So the session is created with
    // them, and BindShortcuts is called only where the new session lists none of ours:
    // bound once, and the desktop's settings never opened at start.
    std::optional<std::string> create_and_bind(const std::string& trigger) {
        const std::string create_token = portal_token("tovarine_create");
        const std::string session_token = portal_token("tovarine_session");
        GVariantBuilder create_options;
        g_variant_builder_init(&create_options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&create_options, "{sv}", "handle_token", g_variant_new_string(create_token.c_str()));
        g_variant_builder_add(&create_options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
        g_variant_builder_add(&create_options, "{sv}", "shortcuts", shortcut_list(trigger));
        PortalResponse created =
            call_with_response(*worker_.bus, kShortcutsInterface, "CreateSession",
                               g_variant_new("(@a{sv})", g_variant_builder_end(&create_options)), create_token,
                               kAnswerWait);
        std::string session = lookup_text(created.results, "session_handle");
        std::optional<std::string> listed = bound_trigger(created.results);
        if (created.results) g_variant_unref(created.results);
        if (created.code != 0 || session.empty())
            return "The desktop's shortcut portal opened no session" +
                   (created.error.empty() ? std::string() : ": " + created.error);
        session_ = session;

        if (!listed) listed = listed_trigger();
        if (listed) {
            if (listed->empty()) return "The desktop's shortcut portal did not bind " + trigger;
            take_binding(*listed);
            return std::nullopt;
        }
        const std::string bind_token = portal_token("tovarine_bind");
        PortalResponse bound = call_with_response(
            *worker_.bus, kShortcutsInterface, "BindShortcuts",
            g_variant_new("(o@a(sa{sv})s@a{sv})", session_.c_str(), shortcut_list(trigger), "",
                          options_with(bind_token)),
            bind_token, kAnswerWait);
        std::optional<std::string> described = bound_trigger(bound.results);
        if (bound.results) g_variant_unref(bound.results);
        if (bound.code == 1) return "The shortcut was not bound: the desktop's dialog was cancelled";
        if (bound.code != 0 || !described || described->empty())
            return "The desktop's shortcut portal did not bind " + trigger +
                   (bound.error.empty() ? std::string() : ": " + bound.error);
        take_binding(*described);
        return std::nullopt;
    }

    // What the new session already holds of ours; nothing when it lists none.
    std::optional<std::string> listed_trigger() {
        const std::string list_token = portal_token("tovarine_list");
        PortalResponse listed =
            call_with_response(*worker_.bus, kShortcutsInterface, "ListShortcuts",
                               g_variant_new("(o@a{sv})", session_.c_str(), options_with(list_token)), list_token,
                               kAnswerWait);
        std::optional<std::string> out = listed.code == 0 ? bound_trigger(listed.results) : std::nullopt;
        if (listed.results) g_variant_unref(listed.results);
        return out;
    }

    const std::string app_id_;
    const std::function<void(const std::string&)> on_bound_;
    const std::function<void(const std::string&)> on_refused_;
    mutable std::mutex mutex_;
    ports::HotKeyHandler handler_;
    std::uint64_t generation_ = 0;
    std::string asked_trigger_;                    // the newest binding's preferred trigger
    std::optional<std::string> desktop_trigger_;  // the desktop's, where it differs
    // The worker's thread only.
    std::string session_;
    bool app_registered_ = false;
    PortalWorker worker_;  // last: its thread starts once the rest exists
};

}  // namespace

std::unique_ptr<ports::HotKeys> make_portal_hot_keys(std::string app_id,
                                                     std::function<void(const std::string&)> on_bound,
                                                     std::function<void(const std::string&)> on_refused) {
    return std::make_unique<PortalHotKeys>(std::move(app_id), std::move(on_bound), std::move(on_refused));
}

}  // namespace tov::platform
