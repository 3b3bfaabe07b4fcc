// State files in the way of the program, one table per kind of fault, each in a prepared
// data folder: lists that protect something and cannot be read keep their protection,
// changes that cannot be saved are answered as errors, ids near the end of the range,
// the folder's lock, and folders or files that are not what they should be.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "app/setup_app.h"
#include "app/single_instance.h"
#include "core/clipboard_watcher.h"
#include "core/excluded_apps.h"
#include "core/history_file.h"
#include "core/ports/foreground_app.h"
#include "core/state_file.h"
#include "fake_services.h"
#include "folder_files.h"
#include "mcp/mcp_hidden.h"
#include "mcp/mcp_server.h"
#include "mcp/tool_call.h"
#include "setup_folder.h"
#include "support/fake_app_handle.h"
#include "support/fake_clipboard.h"
#include "support/page_command.h"
#include "support/fixed_foreground.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeAppHandle;
using testing::dispatch_command;

// The user and group id that the forked child in the unwritable-folder test takes when the tests
// run as root, since permission bits do not hold root back.
constexpr uid_t kNobody = 65534;

using testing::names_starting;
using testing::slurp;

// An empty part is found in every text, so a check made with an empty expected string proves
// nothing.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A data folder, set up as the program does at start, with fake desktop services.
struct Folder : testing::SetupFolder {
    testing::FakeClipboard clipboard;
    testing::FixedForeground foreground;

    // The base set-up goes first because it creates the folder and hooks in the other fakes. The
    // pointers lead to members of this fixture, so they stay good for the whole test.
    void SetUp() override {
        SetupFolder::SetUp();
        app.clipboard_impl = &clipboard;
        app.foreground_impl = &foreground;
    }

    // Another, empty data folder and a fresh state, for the next case of a table.
    void start_afresh_in(const fs::path& other) {
        // The handle's path and the fixture's own copy must change together: set-up reads the
        // first, while the tests write and inspect files through the second. The fakes and
        // app.root stay as they were.
        app.data_folder = other;
        folder = other;
        app.shared.state = default_app_state();
        fs::create_directories(folder);
    }

    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before a following set_up reads it.
    void put(const std::string& name, const std::string& bytes) { std::ofstream(folder / name, std::ios::binary) << bytes; }

    // Set-up in this process, its standard error caught.
    std::string set_up() {
        // The file lies in app.root, outside the data folder, so it is not mixed up with the state
        // files under test. Each call truncates it, so the text returned belongs to this set-up
        // alone.
        const fs::path errors = app.root / "setup-stderr.txt";
        std::fflush(stderr);
        // Descriptor 2 itself is swapped, not a C++ stream, so a message is caught whichever way
        // it is written. The duplicate is what brings the old standard error back.
        int saved = ::dup(2);
        int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
        Outcome done = setup_app(app, extras);
        // Flushed before the descriptor is swapped back, or text still buffered would end up on
        // the real standard error and be absent from the result.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        EXPECT_TRUE(done.ok());
        return slurp(errors);
    }

    CommandResult call(std::string_view name, json args = json::object()) { return dispatch_command(app, name, args); }
    // Runs an MCP tool directly, with no server needed. Unlike call, it reports failure inside the
    // returned JSON, in the isError field, with the message under content.
    json tool(const char* name, json arguments) {
        return call_tool(app, app.shared, json{{"name", name}, {"arguments", std::move(arguments)}}).result;
    }
    // Gives a copy made under the lock. Later commands do not show in it, so a test must call this
    // again after each change it wants to see.
    AppState state() {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        return app.shared.state;
    }
};

// Builds the file through the program's own writer, so it has the form the loader expects. Entries
// keep the order of the ids and differ only in id and text: {3, 4} gives "entry 3" and then "entry
// 4".
std::string history_of(std::initializer_list<std::uint64_t> ids) {
    std::vector<ClipItem> items;
    for (std::uint64_t id : ids) items.push_back(ClipItem{id, "entry " + std::to_string(id), false, 1, {}});
    return history_to_json(items);
}

// ---- lists that hide or exclude

