/*
 * Checks the command layer end to end, from the JSON arguments of a page call to the answer and
 * the state left behind. The conversion tests hand single values to convert_arg_value, while the
 * DispatchTest cases send whole calls through dispatch_command to a FakeAppHandle, then read the
 * CommandResult and app.shared.state. The table tests compare the command rows with expectations
 * written out here, so a new or changed command needs an edit in them too. The last test joins
 * both sides: it builds a payload from a row's own argument specs and runs the body with it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>

#include "commands/command_args.h"
#include "core/history_file.h"
#include "core/ports/foreground_app.h"
#include "core/ports/key_sender.h"
#include "fake_services.h"
#include "support/fake_app_handle.h"
#include "support/fake_clipboard.h"
#include "support/page_command.h"
#include "support/fixed_foreground.h"

namespace tov {
namespace {

using nlohmann::json;
using testing::FakeAppHandle;
using testing::dispatch_command;

// What every argument kind accepts and refuses, as the page's JSON arrives.
TEST(CommandArgs, ConversionTable) {
    // For an accepted value reason_part stays empty and is not looked at; for a refused one it has
    // to occur somewhere in the reason, so a short piece is enough where the full wording does not
    // matter.
    struct Case {
        ArgKind kind;
        const char* payload;  // the JSON text of the value
        bool accepted;
        const char* reason_part;  // a piece of the refusal's reason
    };
    // The edges decide which reason is expected. 18446744073709551615 is the largest 64-bit value;
    // one more no longer fits an integer, so the JSON parser makes it a floating point number and
    // the refusal is about type. 4294967296 is still an integer when parsed, so for u32 the
    // refusal is about value. 5.0 is refused although it is whole, because the kind of JSON number
    // counts and not its size.
    const Case cases[] = {
        {ArgKind::text, R"("")", true, ""},
        {ArgKind::text, R"("any text \u00e9")", true, ""},
        {ArgKind::text, "null", false, "invalid type: null, expected a string"},
        {ArgKind::text, "5", false, "invalid type: integer `5`, expected a string"},
        {ArgKind::text, "true", false, "boolean `true`"},
        {ArgKind::text, "[]", false, "sequence"},
        {ArgKind::text, "{}", false, "map"},
        {ArgKind::boolean, "true", true, ""},
        {ArgKind::boolean, "false", true, ""},
        {ArgKind::boolean, "0", false, "expected a boolean"},
        {ArgKind::boolean, R"("true")", false, "invalid type: string \"true\", expected a boolean"},
        {ArgKind::boolean, "null", false, "invalid type: null"},
        {ArgKind::u64, "0", true, ""},
        {ArgKind::u64, "18446744073709551615", true, ""},
        {ArgKind::u64, "18446744073709551616", false, "floating point"},
        {ArgKind::u64, "-1", false, "invalid value: integer `-1`, expected an unsigned 64-bit integer"},
        {ArgKind::u64, "5.0", false, "invalid type: floating point `5.0`"},
        {ArgKind::u64, "1.5", false, "floating point"},
        {ArgKind::u64, "1e3", false, "floating point"},
        {ArgKind::u64, R"("12")", false, "invalid type: string \"12\""},
        {ArgKind::u64, "null", false, "invalid type: null"},
        {ArgKind::u64, "true", false, "boolean"},
        {ArgKind::word, "200", true, ""},
        {ArgKind::word, "18446744073709551615", true, ""},
        {ArgKind::word, "-200", false, "invalid value"},
        {ArgKind::word, "2.5", false, "floating point"},
        {ArgKind::u32, "0", true, ""},
        {ArgKind::u32, "4294967295", true, ""},
        {ArgKind::u32, "4294967296", false, "invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
        {ArgKind::u32, "-3", false, "invalid value"},
        {ArgKind::u32, R"("24")", false, "string"},
        {ArgKind::u16, "0", true, ""},
        {ArgKind::u16, "80", true, ""},
        {ArgKind::u16, "65535", true, ""},
        {ArgKind::u16, "65536", false, "expected an unsigned 16-bit integer"},
        {ArgKind::u16, "70000", false, "invalid value: integer `70000`"},
        {ArgKind::u16, "47600.0", false, "floating point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        // Parsing the text, instead of building a json value in C++, gives the number the same
        // inner type that a page's payload would have.
        ArgReadResult r = convert_arg_value(c.kind, json::parse(c.payload));
        // The reason is printed on failure, so a value refused by mistake shows why it was
        // refused.
        EXPECT_EQ(r.ok, c.accepted) << r.reason;
        if (!c.accepted) {
            EXPECT_NE(r.reason.find(c.reason_part), std::string::npos) << r.reason;
        }
    }
}

// The table above checks acceptance; here the converted value itself is checked. std::get throws
// when the variant holds another type, so these lines also fix which C++ type a kind ends up as.
TEST(CommandArgs, AcceptedValuesConvert) {
    // The largest 64-bit value has to come through without a detour over a signed or floating
    // type, either of which would change it.
    EXPECT_EQ(std::get<std::uint64_t>(convert_arg_value(ArgKind::u64, json::parse("18446744073709551615")).value),
              18446744073709551615ull);
    // A json built from std::int64_t is stored as signed, whereas parsing the text 80 stores it as
    // unsigned. Both forms have to convert, and a u16 argument is held as std::uint64_t
    // afterwards.
    EXPECT_EQ(std::get<std::uint64_t>(convert_arg_value(ArgKind::u16, json(std::int64_t{80})).value), 80u);
    // The signed form must still be checked for its sign: -80 cast straight to unsigned would turn
    // into a huge number.
    EXPECT_FALSE(convert_arg_value(ArgKind::u16, json(std::int64_t{-80})).ok);
    // An empty string is a value of its own and is not treated as a missing argument.
    EXPECT_EQ(std::get<std::string>(convert_arg_value(ArgKind::text, json("")).value), "");
    EXPECT_EQ(std::get<bool>(convert_arg_value(ArgKind::boolean, json(false)).value), false);
}

// Arguments are read by key; a key or kind the row does not name is a table fault.
TEST(CommandArgs, ReadByKeyAndKind) {
    CommandArgs args;
    args.command = "add_tag";
    // The values are filled in by hand, with no conversion before them, so the accessors are
    // tested apart from the reading of JSON.
    args.values = {{"id", std::uint64_t{7}}, {"tag", std::string("work")}};
    EXPECT_EQ(args.u64("id"), 7u);
    EXPECT_EQ(args.text("tag"), "work");
    // The key exists but holds a number, so this is the wrong kind; the next line asks for a key
    // that is absent. Both end the process, and EXPECT_DEATH runs the statement in a child process
    // so that the test itself goes on.
    EXPECT_DEATH(args.text("id"), "command row \"add_tag\" reads key \"id\"");
    EXPECT_DEATH(args.u64("slot"), "reads key \"slot\"");
}

TEST(CommandArgs, LongStringsAreCutInTheReason) {
    // A string is the wrong kind for u64 and the reason quotes the refused value, so 5000
    // characters would all land in the message if it were not cut.
    ArgReadResult r = convert_arg_value(ArgKind::u64, json(std::string(5000, 'x')));
    ASSERT_FALSE(r.ok);
    EXPECT_LT(r.reason.size(), 200u);
}

// GoogleTest builds a new fixture for every test, so entries, settings and services set in one
// test do not reach the next.
struct DispatchTest : ::testing::Test {
    FakeAppHandle app;
    // Entries go straight into the history without a command, unpinned, with creation time 100 and
    // no tags. The exact JSON expected from get_history further down depends on these values.
    void add_entry(std::uint64_t id, const char* text) {
        app.shared.state.history.edit([&](History::Entries& items) { items.push_back({id, text, false, 100, {}}); });
        // Keeps the next free id above the entry just added, for example 8 after id 7. Several
        // entries should be added in rising id order, since a lower id added later would move
        // next_id back.
        app.shared.state.next_id = id + 1;
    }
    // The text must be valid JSON, because json::parse throws otherwise. Payloads that text cannot
    // express, such as bytes, go to dispatch_command directly.
    CommandResult call(std::string_view name, const char* args) { return dispatch_command(app, name, json::parse(args)); }
    CommandResult call_json(std::string_view name, const json& args) { return dispatch_command(app, name, args); }
};

// The whole message is compared, as the page receives this text: key, command, then the reason. A
// missing key and a value of the wrong type share the frame and differ in the reason alone.
TEST_F(DispatchTest, ArgumentErrorNamesKeyCommandAndReason) {
    add_entry(7, "a");
    CommandResult r = call("pin_item", "{}");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, json("invalid args `id` for command `pin_item`: command pin_item missing required key id"));
    // The entry pin_item would have changed is still unpinned, so the refusal came before the body
    // did its work.
    EXPECT_FALSE(app.shared.state.history.items()[0].pinned);

    r = call("pin_item", R"({"id":"7"})");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, json("invalid args `id` for command `pin_item`: invalid type: string \"7\", expected an "
                            "unsigned 64-bit integer"));
    EXPECT_FALSE(app.shared.state.history.items()[0].pinned);
}

TEST_F(DispatchTest, RefusalsOfEveryKindLeaveTheBodyUncalled) {
    add_entry(7, "a");
    // The key field is the argument that the refusal has to name, which is not always the one that
    // looks wrong in the payload.
    struct Case {
        const char* command;
        const char* args;
        const char* key;
    };
    // Arguments are read in the order of the row and the first bad one is reported. With add_tag,
    // {"tag":"x"} fails on id, while {"id":7} gets past id and fails on tag. In the set_quick_slot
    // case slot and name are fine, so content is named. A payload that is not an object has no
    // keys, so the first key is the one reported.
    const Case cases[] = {
        {"pin_item", R"({"id":-1})", "id"},                      // 64-bit
        {"pin_item", R"({"id":7.0})", "id"},                     // 64-bit
        {"pin_item", R"({"id":null})", "id"},                    // 64-bit
        {"add_tag", R"({})", "id"},                              // first missing is the first read
        {"add_tag", R"({"tag":"x"})", "id"},
        {"add_tag", R"({"id":7})", "tag"},
        {"add_tag", R"({"id":7,"tag":null})", "tag"},            // text
        {"add_tag", R"({"id":7,"tag":3})", "tag"},               // text
        {"set_max_history", R"({"max":-5})", "max"},             // word
        {"set_max_history", R"({"max":"50"})", "max"},           // word
        {"set_backup_interval", R"({"hours":4294967296})", "hours"},  // 32-bit
        {"add_excluded_app", R"({"app_name":"x"})", "appName"},  // key in the wrong case
        {"add_excluded_app", R"({"appname":"x"})", "appName"},
        {"set_quick_slot", R"({"slot":"1","name":"n"})", "content"},
        {"set_mcp_port", R"({"port":70000})", "port"},           // 16-bit
        {"set_mcp_port", R"({"port":-1})", "port"},
        {"set_mcp_enabled", R"({"enabled":"true"})", "enabled"}, // boolean
        {"set_mcp_enabled", R"({"enabled":1})", "enabled"},
        {"set_mcp_hidden", R"({"id":7,"hidden":null})", "hidden"},
        {"respond_mcp_approval", R"({"id":5,"approved":true})", "id"},  // this id is a text
        {"pin_item", "[7]", "id"},                               // not an object
        {"pin_item", "null", "id"},
        {"pin_item", R"("id")", "id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        // All the cases run against the same app, so a single look at the state after the loop
        // covers every one of them.
        CommandResult r = call(c.command, c.args);
        ASSERT_FALSE(r.ok);
        std::string text = r.value.get<std::string>();
        std::string prefix = std::string("invalid args `") + c.key + "` for command `" + c.command + "`: ";
        // Just the front part is compared, since the reasons differ by case. If the text is
        // shorter than the prefix, substr returns what there is and the comparison fails without
        // throwing.
        EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    }
    EXPECT_FALSE(app.shared.state.history.items()[0].pinned);
    EXPECT_TRUE(app.shared.state.history.items()[0].tags.empty());
    // The numbers here and below are the starting values of the state: 200 entries, no backup
    // interval, port 47600. If a default changes, these lines have to change with it.
    EXPECT_EQ(app.shared.state.max_history, 200u);
    EXPECT_EQ(app.shared.state.interval_hours, 0u);
    EXPECT_TRUE(app.shared.state.excluded_apps.empty());
    EXPECT_TRUE(app.shared.state.quick_slots.empty());
    EXPECT_EQ(app.shared.state.mcp_config.port, 47600u);
    EXPECT_FALSE(app.shared.state.mcp_config.enabled);
    EXPECT_TRUE(app.shared.state.mcp_hidden_ids.empty());
    // The data folder itself must be absent, which is a stricter check than looking for particular
    // files: even a command that merely created the folder would fail here.
    EXPECT_FALSE(std::filesystem::exists(*app.data_folder));  // no file written
}

TEST_F(DispatchTest, BytePayloadIsRefusedByKey) {
    // A binary json value has no JSON text form, so this call bypasses the call helper. The
    // refusal still names the first key of the row, id.
    CommandResult r = dispatch_command(app, "pin_item", json::binary({1, 2, 3}));
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, json("invalid args `id` for command `pin_item`: command pin_item expected a value for key id "
                            "but the call carried a byte payload"));
}

TEST_F(DispatchTest, AcceptedArgumentsReachTheBody) {
    add_entry(7, "a");
    CommandResult r = call("pin_item", R"({"id":7})");
    ASSERT_TRUE(r.ok);
    // A body with nothing to return answers JSON null in value, and json_text stays unset. Answers
    // made of ready JSON text use json_text instead, as get_history does below.
    EXPECT_EQ(r.value, json(nullptr));
    EXPECT_FALSE(r.json_text);
    EXPECT_TRUE(app.shared.state.history.items()[0].pinned);
}

TEST_F(DispatchTest, StateAndAppMembersAreIgnored) {
    add_entry(7, "a");
    // The members state and app match no key of the row. The pin has to land in the app's own
    // history, not in the empty one sent along.
    CommandResult r = call("pin_item", R"({"id":7,"state":{"history_items":[]},"app":null})");
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(app.shared.state.history.items()[0].pinned);

    r = call("get_history", R"({"state":{"history_items":[]},"app":"x"})");
    ASSERT_TRUE(r.ok);
    // Stops the test here if the text is unset, because the next line dereferences the optional.
    ASSERT_TRUE(r.json_text);
    // Compared as text, so the order of the members counts as well as their values. The true for
    // pinned comes from the pin_item call above.
    EXPECT_EQ(*r.json_text, R"([{"id":7,"text":"a","pinned":true,"created_at":100,"tags":[]}])");

    r = call("get_version", R"({"state":1,"app":2})");
    // The version is written out here and again in the test without managed state, so both places
    // follow a change of what get_version answers.
    EXPECT_EQ(r.value, json("0.4.0"));
}

TEST_F(DispatchTest, CommandsWithoutArgumentsIgnoreThePayload) {
    add_entry(1, "x");
    // Not even an array or a bare number is refused: with no argument to read, the shape of the
    // payload does not matter.
    for (const char* payload : {"{}", "null", "[1,2]", R"({"unrelated":true})", "42"}) {
        SCOPED_TRACE(payload);
        CommandResult r = call("get_history", payload);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(*r.json_text, R"([{"id":1,"text":"x","pinned":false,"created_at":100,"tags":[]}])");
    }
    // Bytes are refused where a key has to be read, but a command without keys accepts them too.
    EXPECT_TRUE(dispatch_command(app, "get_version", json::binary({9})).ok);
}

TEST_F(DispatchTest, UnknownAndWronglyCasedNamesAreNotCommands) {
    // Names match exactly: another case, a stray space or newline, a dash for an underscore, a
    // mere beginning such as get_histor and the empty name all have to miss.
    for (const char* name : {"Get_history", "GET_HISTORY", "get_history ", " get_history", "get-history",
                             "gethistory", "get_histor", "get", "", "get_version\n", "a_name_that_is_far_too_long",
                             "plugin:store|load"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find_command_row(name), nullptr);
        // An unknown name yields an empty result here, which is different from a refusal: a caller
        // can tell that there is no such command from a command that answered with an error.
        EXPECT_FALSE(try_dispatch_command(app, name, json::object()));
        EXPECT_EQ(command_not_found_text(name), "Command " + std::string(name) + " not found");
    }
}

TEST_F(DispatchTest, NoManagedStateRefusesOnlyRowsThatNeedIt) {
    // Makes the handle behave as if no state had been placed in it. Only commands whose row takes
    // the state may notice.
    app.state_placed = false;
    CommandResult r = call("get_history", "{}");
    ASSERT_FALSE(r.ok);
    std::string text = r.value.get<std::string>();
    // The pieces are checked one by one, so the wording between them may change as long as the
    // missing argument, the command and the cause are named.
    EXPECT_NE(text.find("`state`"), std::string::npos);
    EXPECT_NE(text.find("`get_history`"), std::string::npos);
    EXPECT_NE(text.find("not managed"), std::string::npos);

    // The arguments are read first: a bad one is the answer even without state.
    r = call("pin_item", "{}");
    EXPECT_NE(r.value.get<std::string>().find("`id`"), std::string::npos);

    // The row of get_version does not take the state, so it answers as usual.
    EXPECT_EQ(call("get_version", "{}").value, json("0.4.0"));
}

TEST_F(DispatchTest, AnswerEncodings) {
    // A boolean body answers its value; a text answers a JSON string; lists are arrays.
    EXPECT_EQ(call("paste_quick_slot", R"({"slot":"z"})").value, json(false));
    EXPECT_EQ(call("get_last_clip", "{}").value, json(""));
    CommandResult r = call("get_excluded_apps", "{}");
    ASSERT_TRUE(r.ok);
    // A list may arrive as ready text in json_text or as a value, and this check accepts either
    // form.
    EXPECT_EQ(r.json_text ? *r.json_text : r.value.dump(), "[]");
    // An answer to an approval that nobody waits for is no error; it is answered like one that was
    // used.
    r = call("respond_mcp_approval", R"({"id":"nobody-waits","approved":true})");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, json(nullptr));
    r = call("get_mcp_running", "{}");
    EXPECT_TRUE(r.ok);
    // The type alone is checked, not whether it is running.
    EXPECT_TRUE(r.value.is_boolean());

    // What the desktop bound in place of the shortcut asked for: null while it bound that one.
    testing::FakeHotKeys hot_keys;
    // The handle gets the address of a local object, so calls that use the hot keys have to happen
    // before this test body ends. The later change of bound_instead is seen through the same
    // pointer.
    app.hot_keys_impl = &hot_keys;
    r = call("get_desktop_trigger", "{}");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null()) << r.value.dump();
    hot_keys.bound_instead = "Super+Y";
    EXPECT_EQ(call("get_desktop_trigger", "{}").value, json("Super+Y"));
}

TEST_F(DispatchTest, BodyErrorsRejectWithTheirText) {
    // "!" is a proper string, so it passes argument reading and the body turns it down. The error
    // is then the body's own text, without the "invalid args" frame.
    CommandResult r = call("set_quick_slot", R"({"slot":"!","name":"n","content":"c"})");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, json("Invalid slot: !"));

    testing::FakeHotKeys hot_keys;
    app.hot_keys_impl = &hot_keys;
    // The fake hot keys are set first, so that the expected error is about the shortcut's text and
    // not about an absent service.
    r = call("update_shortcut", R"({"shortcut":"Ctrl+Shift+ArrowUp"})");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, json("Invalid shortcut: Ctrl+Shift+ArrowUp"));

    testing::FakeUrlOpener opener;
    app.url_opener_impl = &opener;
    r = call("open_url", R"({"url":"file:///etc/passwd"})");
    EXPECT_FALSE(r.ok);
    // An error answer alone would not show that the opener was left alone, so its record is
    // checked too.
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(call("open_url", R"({"url":"https://example.org"})").ok);
    // The full list is compared: the second address arrived once and unchanged, and the refused
    // one left no trace.
    EXPECT_EQ(opener.opened, std::vector<std::string>{"https://example.org"});
}

// The keys and kinds of every command, in reading order, and whether its body takes
// the state: a row wired with a wrong key ("appname") or kind is a broken page call.
// Every row of the three tables, in table order.
std::vector<const CommandRow*> every_row() {
    // The pointers go to the rows of the tables and not to copies, so they stay usable after the
    // spans in the loop are gone, as long as the tables themselves live.
    std::vector<const CommandRow*> rows;
    for (std::span<const CommandRow> table : {core_command_rows(), window_command_rows(), mcp_command_rows()})
        for (const CommandRow& row : table) rows.push_back(&row);
    return rows;
}

TEST(CommandTable, RowsHaveTheirKeysKindsAndState) {
    using K = ArgKind;
    // The position in args matters, because it is the reading order and so decides which bad
    // argument a refusal names.
    struct Expected {
        std::vector<ArgSpec> args;
        bool state;
    };
    // Keyed by name, so a command entered twice here would be kept once; the fixed count after the
    // table then exposes the slip.
    const std::map<std::string, Expected> table = {
        {"get_history", {{}, true}},
        {"pin_item", {{{"id", K::u64}}, true}},
        {"add_tag", {{{"id", K::u64}, {"tag", K::text}}, true}},
        {"remove_tag", {{{"id", K::u64}, {"tag", K::text}}, true}},
        {"delete_item", {{{"id", K::u64}}, true}},
        {"delete_template", {{{"id", K::u64}}, true}},
        {"clear_history", {{}, true}},
        {"write_to_clipboard", {{{"text", K::text}}, true}},
        {"paste_item", {{{"text", K::text}}, true}},
        {"open_settings", {{}, false}},
        {"open_url", {{{"url", K::text}}, false}},
        {"set_max_history", {{{"max", K::word}}, true}},
        {"update_shortcut", {{{"shortcut", K::text}}, true}},
        {"pause_shortcut", {{}, false}},
        {"resume_shortcut", {{}, true}},
        {"export_history", {{{"format", K::text}}, true}},
        {"get_quick_slots", {{}, true}},
        {"set_quick_slot", {{{"slot", K::text}, {"name", K::text}, {"content", K::text}}, true}},
        {"clear_quick_slot", {{{"slot", K::text}}, true}},
        {"paste_quick_slot", {{{"slot", K::text}}, true}},
        {"get_stats", {{}, true}},
        {"get_last_clip", {{}, true}},
        {"get_backup_info", {{}, true}},
        {"backup_now", {{}, true}},
        {"set_backup_interval", {{{"hours", K::u32}}, true}},
        {"get_excluded_apps", {{}, true}},
        {"add_excluded_app", {{{"appName", K::text}}, true}},
        {"remove_excluded_app", {{{"appName", K::text}}, true}},
        {"get_running_apps", {{}, false}},
        {"get_desktop_trigger", {{}, false}},
        {"get_version", {{}, false}},
        {"get_mcp_settings", {{}, true}},
        {"get_mcp_running", {{}, false}},
        {"set_mcp_enabled", {{{"enabled", K::boolean}}, true}},
        {"set_mcp_port", {{{"port", K::u16}}, true}},
        {"regenerate_mcp_token", {{}, true}},
        {"set_mcp_approval", {{{"tool", K::text}, {"required", K::boolean}}, true}},
        {"set_mcp_readonly", {{{"on", K::boolean}}, true}},
        {"set_mcp_redact", {{{"on", K::boolean}}, true}},
        {"set_mcp_private_mode", {{{"on", K::boolean}}, true}},
        {"respond_mcp_approval", {{{"id", K::text}, {"approved", K::boolean}}, false}},
        {"set_mcp_hidden", {{{"id", K::u64}, {"hidden", K::boolean}}, true}},
        {"get_mcp_hidden_ids", {{}, true}},
        {"get_mcp_audit", {{}, true}},
        {"clear_mcp_audit", {{}, true}},
    };
    ASSERT_EQ(table.size(), 45u);
    // The loop below walks the rows and would not notice a command that has no row. The equal
    // count catches that.
    EXPECT_EQ(every_row().size(), table.size());
    for (const CommandRow* row : every_row()) {
        SCOPED_TRACE(std::string(row->name));
        auto it = table.find(std::string(row->name));
        ASSERT_NE(it, table.end()) << "a row that is no command of the program";
        // Has to stop the test on a mismatch, since the loop below uses one index for both lists
        // and would run past the shorter one.
        ASSERT_EQ(row->args.size(), it->second.args.size());
        for (std::size_t i = 0; i < row->args.size(); ++i) {
            EXPECT_EQ(row->args[i].key, it->second.args[i].key);
            EXPECT_EQ(row->args[i].kind, it->second.args[i].kind);
        }
        // Compares two booleans: the left side turns the row's enum into one, to match the plain
        // flag in the table.
        EXPECT_EQ(row->takes_state == TakesState::yes, it->second.state);
    }
}

// The bodies that touch windows, the opener or the global shortcut run on the main
// thread; every other on the command worker.
TEST(CommandTable, RowsSayWhichThreadTheyRunOn) {
    // Names listed here but missing from the rows would go unnoticed in this test, as it starts
    // from the rows.
    const std::set<std::string> on_main = {"open_settings", "open_url", "update_shortcut", "pause_shortcut",
                                           "resume_shortcut"};
    for (const CommandRow* row : every_row()) {
        SCOPED_TRACE(std::string(row->name));
        const bool main = on_main.contains(std::string(row->name));
        EXPECT_EQ(row->runs_on, main ? RunsOn::main_thread : RunsOn::worker);
        // The lookup by name has to agree with the row, since a caller may have no more than the
        // name.
        EXPECT_EQ(command_thread(row->name), row->runs_on);
    }
    // A name without a row falls back to the worker, so asking for its thread is no error.
    EXPECT_EQ(command_thread("no_such_command"), RunsOn::worker);
    EXPECT_EQ(command_thread("plugin:opener|open_url"), RunsOn::worker);  // a service, not a command
}

struct SilentKeySender : ports::KeySender {
    // Atomic because the keystroke is sent from a thread other than the test's.
    std::atomic<int> sent{0};
    void send_paste_keystroke() override { ++sent; }
};
// Each body reads its arguments by the keys and kinds its row names: a body asking for
// another stops the program, so every row is called once with plain values here.
TEST_F(DispatchTest, EveryBodyReadsTheArgumentsItsRowNames) {
    testing::FakeHotKeys hot_keys;
    testing::FakeUrlOpener opener;
    testing::FakeAutostart autostart;
    testing::FakeClipboard clipboard;
    // The paste's keystroke comes from a thread of its own after the window has had
    // time to hide, so its key sender lives on to the very end of the process, as the
    // program's does: not even the exit's destructors may reach it before that thread.
    static SilentKeySender* const keys = new SilentKeySender;
    testing::FixedForeground foreground;
    // Every service is set before the first call, because the loop runs all the commands,
    // including those that paste, open an address or bind a shortcut.
    app.hot_keys_impl = &hot_keys;
    app.url_opener_impl = &opener;
    app.autostart_impl = &autostart;
    app.clipboard_impl = &clipboard;
    app.key_sender_impl = keys;
    app.foreground_impl = &foreground;
    // The rows run one after another on the same app, so a later command sees what earlier ones
    // left in the state.
    for (const CommandRow* row : every_row()) {
        SCOPED_TRACE(std::string(row->name));
        json payload = json::object();
        for (const ArgSpec& spec : row->args) {
            // The value has to be acceptable to its kind, or the body is never reached. The number
            // 1 fits u16, u32, u64 and word alike, so the default branch serves them all: add_tag
            // gets {"id":1,"tag":"x"} and set_mcp_port gets {"port":1}.
            switch (spec.kind) {
                case ArgKind::text: payload[std::string(spec.key)] = "x"; break;
                case ArgKind::boolean: payload[std::string(spec.key)] = false; break;
                default: payload[std::string(spec.key)] = 1; break;
            }
        }
        // A body that reads a key or kind outside its row ends the whole test process here, not
        // just this one check.
        CommandResult r = call_json(row->name, payload);
        // Any answer will do, as long as it is not an argument refusal.
        if (!r.ok && r.value.is_string()) {
            EXPECT_FALSE(r.value.get<std::string>().starts_with("invalid args")) << r.value;
        }
    }
}

}  // namespace
}  // namespace tov
