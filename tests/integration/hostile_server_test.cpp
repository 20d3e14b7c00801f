// A server that misbehaves on purpose, met through the command-line program: every run ends
// within its bounds with the window's text, prints nothing the terminal would act on, and
// leaves nothing in the folder its private folder was made in.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "integration/cli_run.h"
#include "platform/linux/archiver_host.h"
#include "platform/temp_dir.h"
#include "sim/demo_publisher.h"
#include "sim/update_server.h"

extern char** environ;

namespace veltro::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPackagePath = "/packages/demo.zip";
// Far more than any run may take; a run that hangs is stopped by it.
constexpr auto kRunBound = std::chrono::seconds(20);

// A published demo, a simulated device and a folder of its own in which the program makes its
// private folder (as $XDG_RUNTIME_DIR), so that what a run leaves behind can be seen.
struct HostileRig {
    HostileRig() {
        work = platform::TempDir::Create();
        if (!work || !server.Start()) return;
        runtime = work->PathFor("run");
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        platform::LinuxArchiverHost archivers;
        ready = sim::PublishDemoUpdate(server, archivers, work->Path(), &why);
    }
    std::string Options() const {
        return "--sim '" + work->PathFor("device") +
               "' --version-host A=127.0.0.1:" + std::to_string(server.Port());
    }
    std::string Environment(const std::string& more = {}) const {
        return "XDG_RUNTIME_DIR='" + runtime + "' " + more;
    }
    void ServeVersionFile(const std::string& line1, const std::string& url) {
        server.Serve(sim::kDemoVersionPath, line1 + "\r\n" + url + "\r\n");
    }
    bool RuntimeEmpty() const { return fs::is_empty(runtime); }

    std::optional<platform::TempDir> work;
    sim::UpdateServer server;
    std::string runtime;
    bool ready = false;
    std::string why = "no work folder or server";
};

struct TimedRun {
    CliRun run;
    Clock::duration took;
};

TimedRun RunTimed(const std::string& arguments, const std::string& environment) {
    const auto start = Clock::now();
    CliRun run = RunCli(arguments, environment);
    return {std::move(run), Clock::now() - start};
}

bool HasRawControl(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F) return true;
    }
    return false;
}

// Server answers that must end the version check with its failure text, soon.
TEST(HostileServer, VersionCheckEndsWithinItsBounds) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    struct Case {
        const char* name;
        sim::ServeOptions options;
        std::string environment;
    };
    sim::ServeOptions endless401;
    endless401.status = 401;
    endless401.chunked = true;
    endless401.padTo = std::uint64_t{1} << 40;
    sim::ServeOptions trickle;
    trickle.bytesPerSecond = 20;
    sim::ServeOptions steady;  // above the speed floor, but the file is far larger than a check
    steady.bytesPerSecond = 4096;
    steady.padTo = 60000;
    const Case cases[] = {
        {"endless 401 body", endless401, ""},
        {"trickle below the floor", trickle, "VELTRO_LOW_SPEED_TIME=1"},
        {"slow past the check's bound", steady, "VELTRO_CHECK_TIMEOUT_MS=1500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileRig rig;
        if (!rig.ready) GTEST_SKIP() << rig.why;
        rig.server.Serve(sim::kDemoVersionPath, "20261201\r\nhttp://127.0.0.1/p.zip\r\n",
                         c.options);

        const TimedRun timed = RunTimed(rig.Options() + " check", rig.Environment(c.environment));

        EXPECT_EQ(timed.run.exitCode, 1) << timed.run.output;
        EXPECT_NE(timed.run.output.find("获取版本失败！请使用本地文件更新！"), std::string::npos)
            << timed.run.output;
        EXPECT_LT(timed.took, kRunBound);
        EXPECT_TRUE(rig.RuntimeEmpty());
    }
}

// What the version file says is the server's: shown decoded from GBK, with control characters
// escaped, and never able to abort the JSON writer.
TEST(HostileServer, VersionFileTextIsPrintedSafely) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    // "20261201 新版" in GBK, then a sequence that would retitle a terminal.
    const std::string gbkLine = "20261201 \xD0\xC2\xB0\xE6\x1B]0;owned\x07";
    struct Case {
        const char* name;
        std::string url;
        const char* command;
        int exitCode;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"plain check",
         "http://127.0.0.1/\x1B[2Jpkg.zip",
         "-v check",
         0,
         // The line end of the file ends the printed line; nothing of it is escaped.
         {"网络版本号：20261201 新版\\x1B]0;owned\\x07\n", "http://127.0.0.1/\\x1B[2Jpkg.zip"}},
        {"check, GBK URL as JSON",
         "http://127.0.0.1/\xC7\xE0.zip",
         "--json check",
         0,
         {"\"packageUrl\":\"http://127.0.0.1/\xEF\xBF\xBD\xEF\xBF\xBD.zip\""}},
        {"online update, URL that does not parse, as JSON",
         "\xC7\xE0://\xFF bad",
         "--json update --online --yes",
         1,
         {"\"error\":"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileRig rig;
        if (!rig.ready) GTEST_SKIP() << rig.why;
        rig.ServeVersionFile(gbkLine, c.url);

        const TimedRun timed = RunTimed(rig.Options() + " " + c.command, rig.Environment());

        EXPECT_EQ(timed.run.exitCode, c.exitCode) << timed.run.output;
        for (const std::string& text : c.shown) {
            EXPECT_NE(timed.run.output.find(text), std::string::npos) << timed.run.output;
        }
        EXPECT_FALSE(HasRawControl(timed.run.output)) << timed.run.output;
        EXPECT_TRUE(rig.RuntimeEmpty());
    }
}