struct DamagedList {
    // One way a list file can be unreadable. bytes matters only for bytes_in_place, and reason is
    // the text that set-up must give for this damage.
    enum Place { bytes_in_place, folder_in_place, link_to_nowhere };
    const char* name;
    std::string bytes;  // written as the file
    Place place = bytes_in_place;
    const char* reason;

    // Nothing may exist at the path yet, since creating a link over an existing name throws. The
    // link's target lies in a folder "unmounted" that is not created here, so following it finds
    // nothing.
    void make(const fs::path& file) const {
        if (place == folder_in_place) fs::create_directories(file / "inside");
        else if (place == link_to_nowhere) fs::create_symlink(file.parent_path() / "unmounted" / file.filename(), file);
        else std::ofstream(file, std::ios::binary) << bytes;
    }
};

// Derives the damage from a sound JSON array, so one table serves both lists. "[3,17]" has 6
// characters: without the last it is "[3,17", and its first half is "[3,". Neither is valid JSON.
std::vector<DamagedList> damaged_lists(const char* sound) {
    std::string whole = sound;
    return {
        {"truncated", whole.substr(0, whole.size() - 1), DamagedList::bytes_in_place, "its content is not valid"},
        {"cut in half", whole.substr(0, whole.size() / 2), DamagedList::bytes_in_place, "its content is not valid"},
        {"empty", "", DamagedList::bytes_in_place, "it is empty"},
        {"not an array", "{\"a\":1}", DamagedList::bytes_in_place, "its content is not valid"},
        {"text after it", whole + "x", DamagedList::bytes_in_place, "its content is not valid"},
        {"a folder in its place", "", DamagedList::folder_in_place, "Is a directory"},
        {"a link that leads nowhere", "", DamagedList::link_to_nowhere,
         "it is a symbolic link that cannot be followed: No such file or directory"},
    };
}

// A hidden list that cannot be read keeps the server off and every entry out of reach,
// across a restart too, until the user saves the list again.
TEST_F(Folder, AHiddenListThatCannotBeReadKeepsTheServerOffUntilSavedAgain) {
    for (const DamagedList& c : damaged_lists("[3,17]")) {
        SCOPED_TRACE(c.name);
        // Only the root path of this second handle is used, as a new place for the data folder.
        // Set-up and commands still run on the fixture's own app.
        FakeAppHandle fresh;
        start_afresh_in(fresh.root / "data");
        put("history.json", history_of({3, 4}));
        // enabled and auto_start are both true, so it is the damaged list that keeps the server
        // off here. With the same settings the server does start further down, once the list has
        // been saved.
        put("mcp_settings.json", R"({"enabled":true,"auto_start":true,"port":0,"token":"t","readonly_master":false,)"
                                 R"("redact_secrets":false,"private_mode":false,"require_approval":{}})");
        c.make(folder / "mcp_hidden.json");

        const std::string errors = set_up();
        EXPECT_TRUE(contains(errors, (folder / "mcp_hidden.json").string() + " could not be read (" + c.reason +
                                         "); the MCP server stays off until the list is saved again"))
            << errors;
        AppState s = state();
        EXPECT_FALSE(current_mcp_server(app));
        EXPECT_TRUE(contains(s.mcp_hidden_unreadable, c.reason)) << s.mcp_hidden_unreadable;
        // Entry 4 is not in the sound list "[3,17]", yet it must be out of reach as well: with the
        // list unreadable, nobody can tell which entries were hidden.
        for (const ClipItem& entry : s.history.items()) EXPECT_FALSE(is_visible_to_mcp(s, entry)) << entry.id;
        // The settings say why the server cannot be switched on.
        CommandResult on = call("set_mcp_enabled", {{"enabled", true}});
        // A failed command carries its message as a JSON string. The test stops here on success,
        // because reading another kind of value as a string below would throw.
        ASSERT_FALSE(on.ok);
        EXPECT_TRUE(contains(on.value.get<std::string>(), "Hide or show an entry")) << on.value;
        EXPECT_FALSE(current_mcp_server(app));
        // A copy recorded again under a new id does not write the list over the old one.
        EXPECT_FALSE(carry_mcp_hidden_on_recopy(app, app.shared.state, 3, 9).has_value());

        // A restart without a save of the list finds it as unreadable as before.
        app.shared.state = default_app_state();
        // Set-up runs again on the same folder with an empty state, which is what a restart
        // amounts to. It shows that neither the first set-up nor the refused calls replaced the
        // damaged file.
        set_up();
        EXPECT_FALSE(state().mcp_hidden_unreadable.empty());

        // The way out: the user hides an entry again; the old file is kept aside.
        ASSERT_TRUE(call("set_mcp_hidden", {{"id", 3}, {"hidden", true}}).ok);
        EXPECT_TRUE(state().mcp_hidden_unreadable.empty());
        // The new list holds only what the user has just chosen. The 17 of the old list is not
        // carried over, which is why the old file is kept beside it.
        EXPECT_EQ(slurp(folder / "mcp_hidden.json"), "[3]");
        EXPECT_EQ(names_starting(folder, "mcp_hidden.json.unreadable-").size(), 1u);
        // The earlier copy still holds the unreadable mark, so visibility has to be judged on a
        // new one. Items 0 and 1 are the entries 3 and 4, in file order.
        s = state();
        EXPECT_TRUE(current_mcp_server(app));  // switched on: it starts now
        EXPECT_FALSE(is_visible_to_mcp(s, s.history.items()[0]));
        EXPECT_TRUE(is_visible_to_mcp(s, s.history.items()[1]));
        // The next row uses the same app and expects no server at its start, so the one that has
        // just started is switched off.
        call("set_mcp_enabled", {{"enabled", false}});
    }
}

