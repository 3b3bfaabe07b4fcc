/*
 * Checks how the names of running programs are found. application_name turns the file name of an
 * executable into the listed name, get_running_apps asks the running system, and running_apps_in
 * reads a proc folder given by its path. The live test starts two children and can demand only
 * that their name appears once in a sorted list without repeats. The test on a fake folder
 * controls the whole input, so it can demand the exact list.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/running_apps.h"
#include "ops_test_support.h"

using namespace tov;
using namespace tov::testing;

namespace {

// A child process running a copy of sleep under a name the test chooses.
class NamedProcess {
public:
    NamedProcess(const std::filesystem::path& folder, const std::string& name) {
        exe_ = folder / name;
        // A copy and not a symbolic link, because /proc/<pid>/exe points to the resolved file and
        // a link would still show up as sleep. The folder has to exist already.
        std::filesystem::copy_file("/bin/sleep", exe_);
        std::filesystem::permissions(exe_, std::filesystem::perms::owner_all);
        pid_ = ::fork();
        // From here the child may only exec or leave by _exit. That call skips exit handlers and
        // buffered output taken over from the parent, and keeps a failed exec from running on as a
        // second copy of the tests.
        if (pid_ == 0) {
            // 60 seconds outlast the 10 that wait_for_names allows, and the child ends by itself
            // should the destructor not run.
            const char* argv[] = {exe_.c_str(), "60", nullptr};
            ::execv(exe_.c_str(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
    }
    ~NamedProcess() {
        // pid_ is -1 when fork failed, and kill with -1 would signal every process it may reach.
        // waitpid then collects the killed child, so that no zombie stays behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    std::filesystem::path exe_;
    pid_t pid_ = -1;
};

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Polls until the names hold what the test waits for (the child needs a moment to exec).
template <class Pred>
std::vector<std::string> wait_for_names(Pred pred) {
    std::vector<std::string> names;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Asks at least once. When the time runs out the last list is returned all the same, and the
    // caller's assertions report what is absent.
    do {
        names = get_running_apps();
        if (pred(names)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return names;
}

}  // namespace

TEST(RunningApps, NamingRule) {
    struct Case {
        const char* file;
        const char* name;
    };
    // The .exe ending is taken off repeatedly and in any case, but only at the end of the name; an
    // invalid byte becomes U+FFFD. The accented literals are split because a following D or d
    // would be read as part of the hex escape.
    const Case cases[] = {
        {"Firefox", "firefox"},          {"NOTEPAD.EXE", "notepad"}, {"a.exe.exe", "a"},
        {".exe", ""},                    {"x.ExE.exe", "x"},         {"tool.exe.bak", "tool.exe.bak"},
        {"\xC3\x89" "DIT", "\xC3\xA9" "dit"}, {"bad\xFF", "bad\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(application_name(c.file), c.name) << c.file;
}

TEST(RunningApps, FindsAProcessStartedUnderAKnownNameOnce) {
    FakeAppHandle scratch;
    NamedProcess one(scratch.root, "TovTestProc.EXE");
    std::filesystem::create_directories(scratch.root / "second");
    NamedProcess two(scratch.root / "second", "tovtestproc");
    ASSERT_GT(one.pid(), 0);
    ASSERT_GT(two.pid(), 0);
    // The wait ends as soon as one child has reached exec. The count of 1 holds with one or both
    // of them listed, since both file names reduce to tovtestproc.
    std::vector<std::string> names = wait_for_names([](const auto& n) { return contains(n, "tovtestproc"); });
    EXPECT_EQ(std::count(names.begin(), names.end(), "tovtestproc"), 1);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_TRUE(std::adjacent_find(names.begin(), names.end()) == names.end());
    EXPECT_FALSE(contains(names, ""));
    EXPECT_FALSE(contains(names, "kthreadd"));  // kernel threads are left out
}

TEST(RunningApps, SortedByBytesOverAFakeProcFolder) {
    FakeAppHandle scratch;
    const std::filesystem::path proc = scratch.root / "proc";
    // An empty exe_target leaves out the link and a null comm leaves out that file. The targets
    // need not exist, as a symbolic link may dangle.
    auto add = [&](const std::string& pid, const std::string& exe_target, const char* comm,
                   const char* flags = "4194304") {
        std::filesystem::create_directories(proc / pid);
        if (!exe_target.empty()) std::filesystem::create_symlink(exe_target, proc / pid / "exe");
        if (comm) write_text_file(proc / pid / "comm", std::string(comm) + "\n");
        // The name in parentheses holds blanks and parentheses of its own, so the fields can only
        // be counted from the last closing one. The flags are the ninth field, after the state and
        // five numbers.
        write_text_file(proc / pid / "stat",
                        pid + " (a (name) with blanks) S 1 1 1 0 -1 " + flags + " 0 0 0 0 0 0\n");
    };
    add("1", "/usr/bin/zed", nullptr);
    add("2", "/opt/App/Beta.exe", nullptr);
    add("3", "", "daemon");          // an unreadable executable link: the command name
    // 2129984 is 2097152 + 32832, and 2097152 is the PF_KTHREAD bit; the default 4194304 does not
    // contain it.
    add("8", "", "kworker/0:1", "2129984");  // a kernel thread (PF_KTHREAD set)
    add("4", "/usr/bin/zed", nullptr);  // a second process of one executable
    // Linux adds " (deleted)" to the link when the executable has been removed; the name must come
    // out without it.
    add("5", "/usr/bin/_tool (deleted)", nullptr);
    // The name is empty once .exe is taken off, so this process is left out of the list.
    add("6", "/x/.exe", nullptr);
    add("7", "/usr/bin/9lives", nullptr);
    add("9", "/memfd:sealed-12ab (deleted)", "helper");  // no file of its own: the command name
    add("self", "/usr/bin/ignored", nullptr);  // not a process folder
    // In byte order the digit 9 (0x39) comes before the underscore (0x5F), and both before the
    // small letters (from 0x61).
    EXPECT_EQ(running_apps_in(proc.string()),
              (std::vector<std::string>{"9lives", "_tool", "beta", "daemon", "helper", "zed"}));
    EXPECT_TRUE(running_apps_in((scratch.root / "missing").string()).empty());
}
