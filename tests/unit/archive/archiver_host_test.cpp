// Finding and running archivers on Linux, with small shell scripts standing in for them.

#include "platform/linux/archiver_host.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "unit/archive/archive_fixtures.h"
#include "update/archive.h"

namespace veltro {
namespace {

namespace fs = test::fs;
using platform::LinuxArchiverHost;
using test::ReadFile;
using test::Sandbox;
using test::WriteFile;

void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

pid_t PidIn(const std::string& file) {
    std::istringstream text(ReadFile(file));
    pid_t pid = -1;
    text >> pid;
    return pid;
}

// Gone, or a zombie waiting for a parent that is not us (the scripts' children end up with
// init, which may be slow to reap them).
bool IsGone(pid_t pid) {
    if (kill(pid, 0) != 0) return errno == ESRCH;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// A process that has been sent SIGKILL still needs a moment to go.
bool GoesSoon(pid_t pid) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!IsGone(pid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(FindProgram, TakesTheFirstExecutableFileFromAbsoluteFoldersOnly) {
    Sandbox sandbox;
    WriteFile(sandbox / "plain/tool", "not executable");
    fs::create_directories(sandbox / "folder/tool");
    WriteScript(sandbox / "relative/tool", "exit 0\n");
    WriteScript(sandbox / "good/tool", "exit 0\n");
    WriteScript(sandbox / "later/tool", "exit 0\n");
    test::MakeLink(sandbox / "good/tool", sandbox / "linked/tool");
    const std::string relative = fs::relative(sandbox / "relative", fs::current_path()).string();

    const struct {
        std::string path;
        std::string name;
        std::string found;
    } cases[] = {
        {sandbox / "plain" + ":" + sandbox / "folder" + ":" + sandbox / "good", "tool",
         sandbox / "good/tool"},
        {sandbox / "good/" + "::" + sandbox / "later", "tool", sandbox / "good/tool"},
        {":" + relative + ":" + sandbox / "later", "tool", sandbox / "later/tool"},
        {relative, "tool", ""},
        {sandbox / "linked", "tool", sandbox / "linked/tool"},
        {sandbox / "good", "missing", ""},
        {sandbox / "plain", "../good/tool", ""},
        {"", "tool", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinuxArchiverHost(c.path).FindProgram(c.name), c.found) << c.path;
    }
}

class RunScripts : public testing::Test {
  protected:
    std::string Script(const std::string& body) {
        const std::string path = sandbox / ("script" + std::to_string(++count));
        WriteScript(path, body);
        return path;
    }
    Sandbox sandbox;
    LinuxArchiverHost host{"/usr/bin:/bin"};
    int count = 0;
};

TEST_F(RunScripts, ReportsHowTheProgramEnded) {
    const struct {
        std::string body;
        RunStatus status;
        int exitCode;
    } cases[] = {
        {"exit 0\n", RunStatus::Ended, 0},
        {"exit 3\n", RunStatus::Ended, 3},
        {"kill -KILL $$\n", RunStatus::Ended, 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        const RunResult result = host.RunAndWait(Script(c.body), {}, test::kNeverStop, 10000, {});
        EXPECT_EQ(result.status, c.status) << c.body;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.body;
    }
    EXPECT_EQ(host.RunAndWait(sandbox / "missing", {}, test::kNeverStop, 1000, {}).status,
              RunStatus::NotStarted);
    WriteFile(sandbox / "not_executable", "exit 0\n");
    EXPECT_EQ(host.RunAndWait(sandbox / "not_executable", {}, test::kNeverStop, 1000, {}).status,
              RunStatus::NotStarted);
}

TEST_F(RunScripts, PassesEachArgumentWhole) {
    const std::string out = sandbox / "args";
    const std::vector<std::string> args = {"x", "two words", "\"quoted\"", "$(id)", "", "*"};
    host.RunAndWait(Script("for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + out + "'\n"),
                    args, test::kNeverStop, 10000, {});
    EXPECT_EQ(ReadFile(out), "[x][two words][\"quoted\"][$(id)][][*]");
}

// The archiver must have nothing to ask on and nothing of ours to hold on to.
TEST_F(RunScripts, GivesTheProgramNoTerminalNoInputAndNoDescriptorOfOurs) {
    const std::string marker = sandbox / "held_open";
    WriteFile(marker, "");
    const int held = open(marker.c_str(), O_RDONLY);  // no close-on-exec
    ASSERT_GE(held, 0);
    const std::string out = sandbox / "seen";
    const RunResult result = host.RunAndWait(
        Script("exec > '" + out +
               "'\n"
               "read line; echo \"read=$?\"\n"
               "readlink /proc/$$/fd/0\n"
               "for fd in /proc/$$/fd/*; do readlink \"$fd\"; done | grep -c held_open\n"
               "set -- $(cut -d' ' -f5-7 /proc/$$/stat); echo \"$1 $2 $3\"; echo $$\n"),
        {}, test::kNeverStop, 10000, {});
    close(held);
    ASSERT_EQ(result.status, RunStatus::Ended);
    std::istringstream seen(ReadFile(out));
    std::string readStatus, input, group, session, terminal, pid;
    int heldCount = -1;
    seen >> readStatus >> input >> heldCount >> group >> session >> terminal >> pid;
    EXPECT_EQ(readStatus, "read=1");  // end of input at once: nobody to answer a question
    EXPECT_EQ(input, "/dev/null");
    EXPECT_EQ(heldCount, 0);
    EXPECT_EQ(group, pid);
    EXPECT_EQ(session, pid);
    EXPECT_EQ(terminal, "0");
}

// Each writes into the folder it starts in; the bound is on that folder.
TEST_F(RunScripts, EndsAProgramWhoseOutputPassesItsBound) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const struct {
        const char* what;
        std::string body;
        RunStatus status;
        BoundPassed passed;
    } cases[] = {
        // The file size limit ends it at the first write past the cap.
        {"one large file", "exec head -c 8388608 /dev/zero > big\n", RunStatus::OverLimit,
         BoundPassed::Bytes},
        // No file passes the cap, and it ends before it is measured: the last measure sees it.
        {"small files, then the end",
         "for i in 1 2 3 4 5 6 7 8; do head -c 524288 /dev/zero > f$i; done\n",
         RunStatus::OverLimit, BoundPassed::Bytes},
        // Ended while it still runs.
        {"many entries, then a long wait",
         "i=0; while [ $i -lt 200 ]; do : > e$i; i=$((i+1)); done; sleep 30\n",
         RunStatus::OverLimit, BoundPassed::Entries},
        {"within the bound", "echo small > f; mkdir d; exit 3\n", RunStatus::Ended,
         BoundPassed::None},
    };
    for (const auto& c : cases) {
        const std::string folder = sandbox / ("out" + std::to_string(++count));
        fs::create_directory(folder);
        const auto start = std::chrono::steady_clock::now();
        const RunResult result = host.RunAndWait(Script("cd '" + folder + "' || exit 9\n" + c.body),
                                                 {}, test::kNeverStop, 60000, {folder, kMiB, 50});
        EXPECT_EQ(result.status, c.status) << c.what << ", exit code " << result.exitCode;
        EXPECT_EQ(result.passed, c.passed) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.what;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                EXPECT_LE(entry.file_size(), kMiB) << c.what;
            }
        }
    }
}

// Scripts named like an archiver that start a child and then wait: a stand-in for an archiver
// that does not end by itself.
class HangingArchiver : public RunScripts {
  protected:
    void Install(bool ignoreTerm) {
        fs::create_directory(sandbox / "bin");
        WriteScript(sandbox / "bin/7zz", std::string(ignoreTerm ? "trap '' TERM\n" : "") +
                                             "sleep 30 &\n"
                                             "echo $! > '" +
                                             sandbox / "child" +
                                             "'\n"
                                             "echo $$ > '" +
                                             sandbox / "pid" +
                                             "'\n"
                                             "wait\n");
        archivers.emplace(sandbox / "bin");
    }
    bool Started() const {
        return fs::exists(sandbox / "pid") && fs::file_size(sandbox / "pid") > 0;
    }
    void ExpectAllGone() {
        ASSERT_GT(PidIn(sandbox / "pid"), 0);
        ASSERT_GT(PidIn(sandbox / "child"), 0);
        EXPECT_TRUE(IsGone(PidIn(sandbox / "pid")));  // reaped before the return
        EXPECT_TRUE(GoesSoon(PidIn(sandbox / "child")));
    }
    std::optional<LinuxArchiverHost> archivers;
};

TEST_F(HangingArchiver, EndsWithEverythingItStartedWhenAskedToStop) {
    for (const bool ignoreTerm : {false, true}) {
        Install(ignoreTerm);
        const auto start = std::chrono::steady_clock::now();
        CancelSource cancel;
        // Cancels once the script runs, as a closing window would.
        std::jthread closer([&](std::stop_token testEnded) {
            while (!Started() && !testEnded.stop_requested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            cancel.request_stop();
        });
        const UnpackResult result =
            UnpackPackage(*archivers, sandbox / "p.zip", sandbox / "TmpTmp", cancel.get_token());
        EXPECT_EQ(result.status, UnpackStatus::Stopped) << ignoreTerm;
        // Far below the 30 s the script would wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        ExpectAllGone();
        fs::remove(sandbox / "pid");
    }
}

TEST_F(HangingArchiver, EndsWhenItOutlivesTheTimeLimit) {
    Install(false);
    const UnpackResult result =
        UnpackPackage(*archivers, sandbox / "p.zip", sandbox / "TmpTmp", test::kNeverStop, 500);
    EXPECT_EQ(result.status, UnpackStatus::TimedOut);
    if (Started()) ExpectAllGone();  // on a busy machine the script may not have got that far
}

}  // namespace
}  // namespace veltro