// An excluded list that cannot be read records nothing, whatever application is in
// front, until the user saves the list again; what was on the clipboard meanwhile is not
// recorded afterwards either.
TEST_F(Folder, AnExcludedListThatCannotBeReadRecordsNothingUntilSavedAgain) {
    for (const DamagedList& c : damaged_lists(R"(["keepassxc","secret-tool"])")) {
        SCOPED_TRACE(c.name);
        FakeAppHandle fresh;
        start_afresh_in(fresh.root / "data");
        c.make(folder / "excluded_apps.json");

        const std::string errors = set_up();
        EXPECT_TRUE(contains(errors, (folder / "excluded_apps.json").string() + " could not be read (" + c.reason +
                                         "); nothing copied is recorded until the list is saved again"))
            << errors;
        // Passes in a row share this memory, which is how the later pass can tell that the
        // clipboard still holds something it has met before. Each row begins with an empty one.
        WatcherMemory memory;
        for (const char* front : {"/usr/bin/keepassxc", "/usr/bin/gedit", ""}) {
            // The empty name stands for a front application that cannot be determined, given as no
            // value and not as an empty path.
            foreground.path = *front ? std::optional<std::string>(front) : std::nullopt;
            clipboard.text = std::string("password copied in ") + front;
            // The identity changes with the text, so each of the three passes meets a new copy.
            clipboard.identity = clipboard.text.value();
            // All three are excluded although gedit is not in the sound list and the third
            // application is unknown: while the list is unreadable, the name in front makes no
            // difference.
            EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Excluded) << front;
        }
        EXPECT_TRUE(state().history.items().empty());

        ASSERT_TRUE(call("add_excluded_app", {{"appName", "KeePassXC"}}).ok);
        EXPECT_TRUE(state().excluded_apps_unreadable.empty());
        // The name is stored in lower case, "KeePassXC" as "keepassxc". The other name from the
        // old list is not recovered, only kept in the file set aside.
        EXPECT_EQ(slurp(folder / "excluded_apps.json"), R"(["keepassxc"])");
        EXPECT_EQ(names_starting(folder, "excluded_apps.json.unreadable-").size(), 1u);
        // gedit is not on the new list, but the clipboard still holds the last text from the loop.
        // The exclusion is over, and the text must be held back all the same.
        foreground.path = "/usr/bin/gedit";
        EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Withheld);  // copied while unknown
        clipboard.text = "copied in the editor";
        // A new identity marks a new copy, so recording resumes. The single history entry checked
        // below proves that none of the earlier texts slipped in.
        clipboard.identity = "owner-2";
        EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
        ASSERT_EQ(state().history.items().size(), 1u);
        EXPECT_EQ(state().history.items()[0].text, "copied in the editor");
    }
}

