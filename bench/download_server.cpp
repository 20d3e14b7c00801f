// The project's update server as a process of its own, serving one file for
// bench/download_vs_curl.sh: the clients measured there must not share a process (or its
// CPU accounting) with the server.
//
// usage: download_server FILE  — prints the file's URL, then serves until SIGTERM or SIGINT.

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "sim/update_server.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: download_server FILE\n");
        return 2;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(argv[1], error);
    std::vector<std::uint8_t> body(error ? 0 : size);
    std::ifstream in(argv[1], std::ios::binary);
    if (error || !in.read(reinterpret_cast<char*>(body.data()),
                          static_cast<std::streamsize>(body.size()))) {
        std::fprintf(stderr, "download_server: cannot read %s\n", argv[1]);
        return 1;
    }
    // Blocked before the server's threads start, so that they inherit the mask and only
    // sigwait below takes the signal.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    veltro::sim::UpdateServer server;
    server.Serve("/package.bin", std::move(body));
    if (!server.Start()) {
        std::fprintf(stderr, "download_server: cannot listen\n");
        return 1;
    }
    std::printf("%s\n", server.Url("/package.bin").c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
