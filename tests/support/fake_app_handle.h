// A fake application handle for tests: a temporary data folder, recorded events and
// window operations, and desktop services that a test plugs in where it needs them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/app_handle.h"

namespace tov::testing {

// Holds its own copies of name and payload, so a test can look at an event long after the call
// that emitted it.
struct EmittedEvent {
    std::string name;
    nlohmann::json payload;
};

class FakeAppHandle : public AppHandle {
public:
    // mkdtemp writes the unique name into the array it is given, which is why the template is a
    // local array and not a pointer to a literal. The downloads folder is created here; the data
    // folder is only named.
    FakeAppHandle() {
        char tmpl[] = "/tmp/tov-test-XXXXXX";
        root = mkdtemp(tmpl);
        data_folder = root / "data" / "com.drov.tovarine";
        downloads = root / "Downloads";
        std::filesystem::create_directories(*downloads);
    }
    ~FakeAppHandle() override {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do; the failure is ignored.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    // Clearing state_placed lets a test see what the code does while there is no managed state.
    SharedState* managed_state() override { return state_placed ? &shared : nullptr; }
    RunParts& run_parts() override { return own_run_parts; }
    std::optional<std::filesystem::path> app_data_folder() override { return data_folder; }
    std::optional<std::filesystem::path> downloads_folder() override { return downloads; }

    void emit_event(std::string_view name, const nlohmann::json& payload) override {
        std::lock_guard<std::mutex> lock(events_mutex);
        events.push_back({std::string(name), payload});
    }
    // Returns copies in the order of emission, so the caller can go through them without the lock.
    std::vector<EmittedEvent> events_named(std::string_view name) {
        std::lock_guard<std::mutex> lock(events_mutex);
        std::vector<EmittedEvent> out;
        for (auto& e : events)
            if (e.name == name) out.push_back(e);
        return out;
    }

    // Runs op at once on the calling thread. Only the outermost call clears the flag: when op
    // calls run_window_op again, the inner call finds it set and leaves it, so the rest of the
    // outer op still counts as inside. Such a pair adds 2 to window_steps.
    void run_window_op(const std::function<void()>& op) override {
        ++window_steps;
        const bool outer = !in_window_step;
        in_window_step = true;
        op();
        if (outer) in_window_step = false;
    }
    bool has_window(std::string_view label) override { return windows.count(std::string(label)) > 0; }
    void show_window(std::string_view label) override { record("show", label); visible.insert(std::string(label)); }
    void hide_window(std::string_view label) override { record("hide", label); visible.erase(std::string(label)); }
    void focus_window(std::string_view label) override { record("focus", label); }
    bool is_window_visible(std::string_view label) override { return visible.count(std::string(label)) > 0; }
    // Recorded as "build" alone: the window becomes visible without a "show" entry.
    void build_settings_window() override {
        record("build", "settings");
        windows.insert("settings");
        visible.insert("settings");
    }

    ports::Clipboard& clipboard() override { return *need(clipboard_impl); }
    ports::KeySender& key_sender() override { return *need(key_sender_impl); }
    ports::ForegroundApp& foreground_app() override { return *need(foreground_impl); }
    ports::HotKeys& hot_keys() override { return *need(hot_keys_impl); }
    ports::Autostart& autostart() override { return *need(autostart_impl); }
    ports::UrlOpener& url_opener() override { return *need(url_opener_impl); }
    ports::Tray& tray() override { return *need(tray_impl); }

    // The test's own run: its writer, clock and MCP parts.
    RunParts own_run_parts;
    std::filesystem::path root;
    // Resetting this or downloads makes the handle answer that there is no such folder.
    std::optional<std::filesystem::path> data_folder;
    std::optional<std::filesystem::path> downloads;
    SharedState shared;
    bool state_placed = true;

    // Guards events; a test that reads the list directly while other threads may emit has to hold
    // it.
    std::mutex events_mutex;
    std::vector<EmittedEvent> events;
    // Both windows exist from the start but neither is visible; a test of building the settings
    // window erases its label first.
    std::set<std::string> windows{"main", "settings"};
    std::set<std::string> visible;
    std::vector<std::pair<std::string, std::string>> window_ops;  // (operation, label)
    int window_steps = 0;       // calls of run_window_op
    int ops_outside_steps = 0;  // window operations made outside any of them
    bool in_window_step = false;

    // The services are borrowed: the test owns them and keeps them alive as long as the handle may
    // be asked for them.
    ports::Clipboard* clipboard_impl = nullptr;
    ports::KeySender* key_sender_impl = nullptr;
    ports::ForegroundApp* foreground_impl = nullptr;
    ports::HotKeys* hot_keys_impl = nullptr;
    ports::Autostart* autostart_impl = nullptr;
    ports::UrlOpener* url_opener_impl = nullptr;
    ports::Tray* tray_impl = nullptr;

private:
    // Called outside a step, show_window("main") adds ("show", "main") and raises
    // ops_outside_steps to 1; inside one it adds only the pair. The queries has_window and
    // is_window_visible are not recorded.
    void record(const char* op, std::string_view label) {
        window_ops.emplace_back(op, std::string(label));
        if (!in_window_step) ++ops_outside_steps;
    }
    template <class T>
    static T* need(T* p) {
        // The getters dereference the result, so a service that was not plugged in ends the test
        // program here, with a message.
        if (!p) {
            std::fputs("FakeAppHandle: the test did not plug in this service\n", stderr);
            std::abort();
        }
        return p;
    }
};

}  // namespace tov::testing