// A missing list is an empty one, as before: nothing was ever hidden or excluded.
TEST_F(Folder, AMissingListIsEmptyAndProtectsNothing) {
    put("history.json", history_of({1}));
    EXPECT_FALSE(contains(set_up(), "could not be read"));
    AppState s = state();
    EXPECT_TRUE(s.mcp_hidden_unreadable.empty());
    EXPECT_TRUE(s.excluded_apps_unreadable.empty());
    EXPECT_TRUE(is_visible_to_mcp(s, s.history.items()[0]));
}

// ---- changes that cannot be saved

// No file may grow while it lives: every write fails as on a full disk ("File too
// large" from the kernel rather than "No space left on device", through the same path).
struct WritesFail {
    // The limits as they were, put back by the destructor. The limit applies to the whole process,
    // including the test's own output to a file, so the object should live only as long as the
    // call being tested.
    rlimit before{};
    WritesFail() {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &before);
        // Only the soft limit drops to 0. The hard one stays, because a process without privileges
        // could not raise it again. SIGXFSZ is ignored first, since by default it would end the
        // process instead of letting the write fail.
        rlimit none = before;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~WritesFail() { ::setrlimit(RLIMIT_FSIZE, &before); }
};

// One change and the proof that it failed properly. Exactly one of page and tool is set and the
// other is null, and the loop picks by that. file is the name the error message must mention.
struct SavingCall {
    const char* name;
    const char* file;
    std::function<CommandResult(Folder&)> page;   // a page command, or
    std::function<json(Folder&)> tool;             // an MCP tool
    std::function<bool(Folder&)> kept_in_memory;  // the change is there all the same
};

