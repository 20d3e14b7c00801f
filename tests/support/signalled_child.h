#pragma once

// A program run in the background with its output in a file, so that a test can wait for what
// it says, send it a signal and see how it ended; every wait idle and bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace veltro::test {

class SignalledChild {
  public:
    using Clock = std::chrono::steady_clock;

    // argv[0] is the program; added (NAME=VALUE) goes in front of this process's environment,
    // so that it wins. Standard output and standard error both go to the file output.
    SignalledChild(const std::vector<std::string>& argv, const std::vector<std::string>& added,
                   std::filesystem::path output)
        : output(std::move(output)) {
        // There from the start, so that it can be watched before the program writes to it.
        const int file =
            ::open(this->output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file >= 0) ::close(file);
        std::vector<std::string> environment(added);
        for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, this->output.c_str(),
                                         O_WRONLY | O_APPEND, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    // A program that is still running when the test is done with it is killed.
    ~SignalledChild() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    SignalledChild(const SignalledChild&) = delete;
    SignalledChild& operator=(const SignalledChild&) = delete;

    bool Started() const { return pid > 0; }

    // Waits until the output holds text, watching the file for writes; false at the bound.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds bound) {
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (watch < 0) return false;
        const bool watching = ::inotify_add_watch(watch, output.c_str(), IN_MODIFY) >= 0;
        const auto deadline = Clock::now() + bound;
        bool found = Output().find(text) != std::string::npos;
        while (watching && !found && Clock::now() < deadline) {
            pollfd wait{watch, POLLIN, 0};
            ::poll(&wait, 1, static_cast<int>(Left(deadline).count()));
            std::array<char, 4096> events;
            while (::read(watch, events.data(), events.size()) > 0) {
            }
            found = Output().find(text) != std::string::npos;
        }
        ::close(watch);
        return found;
    }

    void Signal(int number) const {
        if (pid > 0) ::kill(pid, number);
    }

    // The exit status once the program has ended by itself; nullopt when it has not within the
    // bound (it is killed then) or was ended by a signal it did not handle.
    std::optional<int> ExitCode(std::chrono::milliseconds bound) {
        if (pid <= 0) return std::nullopt;
        const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        // Our own child cannot have been reaped yet, so the descriptor can always be had.
        bool ended = false;
        if (process >= 0) {
            pollfd wait{process, POLLIN, 0};
            ended = ::poll(&wait, 1, static_cast<int>(bound.count())) == 1;
            ::close(process);
        }
        if (!ended) ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        if (!ended || !WIFEXITED(status)) return std::nullopt;
        return WEXITSTATUS(status);
    }

    std::string Output() const {
        std::string text;
        if (std::FILE* in = std::fopen(output.c_str(), "rb")) {
            std::array<char, 4096> buffer;
            while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), in)) {
                text.append(buffer.data(), n);
            }
            std::fclose(in);
        }
        return text;
    }

  private:
    static std::chrono::milliseconds Left(Clock::time_point deadline) {
        return std::max(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
            std::chrono::milliseconds(0));
    }

    std::filesystem::path output;
    pid_t pid = -1;
};

}  // namespace veltro::test
