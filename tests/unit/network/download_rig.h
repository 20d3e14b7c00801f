#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "device/message_sink.h"
#include "network/http_download.h"
#include "sim/update_server.h"

namespace veltro::test {

struct Posted {
    std::uint32_t message;
    std::uint64_t wParam;
    std::int64_t lParam;
};

// The window as the downloader sees it: keeps every message, in order, from any thread, and
// can react to one on the poster's thread (which is how a test stops a transfer mid-way).
class RecordingSink : public MessageSink {
  public:
    void Post(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override {
        if (onPost) onPost(message, wParam, lParam);
        const std::lock_guard guard(lock);
        posted.push_back({message, wParam, lParam});
        if (message == WM_DOWNLOAD_FINISHED) finished.notify_all();
    }
    std::vector<Posted> All() const {
        const std::lock_guard guard(lock);
        return posted;
    }
    std::vector<Posted> Of(std::uint32_t message) const {
        std::vector<Posted> found;
        for (const Posted& p : All()) {
            if (p.message == message) found.push_back(p);
        }
        return found;
    }
    // The one WM_DOWNLOAD_FINISHED as (result code, detail); (-1, -1) when there is none.
    std::pair<int, std::int64_t> Result() const {
        const auto done = Of(WM_DOWNLOAD_FINISHED);
        if (done.size() != 1) return {-1, -1};
        return {static_cast<int>(done.front().wParam), done.front().lParam};
    }
    bool WaitFinished(int ms) {
        std::unique_lock guard(lock);
        return finished.wait_for(guard, std::chrono::milliseconds(ms), [this] {
            for (const Posted& p : posted) {
                if (p.message == WM_DOWNLOAD_FINISHED) return true;
            }
            return false;
        });
    }

    std::function<void(std::uint32_t, std::uint64_t, std::int64_t)> onPost;

  private:
    mutable std::mutex lock;
    std::condition_variable finished;
    std::vector<Posted> posted;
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

// A started local server, a downloader with bounds small enough for fast tests, and a folder.
struct DownloadRig {
    DownloadRig() {
        EXPECT_TRUE(server.Start());
        download.m_nConnectTimeoutMs = 1000;
        download.m_nLowSpeedTime = 1;
        download.m_nLowSpeedLimit = 1;
    }

    // Init as the program does (access type 0, no proxy, no credentials, no flags), with an
    // optional start offset.
    void Init(const std::string& url, std::int32_t offset = 0) {
        download.Init(&sink, {.url = url, .localFile = Local(), .startOffset = offset});
    }
    // A whole synchronous transfer; returns Start's text.
    std::string Fetch(const std::string& url, std::int32_t offset = 0) {
        Init(url, offset);
        return download.Start(true);
    }
    std::string Local() const { return folder.File("Tmp"); }
    bool LocalExists() const { return std::filesystem::exists(Local()); }
    std::optional<std::vector<std::uint8_t>> LocalBytes() const { return ReadBytes(Local()); }

    sim::UpdateServer server;
    RecordingSink sink;
    CHttpDownload download;
    TempFolder folder;
};

}  // namespace veltro::test