// The rows share one state and build on each other, so their order counts. Seven entries become 6
// and then 5 by the deletions, add_clip makes 6, and the list is then 1, 4, 5, 6, 7 and the new
// one, which is why entry 5 is looked for at index 2. delete_clip leaves 5, and clear_history
// leaves 2, as many as earlier rows pinned.
TEST_F(Folder, ACommandOrToolWhoseChangeCannotBeSavedAnswersAnError) {
    put("history.json", history_of({1, 2, 3, 4, 5, 6, 7}));
    set_up();
    // With approval switched off for the tools listed, the tool rows reach their save and do not
    // stop at a request for consent.
    for (auto& [tool, required] : app.shared.state.mcp_config.require_approval) required = false;
    const std::vector<SavingCall> calls = {
        {"pin_item", "history.json", [](Folder& f) { return f.call("pin_item", {{"id", 1}}); }, nullptr,
         [](Folder& f) { return f.state().history.items()[0].pinned; }},
        {"add_tag", "history.json", [](Folder& f) { return f.call("add_tag", {{"id", 1}, {"tag", "t"}}); }, nullptr,
         [](Folder& f) { return f.state().history.items()[0].tags.size() == 1; }},
        {"remove_tag", "history.json", [](Folder& f) { return f.call("remove_tag", {{"id", 1}, {"tag", "t"}}); },
         nullptr, [](Folder& f) { return f.state().history.items()[0].tags.empty(); }},
        {"delete_item", "history.json", [](Folder& f) { return f.call("delete_item", {{"id", 2}}); }, nullptr,
         [](Folder& f) { return f.state().history.items().size() == 6; }},
        {"delete_template", "history.json", [](Folder& f) { return f.call("delete_template", {{"id", 3}}); }, nullptr,
         [](Folder& f) { return f.state().history.items().size() == 5; }},
        {"set_quick_slot", "quick_slots.json",
         [](Folder& f) { return f.call("set_quick_slot", {{"slot", "1"}, {"name", "n"}, {"content", "c"}}); }, nullptr,
         [](Folder& f) { return f.state().quick_slots.size() == 1; }},
        {"clear_quick_slot", "quick_slots.json", [](Folder& f) { return f.call("clear_quick_slot", {{"slot", "1"}}); },
         nullptr, [](Folder& f) { return f.state().quick_slots.empty(); }},
        {"set_max_history", "app_settings.json", [](Folder& f) { return f.call("set_max_history", {{"max", 300}}); },
         nullptr, [](Folder& f) { return f.state().max_history == 300; }},
        {"update_shortcut", "app_settings.json",
         [](Folder& f) { return f.call("update_shortcut", {{"shortcut", "Ctrl+Alt+H"}}); }, nullptr,
         [](Folder& f) { return f.state().current_shortcut == "Ctrl+Alt+H"; }},
        {"set_backup_interval", "backup_config.json",
         [](Folder& f) { return f.call("set_backup_interval", {{"hours", 5}}); }, nullptr,
         [](Folder& f) { return f.state().interval_hours == 5; }},
        {"add_excluded_app", "excluded_apps.json",
         [](Folder& f) { return f.call("add_excluded_app", {{"appName", "keepassxc"}}); }, nullptr,
         [](Folder& f) { return f.state().excluded_apps.size() == 1; }},
        {"remove_excluded_app", "excluded_apps.json",
         [](Folder& f) { return f.call("remove_excluded_app", {{"appName", "keepassxc"}}); }, nullptr,
         [](Folder& f) { return f.state().excluded_apps.empty(); }},
        {"set_mcp_hidden", "mcp_hidden.json",
         [](Folder& f) { return f.call("set_mcp_hidden", {{"id", 4}, {"hidden", true}}); }, nullptr,
         [](Folder& f) { return f.state().mcp_hidden_ids.count(4) == 1; }},
        {"set_mcp_readonly", "mcp_settings.json", [](Folder& f) { return f.call("set_mcp_readonly", {{"on", true}}); },
         nullptr, [](Folder& f) { return f.state().mcp_config.readonly_master; }},
        {"set_mcp_readonly off", "mcp_settings.json",
         [](Folder& f) { return f.call("set_mcp_readonly", {{"on", false}}); }, nullptr,
         [](Folder& f) { return !f.state().mcp_config.readonly_master; }},
        // Switched off, so that nothing binds: only the save can fail.
        {"set_mcp_enabled off", "mcp_settings.json",
         [](Folder& f) { return f.call("set_mcp_enabled", {{"enabled", false}}); }, nullptr,
         [](Folder& f) { return !f.state().mcp_config.enabled; }},
        {"set_mcp_port", "mcp_settings.json", [](Folder& f) { return f.call("set_mcp_port", {{"port", 47123}}); },
         nullptr, [](Folder& f) { return f.state().mcp_config.port == 47123; }},
        {"set_mcp_redact", "mcp_settings.json", [](Folder& f) { return f.call("set_mcp_redact", {{"on", true}}); },
         nullptr, [](Folder& f) { return f.state().mcp_config.redact_secrets; }},
        {"set_mcp_private_mode", "mcp_settings.json",
         [](Folder& f) { return f.call("set_mcp_private_mode", {{"on", false}}); }, nullptr,
         [](Folder& f) { return !f.state().mcp_config.private_mode; }},
        {"set_mcp_approval", "mcp_settings.json",
         [](Folder& f) { return f.call("set_mcp_approval", {{"tool", "x"}, {"required", true}}); }, nullptr,
         [](Folder& f) { return f.state().mcp_config.require_approval.count("x") == 1; }},
        {"tool add_clip", "history.json", nullptr, [](Folder& f) { return f.tool("add_clip", {{"text", "new"}}); },
         [](Folder& f) { return f.state().history.items().back().text == "new"; }},
        {"tool pin_clip", "history.json", nullptr, [](Folder& f) { return f.tool("pin_clip", {{"id", 5u}}); },
         [](Folder& f) { return f.state().history.items()[2].pinned; }},
        {"tool set_quick_slot", "quick_slots.json", nullptr,
         [](Folder& f) { return f.tool("set_quick_slot", {{"slot", "2"}, {"name", "n"}, {"content", "c"}}); },
         [](Folder& f) { return f.state().quick_slots.size() == 1; }},
        {"tool delete_clip", "history.json", nullptr, [](Folder& f) { return f.tool("delete_clip", {{"id", 6u}}); },
         [](Folder& f) { return f.state().history.items().size() == 5; }},
        {"tool clear_history", "history.json", nullptr, [](Folder& f) { return f.tool("clear_history", json::object()); },
         [](Folder& f) { return f.state().history.items().size() == 2; }},
    };
    for (const SavingCall& c : calls) {
        SCOPED_TRACE(c.name);
        std::string answer;
        bool failed = false;
        {
            // The limit covers just the call. The answer is copied out and checked after the
            // block, when files can be written again, so a failing check can still be reported.
            WritesFail full;
            if (c.page) {
                CommandResult r = c.page(*this);
                failed = !r.ok;
                // An error is a plain string and is taken without JSON quotes. Anything else is
                // dumped, so an unexpected success shows up in the failure message.
                answer = r.value.is_string() ? r.value.get<std::string>() : r.value.dump();
            } else {
                json r = c.tool(*this);
                // A result without isError counts as success here, so the row then fails as it
                // should.
                failed = r.value("isError", false);
                answer = r["content"][0].value("text", "");
            }
        }
        EXPECT_TRUE(failed) << answer;
        EXPECT_TRUE(contains(answer, std::string(c.file) + " could not be saved (File too large)")) << answer;
        // Looked at after the failed save: the change must not have been rolled back, in keeping
        // with an answer that speaks only of saving.
        EXPECT_TRUE(c.kept_in_memory(*this));
    }
    // The next save writes what was kept.
    ASSERT_TRUE(call("pin_item", {{"id", 1}}).ok);
    std::optional<std::vector<ClipItem>> saved = parse_history(slurp(folder / "history.json"));
    ASSERT_TRUE(saved);
    // The whole list is compared, not just entry 1, so the tags, deletions and additions whose own
    // saves failed must all have reached the file with this one save.
    EXPECT_EQ(*saved, state().history.items());
    ASSERT_TRUE(call("set_max_history", {{"max", 300}}).ok);
    // Only the history limit was set again, but the file must also hold the shortcut whose own
    // save failed. The settings are written as a whole, from memory.
    EXPECT_TRUE(contains(slurp(folder / "app_settings.json"), "Ctrl+Alt+H"));
}

