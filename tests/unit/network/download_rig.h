#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <vector>

#include "network/http_download.h"
#include "sim/update_server.h"

namespace veltro::test {

// One thing a transfer told its caller while it ran.
struct Told {
    enum Kind { Started, Percent, Speed };
    Kind kind;
    std::uint64_t value;  // the length, the percentage, the speed (KB/s x 100000)
    std::uint64_t extra;  // the start offset, 0, the bytes received
};

// Keeps what a transfer tells, in order, from any thread, and can react to it on the
// transfer's thread (which is how a test stops a transfer mid-way).
class EventLog {
  public:
    DownloadEvents Events() {
        return {
            .started =
                [this](std::uint64_t length, std::uint32_t offset) {
                    Add({Told::Started, length, offset});
                },
            .percent =
                [this](std::uint32_t percent) {
                    Add({Told::Percent, percent, 0});
                },
            .speed =
                [this](std::uint64_t speed, std::uint64_t received) {
                    Add({Told::Speed, speed, received});
                },
        };
    }
    std::vector<Told> All() const {
        const std::lock_guard guard(lock);
        return told;
    }
    std::vector<Told> Of(Told::Kind kind) const {
        std::vector<Told> found;
        for (const Told& t : All()) {
            if (t.kind == kind) found.push_back(t);
        }
        return found;
    }

    std::function<void(const Told&)> onTold;

  private:
    void Add(const Told& t) {
        if (onTold) onTold(t);
        const std::lock_guard guard(lock);
        told.push_back(t);
    }
    mutable std::mutex lock;
    std::vector<Told> told;
};

// A result as (code, detail), to compare in one go.
inline std::pair<DownloadCode, std::int64_t> CodeOf(const DownloadResult& result) {
    return {result.code, result.detail};
}

// Hands a result from the downloader's thread to the test, which waits for it idly and boundedly.
class ResultBox {
  public:
    Downloader::Done Taker() {
        return [this](DownloadResult r) {
            {
                const std::lock_guard guard(lock);
                results.push_back(std::move(r));
            }
            arrived.notify_all();
        };
    }
    // The first count results, once they are there; empty when they are not within the bound.
    std::vector<DownloadResult> Wait(std::size_t count, std::chrono::milliseconds bound) {
        std::unique_lock guard(lock);
        if (!arrived.wait_for(guard, bound, [&] { return results.size() >= count; })) return {};
        return results;
    }
    std::size_t Count() const {
        const std::lock_guard guard(lock);
        return results.size();
    }

  private:
    mutable std::mutex lock;
    std::condition_variable arrived;
    std::vector<DownloadResult> results;
};

inline std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

inline std::optional<std::vector<std::uint8_t>> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A private folder for the local files of one test.
class TempFolder {
  public:
    TempFolder() {
        std::random_device seed;
        path = std::filesystem::temp_directory_path() /
               ("veltro-net-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return (path / name).string(); }

    std::filesystem::path path;
};

// A started local server, bounds small enough for fast tests, and a folder.
struct DownloadRig {
    DownloadRig() {
        EXPECT_TRUE(server.Start());
        limits.connectTimeoutMs = 1000;
        limits.lowSpeedTime = 1;
        limits.lowSpeedLimit = 1;
    }

    // As the program asks (access type 0, no proxy, no credentials, no flags), with an optional
    // start offset and the rig's bounds.
    DownloadRequest Request(const std::string& url, std::int32_t offset = 0) const {
        return {.url = url, .localFile = Local(), .startOffset = offset, .limits = limits};
    }
    // A whole transfer on this thread, told to the rig's log and stopped by its stop source.
    DownloadResult Fetch(const std::string& url, std::int32_t offset = 0) {
        return Run(Request(url, offset));
    }
    DownloadResult Run(const DownloadRequest& request) {
        return Download(request, stop.get_token(), log.Events());
    }
    std::string Local() const { return folder.File("Tmp"); }
    bool LocalExists() const { return std::filesystem::exists(Local()); }
    std::optional<std::vector<std::uint8_t>> LocalBytes() const { return ReadBytes(Local()); }

    sim::UpdateServer server;
    EventLog log;
    DownloadLimits limits;
    std::stop_source stop;
    TempFolder folder;
};

}  // namespace veltro::test
