// Unpacking a package of a 20 MiB update file through UnpackPackage and FindUpdateFile, against
// running the same archiver with the same arguments straight from posix_spawn and waitpid. The
// difference is what the program adds: the lookup on PATH, the fresh unpack folder, the session
// and descriptor set-up of the child, the waiting with a stop check, and the walk.
// Real time: the work happens in the child.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/linux/archiver_host.h"
#include "platform/temp_dir.h"
#include "update/archive.h"

extern char** environ;

namespace veltro {
namespace {

constexpr std::size_t kUpdateFileSize = 20u << 20;

// Half of the blocks random, half filled with a pattern: firmware and map data pack to about
// half their size, which keeps the archivers' work realistic.
void WriteUpdateFile(const std::string& path) {
    std::mt19937 random(7);
    std::vector<char> block(4096);
    std::ofstream file(path, std::ios::binary);
    for (std::size_t at = 0, n = 0; at < kUpdateFileSize; at += block.size(), ++n) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>(n % 2 == 0 ? random() : (n + i / 64));
        }
        file.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

// The packages, made once with 7-Zip in the program's private temporary folder.
struct Packages {
    std::optional<platform::TempDir> temp;
    platform::LinuxArchiverHost host;
    std::string sevenZip;
    std::string error;

    Packages() {
        temp = platform::TempDir::Create();
        sevenZip = host.FindProgram("7zz");
        if (sevenZip.empty()) sevenZip = host.FindProgram("7z");
        if (!temp || sevenZip.empty()) {
            error = "needs 7-Zip and a temporary folder";
            return;
        }
        const std::string source = temp->PathFor("update.vup");
        WriteUpdateFile(source);
        for (const char* type : {"zip", "7z"}) {
            const std::vector<std::string> args = {"a", std::string("-t") + type, "-mx5",
                                                   PackagePath(type), source};
            const RunResult made = host.RunAndWait(sevenZip, args, CancelToken{}, 600000, {});
            if (made.status != RunStatus::Ended || made.exitCode != 0) error = "7-Zip failed";
        }
    }
    std::string PackagePath(const std::string& type) const {
        return temp->PathFor("update." + type);
    }
    std::string UnpackFolder() const { return temp->PathFor("TmpTmp"); }
};

Packages& Shared() {
    static Packages packages;
    return packages;
}

const char* TypeOf(const benchmark::State& state) {
    return state.range(0) == 0 ? "zip" : "7z";
}

void BM_UnpackThroughVeltro(benchmark::State& state) {
    Packages& p = Shared();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    const std::string package = p.PackagePath(TypeOf(state));
    for (auto _ : state) {
        const UnpackResult result = UnpackPackage(p.host, package, p.UnpackFolder(), CancelToken{});
        const std::string found = FindUpdateFile(p.host.UnpackedFolders(), p.UnpackFolder());
        state.PauseTiming();
        if (result.status != UnpackStatus::Unpacked || found.empty()) {
            state.SkipWithError("unpacking failed");
        }
        static_cast<void>(DeleteTree(p.host.UnpackedFolders(), p.UnpackFolder()));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUpdateFileSize));
}

// What a shell would do: posix_spawn, output to /dev/null, waitpid.
int RunDirectly(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int status = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

void BM_ArchiverDirectly(benchmark::State& state) {
    Packages& p = Shared();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    const std::string package = p.PackagePath(TypeOf(state));
    const std::vector<std::string> args =
        ArchiverArguments(ArchiverId::SevenZip, p.UnpackFolder(), package);
    for (auto _ : state) {
        std::filesystem::create_directory(p.UnpackFolder());
        const int status = RunDirectly(p.sevenZip, args);
        state.PauseTiming();
        if (status != 0) state.SkipWithError("7-Zip failed");
        std::filesystem::remove_all(p.UnpackFolder());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kUpdateFileSize));
}

// Both ways in turn within each iteration, so that a change in the machine's load falls on
// both alike; the counters give the mean time of each and their ratio.
void BM_ThroughVeltroOverDirectly(benchmark::State& state) {
    Packages& p = Shared();
    if (!p.error.empty()) {
        state.SkipWithError(p.error.c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    const std::string package = p.PackagePath(TypeOf(state));
    const std::vector<std::string> args =
        ArchiverArguments(ArchiverId::SevenZip, p.UnpackFolder(), package);
    double veltro = 0;
    double direct = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        UnpackPackage(p.host, package, p.UnpackFolder(), CancelToken{});
        benchmark::DoNotOptimize(FindUpdateFile(p.host.UnpackedFolders(), p.UnpackFolder()));
        veltro += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        static_cast<void>(DeleteTree(p.host.UnpackedFolders(), p.UnpackFolder()));

        start = Clock::now();
        std::filesystem::create_directory(p.UnpackFolder());
        RunDirectly(p.sevenZip, args);
        direct += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        static_cast<void>(DeleteTree(p.host.UnpackedFolders(), p.UnpackFolder()));
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["veltro_ms"] = veltro / n;
    state.counters["direct_ms"] = direct / n;
    state.counters["ratio"] = veltro / direct;
}

// Argument 0: the ZIP package; 1: the 7z package.
BENCHMARK(BM_UnpackThroughVeltro)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_ArchiverDirectly)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_ThroughVeltroOverDirectly)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(12);

}  // namespace
}  // namespace veltro

BENCHMARK_MAIN();
