// The downloader's throughput: a 100 MiB package from the local update server through
// Download (on the caller's thread, as the update worker fetches packages) against the curl command
// line tool fetching the same URL into a file. Both write to the same temporary folder.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "network/http_download.h"
#include "sim/update_server.h"

extern char** environ;

namespace veltro {
namespace {

constexpr std::size_t kPackageSize = 100u << 20;

sim::UpdateServer& Server() {
    static const std::unique_ptr<sim::UpdateServer> server = [] {
        auto s = std::make_unique<sim::UpdateServer>();
        std::vector<std::uint8_t> package(kPackageSize);
        std::mt19937 random(1);
        for (auto& b : package) b = static_cast<std::uint8_t>(random());
        s->Serve("/big.zip", std::move(package));
        s->Start();
        return s;
    }();
    return *server;
}

std::string LocalPath(const char* name) {
    return (std::filesystem::temp_directory_path() / name).string();
}

void BM_Download(benchmark::State& state) {
    const std::string url = Server().Url("/big.zip");
    const std::string local = LocalPath("veltro-bench-download.zip");
    for (auto _ : state) {
        if (!Download({.url = url, .localFile = local, .accessType = kAccessDirect}, {}).Ok()) {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    std::filesystem::remove(local);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPackageSize));
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime();

// One run of the curl tool; its exit status.
int RunCurl(const std::string& url, const std::string& local) {
    std::vector<std::string> args{"curl", "-s", "--noproxy", "*", "-o", local, url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void BM_CurlTool(benchmark::State& state) {
    const std::string url = Server().Url("/big.zip");
    const std::string local = LocalPath("veltro-bench-curl.zip");
    for (auto _ : state) {
        if (RunCurl(url, local) != 0) {
            state.SkipWithError("curl failed (is the curl tool installed?)");
            break;
        }
    }
    std::filesystem::remove(local);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kPackageSize));
}
BENCHMARK(BM_CurlTool)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace veltro

BENCHMARK_MAIN();