// The package is held to the cap whether it announces its length or not: an announced length
// over it is refused before the body, a body without one is cut at it. Either way the download
// fails with the window's text and leaves no file.
TEST(HostileServer, PackageDownloadIsCapped) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    struct Case {
        const char* name;
        bool endless;
        const char* cause;
    };
    const Case cases[] = {
        {"announced, larger than the cap", false, "more than 4096 bytes (the package cap)"},
        {"endless, no Content-Length", true, "grew past 4096 bytes (the package cap)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileRig rig;
        if (!rig.ready) GTEST_SKIP() << rig.why;
        if (c.endless) {
            sim::ServeOptions endless;
            endless.chunked = true;
            endless.padTo = std::uint64_t{1} << 40;
            rig.server.Serve(kPackagePath, "PK", endless);
        }

        const TimedRun timed = RunTimed(rig.Options() + " update --online --yes",
                                        rig.Environment("VELTRO_PACKAGE_CAP=4096"));

        EXPECT_EQ(timed.run.exitCode, 1) << timed.run.output;
        EXPECT_NE(timed.run.output.find("下载出错，请使用本地文件更新！"), std::string::npos)
            << timed.run.output;
        EXPECT_NE(timed.run.output.find(c.cause), std::string::npos) << timed.run.output;
        EXPECT_LT(timed.took, kRunBound);
        EXPECT_TRUE(rig.RuntimeEmpty());
    }
}

// Runs the program with its private folder on a file system of its own, 4 MiB larger than the
// margin that unpacking keeps free, in a mount namespace that only the run sees. Empty when
// this machine cannot make one.
std::string OnSmallDisk(const HostileRig& rig) {
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) return {};
    return rig.Environment() +
           "unshare -rm sh -c 'mount -t tmpfs -o size=260m,mode=0700 veltro \"$XDG_RUNTIME_DIR\" "
           "&& "
           "exec \"$0\" \"$@\"'";
}

// On a small disk the package may take the disk's free space less the margin: a package that
// fits is written, one that announces more is refused before its body, one without a length is
// cut where the room ends.
TEST(HostileServer, PackageDownloadKeepsTheUnpackMarginFree) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    constexpr const char* kByFreeSpace =
        "(what the disk of the private folder has free, less 256 MiB)";
    struct Case {
        const char* name;
        std::optional<sim::ServeOptions> options;  // none: the demo package itself
        int exitCode;
        const char* shown;
    };
    sim::ServeOptions announced;
    announced.padTo = 8u << 20;
    sim::ServeOptions endless;
    endless.chunked = true;
    endless.padTo = std::uint64_t{1} << 40;
    const Case cases[] = {
        {"fits", std::nullopt, 0, "更新成功！"},
        {"announced, larger than the room", announced, 1, "bytes, more than "},
        {"endless, no Content-Length", endless, 1, "the package grew past "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostileRig rig;
        if (!rig.ready) GTEST_SKIP() << rig.why;
        const std::string environment = OnSmallDisk(rig);
        if (environment.empty()) GTEST_SKIP() << "no mount namespace for a small disk here";
        if (c.options) rig.server.Serve(kPackagePath, "PK", *c.options);

        const TimedRun timed = RunTimed(rig.Options() + " update --online --yes", environment);

        EXPECT_EQ(timed.run.exitCode, c.exitCode) << timed.run.output;
        EXPECT_NE(timed.run.output.find(c.shown), std::string::npos) << timed.run.output;
        if (c.exitCode != 0) {
            EXPECT_NE(timed.run.output.find("下载出错，请使用本地文件更新！"), std::string::npos)
                << timed.run.output;
            EXPECT_NE(timed.run.output.find(kByFreeSpace), std::string::npos) << timed.run.output;
        }
        EXPECT_LT(timed.took, kRunBound);
    }
}

