/*
 * Starts a dbus-daemon of the test's own. Start makes a private temporary folder and writes a bus
 * config that listens on a socket inside it. It then spawns the daemon with its stdout on a pipe
 * and reads the address the daemon prints. Each failure after the folder exists returns nullptr
 * and leaves the cleanup to the destructor, which stops the daemon with SIGTERM, reaps it and
 * deletes the folder.
 */
#include "unit/platform/private_bus.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

// Passed to posix_spawnp so the daemon inherits the test's environment.
extern char** environ;

namespace veltro::test {

namespace {

constexpr int kStartTimeoutMs = 5000;

// A session-type bus that lets its one user own any name and call anything.
void WriteConfig(const std::string& path, const std::string& socket) {
    std::ofstream(path)
        << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=)"
        << socket << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
}

// The first line the daemon prints, which is its address; empty when none comes in time.
std::string ReadAddress(int fd) {
    std::string line;
    // The 5000 ms bound applies to each wait for a byte, not to the whole line. The loop also ends
    // on end of file, on a read error or on the newline, which is not kept.
    pollfd waiting{fd, POLLIN, 0};
    while (poll(&waiting, 1, kStartTimeoutMs) > 0) {
        char c;
        if (read(fd, &c, 1) != 1 || c == '\n') break;
        line.push_back(c);
    }
    return line;
}

}  // namespace

std::unique_ptr<PrivateBus> PrivateBus::Start(std::string* why) {
    // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
    std::string pattern = (std::filesystem::temp_directory_path() / "veltro-bus-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        *why = "no temporary folder";
        return nullptr;
    }
    // Made before the pipe and the spawn, so that every early return destroys it and removes the
    // folder.
    std::unique_ptr<PrivateBus> bus(new PrivateBus);
    bus->folder = pattern;
    const std::string config = bus->folder + "/bus.conf";
    WriteConfig(config, bus->folder + "/socket");

    int out[2];
    if (pipe(out) != 0) {
        *why = "no pipe";
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // --print-address goes to stdout, so the daemon's stdout becomes the pipe's write end, and the
    // child drops the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string configArg = "--config-file=" + config;
    std::vector<char*> argv{const_cast<char*>("dbus-daemon"), const_cast<char*>(configArg.c_str()),
                            const_cast<char*>("--nofork"), const_cast<char*>("--print-address"),
                            nullptr};
    const int spawned =
        posix_spawnp(&bus->daemon, "dbus-daemon", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must close. Otherwise a daemon that exits without
    // printing never produces end of file, and ReadAddress waits out the timeout.
    close(out[1]);
    if (spawned != 0) {
        // Keeps the destructor from signalling or waiting on a pid that was never started.
        bus->daemon = -1;
        close(out[0]);
        *why = "dbus-daemon cannot be started";
        return nullptr;
    }
    bus->address = ReadAddress(out[0]);
    close(out[0]);
    if (bus->address.empty()) {
        *why = "dbus-daemon printed no address";
        // The daemon is running here, so dropping bus kills and reaps it.
        return nullptr;
    }
    return bus;
}

PrivateBus::~PrivateBus() {
    if (daemon > 0) {
        kill(daemon, SIGTERM);
        waitpid(daemon, nullptr, 0);
    }
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
}

}  // namespace veltro::test
