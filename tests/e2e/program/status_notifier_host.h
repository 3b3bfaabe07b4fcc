// The test's panel: a StatusNotifierWatcher on the session bus, so the program puts its
// tray icon up as a StatusNotifierItem, and a reader and clicker of the item's menu
// over its exported D-Bus menu, as a panel does when the user picks an entry.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tov::e2e {

struct TrayMenuEntry {
    int id = 0;
    std::string label;
};

class StatusNotifierHost {
public:
    // Owns "org.kde.StatusNotifierWatcher"; false from started() when it could not.
    StatusNotifierHost();
    ~StatusNotifierHost();
    bool started() const;

    // The bus name and object path of the last item that registered, once one has.
    std::optional<std::pair<std::string, std::string>> registered_item() const;

    // The top-level entries of the item's menu, in the order shown.
    std::vector<TrayMenuEntry> menu_entries(std::string* error = nullptr) const;
    // Sends the menu's "clicked" event for the entry with this label. Without waiting,
    // the event goes out with no reply expected (for an entry that ends the program
    // before it could answer).
    bool click_menu_entry(const std::string& label, std::string* error = nullptr, bool wait_for_reply = true) const;

    // The menu's object path and the id of the entry with this label, looked up now so
    // that the click can be sent later, while the program cannot answer questions.
    std::optional<std::pair<std::string, int>> menu_entry_target(const std::string& label) const;
    // Sends "clicked" for that entry with no reply expected.
    bool send_menu_click(const std::pair<std::string, int>& target, std::string* error = nullptr) const;

    // Calls the item's "Activate", as a panel does on a left click.
    bool activate_item(std::string* error = nullptr) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tov::e2e