// ---- ids

TEST_F(Folder, AHistoryWithIdsAtTheEndOfTheRangeIsRefusedAtLoad) {
    // The boundary from both sides, and then the largest 64-bit number. For that last one, largest
    // + 1 wraps round to 0, which is the id of the other entry in the file, so a new clip would
    // share its id.
    struct Case {
        std::uint64_t largest;
        bool kept;
    } cases[] = {{kLargestClipId, true}, {kLargestClipId + 1, false}, {~std::uint64_t(0), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.largest);
        FakeAppHandle fresh;
        start_afresh_in(fresh.root / "data");
        put("history.json", history_of({0, c.largest}));
        const std::string errors = set_up();
        if (c.kept) {
            EXPECT_EQ(state().history.items().size(), 2u);
            // New ids continue after the largest one loaded, which for this row is already one
            // past the limit.
            EXPECT_EQ(state().next_id, c.largest + 1);
            continue;
        }
        EXPECT_TRUE(contains(errors, "is refused: it holds the id " + std::to_string(c.largest))) << errors;
        // The refusal is for the whole file: entry 0 has a valid id and is still not loaded.
        EXPECT_TRUE(state().history.items().empty());
        // A new entry cannot meet an old one: delete_clip removes exactly one.
        json added = tool("add_clip", {{"text", "new"}});
        // The default is true, so an answer that lacks the field fails the check and is not taken
        // for success.
        EXPECT_FALSE(added.value("isError", true)) << added;
        ASSERT_EQ(state().history.items().size(), 1u);
        // The refused file is kept aside by the first save.
        EXPECT_EQ(names_starting(folder, "history.json.unreadable-").size(), 1u);
        EXPECT_TRUE(contains(slurp(folder / names_starting(folder, "history.json.unreadable-")[0]),
                             std::to_string(c.largest)));
    }
}

