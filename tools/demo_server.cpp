// The local update server of the demo: publishes a demo package with this build's version file
// on 127.0.0.1 and prints the port it listens on, then serves until it is stopped.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/linux/archiver_host.h"
#include "sim/demo_publisher.h"
#include "sim/update_server.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) {
    stopRequested = 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: veltro-demo-server WORK_DIR\n");
        return 2;
    }
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    veltro::sim::UpdateServer server;
    veltro::platform::LinuxArchiverHost archivers;
    std::string error;
    if (!server.Start() || !veltro::sim::PublishDemoUpdate(server, archivers, argv[1], &error)) {
        std::fprintf(stderr, "veltro-demo-server: %s\n",
                     error.empty() ? "cannot listen" : error.c_str());
        return 1;
    }
    std::printf("%d\n", server.Port());
    std::fflush(stdout);
    while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
