// Small fakes of the desktop services that the command layer and set-up use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/outcome.h"
#include "core/ports/autostart.h"
#include "core/ports/hot_keys.h"
#include "core/ports/tray.h"
#include "core/ports/url_opener.h"

namespace tov::testing {

// Holds at most one combination: a second registration overwrites the first without a call to
// unregister_all. A test that wants to know whether the old grab was released therefore reads
// unregister_calls, not registered.
struct FakeHotKeys : ports::HotKeys {
    std::optional<ports::HotKeyCombo> registered;  // what is grabbed now
    ports::HotKeyHandler handler;
    std::vector<ports::HotKeyCombo> registrations;  // every successful registration
    int unregister_calls = 0;
    // Stays in force until the test resets it, since register_hot_key reads it without clearing
    // it.
    std::optional<std::string> refuse_with;  // the next registrations fail with this
    std::optional<std::string> bound_instead;  // what the desktop bound in place of the combination

    Outcome register_hot_key(const ports::HotKeyCombo& combo, ports::HotKeyHandler h) override {
        // A refusal returns before any field changes, so a combination held until then stays in
        // registered unless the caller released it first.
        if (refuse_with) return Outcome::failure(*refuse_with);
        registered = combo;
        handler = std::move(h);
        registrations.push_back(combo);
        return Outcome::success();
    }
    Outcome unregister_all() override {
        ++unregister_calls;
        registered.reset();
        handler = nullptr;
        return Outcome::success();
    }
    std::optional<std::string> desktop_trigger() const override { return bound_instead; }
};

struct FakeUrlOpener : ports::UrlOpener {
    std::vector<std::string> opened;
    std::optional<std::string> fail_with;
    Outcome open_url(std::string_view url) override {
        // A failed call leaves no trace in opened.
        if (fail_with) return Outcome::failure(*fail_with);
        opened.emplace_back(url);
        return Outcome::success();
    }
    Outcome reveal_item_in_dir(const std::filesystem::path&) override { return Outcome::success(); }
};

struct FakeAutostart : ports::Autostart {
    bool enabled = false;
    int enable_calls = 0;
    std::optional<std::string> fail_with;
    bool is_enabled() override { return enabled; }
    Outcome enable() override {
        // Counted before the failure check, so a test also sees the attempts that failed.
        ++enable_calls;
        if (fail_with) return Outcome::failure(*fail_with);
        enabled = true;
        return Outcome::success();
    }
    Outcome disable() override {
        enabled = false;
        return Outcome::success();
    }
    // What the entry starts (nothing: missing or edited), and the running program.
    std::optional<std::string> entry_starts;
    // An entry_starts equal to this stands for an entry of the running copy, a different path for
    // one of another copy.
    std::string running = "/usr/bin/tovarine";
    std::optional<std::string> entry_program() override { return entry_starts; }
    std::string program() override { return running; }
};

struct FakeTray : ports::Tray {
    std::optional<ports::TrayIconSpec> built;
    ports::TrayMenuHandler on_menu;
    ports::TrayIconHandler on_icon;
    std::optional<std::string> fail_with;
    Outcome build(const ports::TrayIconSpec& spec, ports::TrayMenuHandler menu,
                  ports::TrayIconHandler icon) override {
        // On failure built and both handlers keep their earlier values.
        if (fail_with) return Outcome::failure(*fail_with);
        built = spec;
        on_menu = std::move(menu);
        on_icon = std::move(icon);
        return Outcome::success();
    }
    // Plays the choice of a menu item. It returns true only after on_menu has run, and false,
    // without calling it, when no tray was built or no item has this id.
    bool activate_menu_item(std::string_view item_id) override {
        if (!built) return false;
        for (const auto& item : built->menu)
            if (item.id == item_id) {
                on_menu(item.id);
                return true;
            }
        return false;
    }
};

}  // namespace tov::testing