// The last id the loader takes is the last one handed out: past it a copy or an added
// clip is refused with the reason, and the history still loads at the next start.
TEST_F(Folder, NoNewIdGoesPastTheLargestTheLoaderTakes) {
    // The largest id in the file is one below the limit, which leaves exactly one id to hand out.
    put("history.json", history_of({0, kLargestClipId - 1}));
    set_up();
    json added = tool("add_clip", {{"text", "the last id"}});
    EXPECT_FALSE(added.value("isError", true)) << added;
    EXPECT_EQ(state().history.items().back().id, kLargestClipId);

    json refused = tool("add_clip", {{"text", "one past it"}});
    EXPECT_TRUE(refused.value("isError", false)) << refused;
    EXPECT_TRUE(contains(refused.dump(), kNoClipIdLeft)) << refused;
    WatcherMemory memory;
    clipboard.text = "copied after the last id";
    clipboard.identity = "owner-9";
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::NoIdLeft);
    // Two loaded and one added: neither the refused tool call nor the refused copy left an entry
    // behind.
    EXPECT_EQ(state().history.items().size(), 3u);

    // Starting over from the saved file shows that the last id handed out is also one the loader
    // accepts.
    app.shared.state = default_app_state();
    const std::string errors = set_up();
    EXPECT_FALSE(contains(errors, "is refused")) << errors;
    ASSERT_EQ(state().history.items().size(), 3u);
    EXPECT_EQ(state().history.items().back().id, kLargestClipId);
}

// ---- the folder's lock

TEST_F(Folder, TheFolderStaysLockedWhenALockFileBesideItIsDeleted) {
    // The first claim stays in scope while the second is tried, so the two compete within one
    // process.
    InstanceStart first = claim_data_folder(folder, [] {}, std::chrono::milliseconds(500));
    ASSERT_EQ(first.claim, InstanceClaim::first) << first.message;
    std::error_code ec;
    // With the error code the call does not throw, and a missing file is no error either, so the
    // test does not depend on a lock file of this name.
    fs::remove(folder / "instance.lock", ec);
    // Everything but the socket goes, so the claim cannot rest on some other file in the folder.
    // The second claim must still not come out as first, and its message must name the folder.
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != "instance.socket") fs::remove_all(e.path());
    InstanceStart second = claim_data_folder(folder, [] {}, std::chrono::milliseconds(500));
    EXPECT_NE(second.claim, InstanceClaim::first) << second.message;
    EXPECT_TRUE(contains(second.message, folder.string())) << second.message;
}

// ---- what stands in a file's place