// Starts the program with the environment added; its process id, or -1.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& added) {
    std::vector<std::string> environment(added);
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    std::vector<char*> argv;
    const std::string program = CliProgram().string();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits, idle, until pid has ended, at most the run bound; false when it has not. The process
// need not be ours: its process descriptor tells of its end.
bool EndsInTime(pid_t pid) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;  // already gone
    pollfd wait{fd, POLLIN, 0};
    const int ready =
        poll(&wait, 1, static_cast<int>(std::chrono::milliseconds(kRunBound).count()));
    close(fd);
    return ready == 1;
}

// The wait status of a program of ours, or nullopt when it has not ended within the bound (it is
// killed then).
std::optional<int> WaitStatus(pid_t pid) {
    const bool ended = EndsInTime(pid);
    if (!ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!ended) return std::nullopt;
    return status;
}

// The exit status, or -1 when the program did not exit by itself within the bound.
int WaitBounded(pid_t pid) {
    const std::optional<int> status = WaitStatus(pid);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// Waits, idle, until a file named name has been moved into folder, at most the run bound.
bool AppearsInTime(const fs::path& folder, const std::string& name) {
    const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0 || inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO) < 0) {
        if (fd >= 0) close(fd);
        return false;
    }
    const auto deadline = Clock::now() + kRunBound;
    bool there = fs::exists(folder / name);
    while (!there && Clock::now() < deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        char events[4096];
        while (read(fd, events, sizeof events) > 0) {
        }
        there = fs::exists(folder / name);
    }
    close(fd);
    return there;
}

// Ctrl-C, SIGTERM or a closed terminal in the middle of a package download cancel the update;
// the partial package goes with the private folder.
TEST(HostileServer, SignalDuringDownloadCancelsAndCleansUp) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        HostileRig rig;
        if (!rig.ready) GTEST_SKIP() << rig.why;
        sim::ServeOptions slow;
        slow.bytesPerSecond = 64 * 1024;
        slow.padTo = 64 * 1024 * 1024;
        rig.server.Serve(kPackagePath, "PK", slow);
        const pid_t pid = Spawn(
            {"--sim", rig.work->PathFor("device"), "--version-host",
             "A=127.0.0.1:" + std::to_string(rig.server.Port()), "update", "--online", "--yes"},
            {"XDG_RUNTIME_DIR=" + rig.runtime});
        ASSERT_GT(pid, 0);
        const auto deadline = Clock::now() + kRunBound;
        // Idle wait is not to be had on another process's requests; the server is asked often.
        while (rig.server.RequestCount(kPackagePath) == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(rig.server.RequestCount(kPackagePath), 1u);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // some bytes are on disk
        kill(pid, signal);

        EXPECT_EQ(WaitBounded(pid), 128 + signal);
        EXPECT_TRUE(rig.RuntimeEmpty());
    }
}

// The archiver never outlives the program. An archiver that would never end stands in for a
// real one on a huge package: it tells its process ID once it runs, then waits. Whatever ends
// the program, the archiver goes with it; a signal the program handles also leaves no private
// folder.
TEST(HostileServer, TheArchiverEndsWithTheProgram) {
    if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
    for (const int signal : {SIGHUP, SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        HostileRig rig;
        if (!rig.ready) GTEST_SKIP() << rig.why;
        const fs::path tools = rig.work->PathFor("tools");
        fs::create_directory(tools);
        const fs::path told = tools / "archiver.pid";
        {
            std::ofstream script(tools / "7zz");
            script << "#!/bin/sh\necho $$ > '" << told.string() << ".new'\nmv '" << told.string()
                   << ".new' '" << told.string() << "'\nexec sleep 600\n";
        }
        fs::permissions(tools / "7zz", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        const pid_t pid = Spawn(
            {"--sim", rig.work->PathFor("device"), "--version-host",
             "A=127.0.0.1:" + std::to_string(rig.server.Port()), "update", "--online", "--yes"},
            {"XDG_RUNTIME_DIR=" + rig.runtime,
             "PATH=" + tools.string() + ":" + (path ? path : "/usr/bin:/bin")});
        ASSERT_GT(pid, 0);
        if (!AppearsInTime(tools, "archiver.pid")) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            FAIL() << "the archiver did not start";
        }
        const pid_t archiver = std::stoi(ReadWhole(told));
        kill(pid, signal);

        const std::optional<int> status = WaitStatus(pid);
        ASSERT_TRUE(status.has_value());
        if (signal == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + signal) << *status;
        }
        EXPECT_TRUE(EndsInTime(archiver));
        if (signal != SIGKILL) {
            EXPECT_TRUE(rig.RuntimeEmpty());
        }
    }
}

}  // namespace
}  // namespace veltro::test
