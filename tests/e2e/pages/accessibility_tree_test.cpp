// What a screen reader meets in the real program: the history window's search box, rows
// and buttons and the settings window's tabs and switches, with their names, roles and
// states, read on the session's accessibility bus (as every desktop starts it) in English
// and in German. The other tests run with the toolkit's accessibility bridge off; this one
// turns it on for the program it starts.
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "pages_fixture.h"

namespace tov::e2e {
namespace {

struct Node {
    int depth = 0;
    std::string role;
    std::string name;
    std::vector<std::string> states;
    bool has(const std::string& state) const { return std::find(states.begin(), states.end(), state) != states.end(); }
};

std::vector<Node> read_tree(pid_t pid) {
    std::istringstream lines(command_output("/usr/bin/python3 " TOV_ATSPI_TREE " " + std::to_string(pid) + " 2>/dev/null"));
    std::vector<Node> nodes;
    std::string line;
    while (std::getline(lines, line)) {
        auto value = nlohmann::json::parse(line, nullptr, false);
        if (value.is_discarded()) continue;
        nodes.push_back({value.value("depth", 0), value.value("role", ""), value.value("name", ""),
                         value.value("states", std::vector<std::string>{})});
    }
    return nodes;
}

bool press(pid_t pid, const std::string& name) {
    return command_output("/usr/bin/python3 " TOV_ATSPI_TREE " " + std::to_string(pid) + " --press '" + name +
                          "' >/dev/null 2>&1; echo $?") == "0\n";
}

std::vector<const Node*> find_all(const std::vector<Node>& nodes, const std::string& role, const std::string& name = "") {
    std::vector<const Node*> found;
    for (const Node& node : nodes)
        if (node.role == role && (name.empty() || node.name == name)) found.push_back(&node);
    return found;
}

// A switch is told as a toggle (or, by newer engines, as a switch) that is checked or not.
const Node* find_switch(const std::vector<Node>& nodes, const std::string& name) {
    for (const Node& node : nodes)
        if ((node.role == "toggle button" || node.role == "switch" || node.role == "check box") && node.name == name) return &node;
    return nullptr;
}

// Reads the tree until the condition holds on it (the engine builds it as the page draws).
std::vector<Node> tree_when(pid_t pid, const std::function<bool(const std::vector<Node>&)>& ready) {
    std::vector<Node> nodes;
    wait_until([&] {
        nodes = read_tree(pid);
        return ready(nodes);
    }, 30000ms);
    return nodes;
}

std::string dump(const std::vector<Node>& nodes) {
    std::string text;
    for (const Node& node : nodes) {
        if (node.role == "section" || node.role == "paragraph" || node.role == "static" || node.role == "text") continue;
        text += std::string(static_cast<size_t>(node.depth), ' ') + node.role + " \"" + node.name + "\"";
        for (const auto& s : node.states)
            if (s == "focused" || s == "selected" || s == "checked" || s == "pressed") text += " [" + s + "]";
        text += "\n";
    }
    return text;
}

// The accessibility bus is turned on in the test's own D-Bus session for the program that
// this test starts; the variable that keeps the bridge off goes back for the tests after it.
struct AccessibilityOn {
    AccessibilityOn() {
        unsetenv("NO_AT_BRIDGE");
        command_output(
            "gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
            "org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null 2>&1");
    }
    ~AccessibilityOn() { setenv("NO_AT_BRIDGE", "1", 1); }
};

struct Texts {
    std::string language;
    std::string search, history, settings, close, copy, del, pin;
    std::string general, slots, auto_paste;
};

const Texts kEnglish{"en", "Search… (fuzzy, / to focus)", "History", "Settings", "Close", "Copy", "Delete", "Pin",
                     "General", "Slots", "Toggle auto paste"};
const Texts kGerman{"de", "Suchen… (unscharf, / zum Fokussieren)", "Verlauf", "Einstellungen", "Schließen", "Kopieren",
                    "Löschen", "Anheften", "Allgemein", "Slots", "Automatisches Einfügen umschalten"};

void write_entries(const ProgramProcess& program) {
    std::filesystem::create_directories(program.data_folder());
    nlohmann::json list = nlohmann::json::array();
    const char* texts[] = {"first entry", "https://example.com/second", "third entry"};
    for (int i = 0; i < 3; ++i)
        list.push_back({{"id", 3 - i}, {"text", texts[i]}, {"pinned", false}, {"created_at", 1700000000 - i}, {"tags", nlohmann::json::array()}});
    std::ofstream(program.data_folder() / "history.json") << list.dump();
}

class AccessibilityTree : public testing::TestWithParam<Texts> {};

TEST_P(AccessibilityTree, HistoryAndSettingsWindowsTellNamesRolesAndStates) {
    const Texts& t = GetParam();
    AccessibilityOn on;
    ProgramProcess program;
    write_entries(program);
    if (t.language != "en") {
        std::ofstream(program.data_folder() / "tovarine-settings.json")
            << nlohmann::json{{"settings", {{"language", t.language}}}}.dump();
    }
    program.start();
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(program.data_folder() / "autostart_initialized"); }, 60000ms))
        << program_log(program);
    press_shortcut("ctrl+shift+v");
    ASSERT_TRUE(wait_for_focused_history(program)) << program_log(program);

    // The history window: the search box with the keyboard, the list as its popup grid of
    // rows, and every button named.
    auto history = tree_when(program.pid(), [&](const std::vector<Node>& nodes) {
        return !find_all(nodes, "combo box", t.search).empty() && find_all(nodes, "table row").size() >= 3;
    });
    auto search = find_all(history, "combo box", t.search);
    ASSERT_EQ(search.size(), 1u) << dump(history);
    EXPECT_TRUE(search[0]->has("focused")) << dump(history);
    EXPECT_EQ(find_all(history, "table", t.history).size(), 1u) << dump(history);
    EXPECT_EQ(find_all(history, "table row").size(), 3u) << dump(history);
    for (const auto* name : {&t.settings, &t.close})
        EXPECT_EQ(find_all(history, "push button", *name).size(), 1u) << *name << "\n" << dump(history);
    for (const auto* name : {&t.copy, &t.del, &t.pin})
        EXPECT_EQ(find_all(history, "push button", *name).size(), 3u) << *name << "\n" << dump(history);
    for (const Node* row : find_all(history, "table row")) EXPECT_FALSE(row->has("selected")) << dump(history);

    // The arrow key selects the first row, and the tree says so.
    press_keys("Down");
    history = tree_when(program.pid(), [](const std::vector<Node>& nodes) {
        for (const Node* row : find_all(nodes, "table row"))
            if (row->has("selected")) return true;
        return false;
    });
    auto rows = find_all(history, "table row");
    ASSERT_EQ(rows.size(), 3u) << dump(history);
    EXPECT_TRUE(rows[0]->has("selected")) << dump(history);
    EXPECT_FALSE(rows[1]->has("selected")) << dump(history);

    // The settings window, opened by the history window's settings button pressed through
    // its accessible action: five tabs, the first selected, and switches that say their state.
    ASSERT_TRUE(press(program.pid(), t.settings)) << dump(history);
    ASSERT_TRUE(wait_until([&] { return visible_window(program.pid(), kSettingsTitle).has_value(); }));
    auto settings = tree_when(program.pid(), [&](const std::vector<Node>& nodes) {
        return find_all(nodes, "page tab").size() >= 5 && find_switch(nodes, t.auto_paste) != nullptr;
    });
    EXPECT_EQ(find_all(settings, "page tab list").size(), 1u) << dump(settings);
    auto tabs = find_all(settings, "page tab");
    ASSERT_EQ(tabs.size(), 5u) << dump(settings);
    EXPECT_EQ(tabs[0]->name, t.general) << dump(settings);
    EXPECT_TRUE(tabs[0]->has("selected")) << dump(settings);
    EXPECT_FALSE(tabs[1]->has("selected")) << dump(settings);
    const Node* auto_paste = find_switch(settings, t.auto_paste);
    ASSERT_NE(auto_paste, nullptr) << dump(settings);
    EXPECT_TRUE(auto_paste->has("checked")) << dump(settings);

    // The MCP tab's switches are switches too: the server off, each approval on.
    ASSERT_TRUE(press(program.pid(), "MCP")) << dump(settings);
    settings = tree_when(program.pid(), [](const std::vector<Node>& nodes) {
        return find_switch(nodes, "Enable MCP server") != nullptr && find_switch(nodes, "paste_clip") != nullptr;
    });
    const Node* enable = find_switch(settings, "Enable MCP server");
    ASSERT_NE(enable, nullptr) << dump(settings);
    EXPECT_FALSE(enable->has("checked")) << dump(settings);
    const Node* paste = find_switch(settings, "paste_clip");
    ASSERT_NE(paste, nullptr) << dump(settings);
    EXPECT_TRUE(paste->has("checked")) << dump(settings);
    auto mcp_tab = find_all(settings, "page tab", "MCP");
    ASSERT_EQ(mcp_tab.size(), 1u) << dump(settings);
    EXPECT_TRUE(mcp_tab[0]->has("selected")) << dump(settings);
}

INSTANTIATE_TEST_SUITE_P(Languages, AccessibilityTree, testing::Values(kEnglish, kGerman),
                         [](const testing::TestParamInfo<Texts>& param) { return param.param.language; });

}  // namespace
}  // namespace tov::e2e
