#include "platform/linux/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace veltro::platform {

namespace {

// A closed terminal (SIGHUP) ends the program as a logout (SIGTERM) or Ctrl-C (SIGINT) does.
constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

int pipeEnds[2] = {-1, -1};

extern "C" void OnWatchedSignal(int number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(number);
    // A full pipe already holds a wake-up; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
    errno = saved;
}

void Handle(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

}  // namespace

SignalPipe::SignalPipe() {
    if (pipeEnds[0] >= 0 || pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    installed = true;
    for (const int number : kWatched) Handle(number, OnWatchedSignal);
}

SignalPipe::~SignalPipe() {
    if (!installed) return;
    for (const int number : kWatched) Handle(number, SIG_DFL);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

int SignalPipe::ReadEnd() const {
    return installed ? pipeEnds[0] : -1;
}

int SignalPipe::TakeLast() const {
    int last = 0;
    unsigned char byte = 0;
    while (installed && read(pipeEnds[0], &byte, 1) == 1) last = byte;
    return last;
}

}  // namespace veltro::platform