TEST_F(Folder, WhatStandsInAStateFilesPlaceIsNamedForWhatItIs) {
    // An ordinary open of a pipe that has no writer would wait for ever, so set-up has to find out
    // the kind of file before reading it. /dev/null would read as an empty file, and the message
    // must call it a device instead.
    struct Case {
        const char* name;
        std::function<void(Folder&)> make;
        const char* line;
    } cases[] = {
        {"a named pipe", [](Folder& f) { ::mkfifo((f.folder / "history.json").c_str(), 0600); },
         "(it is a named pipe, not a regular file)"},
        {"a link to a device", [](Folder& f) { fs::create_symlink("/dev/null", f.folder / "history.json"); },
         "(it is a device, not a regular file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAppHandle fresh;
        start_afresh_in(fresh.root / "data");
        c.make(*this);
        const std::string errors = set_up();
        EXPECT_TRUE(contains(errors, "cannot read " + (folder / "history.json").string() + " " + c.line)) << errors;
        // Something does stand at the path, so a message that the file is missing would mislead
        // the user.
        EXPECT_FALSE(contains(errors, "No such file")) << errors;
    }
}

// A state file that is a symbolic link is followed: the file it names gets the change
// and the link stays. One that leads nowhere is refused with the reason.
TEST_F(Folder, ASymlinkedStateFileIsFollowed) {
    // The real file lies outside the data folder, in a directory of its own, as when a user keeps
    // the state in a synchronised place.
    const fs::path elsewhere = app.root / "synced" / "history.json";
    fs::create_directories(elsewhere.parent_path());
    std::ofstream(elsewhere) << history_of({1});
    fs::create_symlink(elsewhere, folder / "history.json");
    set_up();
    ASSERT_EQ(state().history.items().size(), 1u);
    ASSERT_TRUE(call("pin_item", {{"id", 1}}).ok);
    // Renaming a finished file over the link's own path would replace the link with a regular file
    // and leave the target unchanged. This check and the next rule that out.
    EXPECT_TRUE(fs::is_symlink(folder / "history.json"));
    EXPECT_TRUE(contains(slurp(elsewhere), "\"pinned\":true"));

    // The link now leads nowhere. The save must fail with the reason, and must neither put a
    // regular file in the link's place nor remove the link.
    fs::remove(elsewhere);
    CommandResult r = call("pin_item", {{"id", 1}});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(contains(r.value.dump(), "it is a symbolic link that cannot be followed: No such file or directory"))
        << r.value;
    EXPECT_TRUE(fs::is_symlink(folder / "history.json"));
}

// A data folder that cannot be written: the start goes on in memory with one line, the
// commands say their change was not saved, and no file is touched.
TEST_F(Folder, AFolderThatCannotBeWrittenWorksInMemoryWithOneLine) {
    put("history.json", history_of({1, 2}));
    // Root may write whatever the permission bits say, so as root the test has to give up that
    // identity to see any failure at all.
    const bool root = ::geteuid() == 0;
    // Read and search rights stay for everyone: existing files can be found and read, but none can
    // be created, renamed or removed.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // The owner may still write the file itself, so when the tests do not run as root the refusal
    // comes from the folder. The read right for others lets the child load the history after
    // changing its user.
    fs::permissions(folder / "history.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    if (root) {
        // The child must be able to pass through the directories above the data folder once it is
        // no longer root. The search right is enough for that.
        fs::permissions(app.root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(folder.parent_path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    }
    const fs::path errors = app.root / "child-stderr.txt";
    const fs::path answers = app.root / "child-answers.txt";
    // The work is done in a child because giving up root and redirecting descriptor 2 cannot be
    // confined to a part of the process. It leaves through _exit, so no test clean-up runs twice,
    // and the codes 3 to 6 tell which step failed.
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        ::dup2(fd, 2);
        // Both output files are opened while the child still has its first identity. Open
        // descriptors keep working after the change of user, whereas app.root may not be writable
        // any more.
        std::FILE* out = std::fopen(answers.c_str(), "w");
        // The groups go before the user, because after setuid the process no longer has the right
        // to change them.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(3);
        if (setup_app(app, extras).failed()) ::_exit(4);
        if (app.shared.state.history.items().size() != 2) ::_exit(5);
        CommandResult pinned = dispatch_command(app, "pin_item", json{{"id", 1}});
        CommandResult slot = dispatch_command(app, "set_quick_slot", json{{"slot", "1"}, {"name", "n"}, {"content", "c"}});
        // Each call gives one line, ok as 0 or 1 and then the value as JSON. A refused change
        // therefore begins with 0, a space and a quotation mark, which is what the parent looks
        // for.
        std::fprintf(out, "%d %s\n%d %s\n", pinned.ok, pinned.value.dump().c_str(), slot.ok, slot.value.dump().c_str());
        // Closed by hand because _exit does not flush stdio buffers, and the answers would be
        // lost.
        std::fclose(out);
        ::_exit(app.shared.state.history.items()[0].pinned ? 0 : 6);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code means something only if the child ended by itself and was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string said = slurp(errors);
    const std::string line = "tovarine: the data folder " + folder.string() +
                             " cannot be written (Permission denied); working in memory, so changes made in this "
                             "run are not saved\n";
    // Compared for equality, so the two failed commands and the rest of set-up may not add a line
    // of their own.
    EXPECT_EQ(said, line);
    const std::string answered = slurp(answers);
    EXPECT_TRUE(contains(answered, "0 \"the change is kept for now, but history.json could not be saved (Permission denied)"))
        << answered;
    EXPECT_TRUE(contains(answered, "0 \"the change is kept for now, but quick_slots.json could not be saved")) << answered;
    EXPECT_EQ(slurp(folder / "history.json"), history_of({1, 2}));
    // history.json is the only entry left, so no quick slot file, temporary file or lock file was
    // created along the way.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    // Gives the write right back, without which the contents of the folder could not be deleted by
    // an ordinary user.
    fs::permissions(folder, fs::perms::owner_all);
}

}  // namespace
}  // namespace tov
