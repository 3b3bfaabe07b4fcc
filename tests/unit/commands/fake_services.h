// Small fakes of the desktop services that the command layer and set-up use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/outcome.h"
#include "platform/autostart.h"
#include "platform/hot_keys.h"
#include "platform/tray.h"
#include "platform/url_opener.h"

namespace tov::testing {

struct FakeHotKeys : platform::HotKeys {
    std::optional<platform::HotKeyCombo> registered;  // what is grabbed now
    platform::HotKeyHandler handler;
    std::vector<platform::HotKeyCombo> registrations;  // every successful registration
    int unregister_calls = 0;
    std::optional<std::string> refuse_with;  // the next registrations fail with this

    Outcome register_hot_key(const platform::HotKeyCombo& combo, platform::HotKeyHandler h) override {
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
};

struct FakeUrlOpener : platform::UrlOpener {
    std::vector<std::string> opened;
    std::optional<std::string> fail_with;
    Outcome open_url(std::string_view url) override {
        if (fail_with) return Outcome::failure(*fail_with);
        opened.emplace_back(url);
        return Outcome::success();
    }
    Outcome reveal_item_in_dir(const std::filesystem::path&) override { return Outcome::success(); }
};

struct FakeAutostart : platform::Autostart {
    bool enabled = false;
    int enable_calls = 0;
    std::optional<std::string> fail_with;
    bool is_enabled() override { return enabled; }
    Outcome enable() override {
        ++enable_calls;
        if (fail_with) return Outcome::failure(*fail_with);
        enabled = true;
        return Outcome::success();
    }
    Outcome disable() override {
        enabled = false;
        return Outcome::success();
    }
};

struct FakeTray : platform::Tray {
    std::optional<platform::TrayIconSpec> built;
    platform::TrayMenuHandler on_menu;
    platform::TrayIconHandler on_icon;
    std::optional<std::string> fail_with;
    Outcome build(const platform::TrayIconSpec& spec, platform::TrayMenuHandler menu,
                  platform::TrayIconHandler icon) override {
        if (fail_with) return Outcome::failure(*fail_with);
        built = spec;
        on_menu = std::move(menu);
        on_icon = std::move(icon);
        return Outcome::success();
    }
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
