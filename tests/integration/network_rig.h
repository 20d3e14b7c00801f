#pragma once

// The main window's controller with its version server of row A pointed at a local update
// server, a private folder of its own and the installed archivers. The downloader's and the
// worker's threads post to the manual host; the test plays the window's thread by running what
// was posted.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "integration/update_rig.h"
#include "network/http_download.h"
#include "platform/linux/archiver_host.h"
#include "platform/temp_dir.h"
#include "publisher/version_check.h"
#include "sim/demo_publisher.h"
#include "sim/update_server.h"

namespace veltro::test {

inline constexpr const char* kVersionPath = sim::kDemoVersionPath;  // row A's file

struct NetworkRig : UpdateRig {
    NetworkRig() {
        started = server.Start() && folder.has_value() && work.has_value();
        if (!started) return;
        hosts.Override('A', "127.0.0.1:" + std::to_string(server.Port()));
        controller->SetNetwork(folder->Path(), &archivers, hosts);
        controller->SetOutcomeListener([this](Operation operation, const Outcome& outcome) {
            if (operation == Operation::VersionCheck) checkOutcomes.push_back(outcome.kind);
        });
    }
    // The downloader and the worker end before the server and the folder they use go.
    ~NetworkRig() { CloseDialog(); }

    // Runs the window's posted work until done() holds; false when it still does not after the
    // time limit.
    template <class Done>
    bool PumpUntil(Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            host.RunPosted();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool PumpUntilCheckEnds() {
        return PumpUntil([this] { return !controller->State().versionCheck.running; });
    }
    // Serves row A's version file so slowly that a check of it runs until something stops it,
    // with the transfer bounds that would end it lifted: the test decides how the check ends.
    // Returns the file's length.
    std::size_t HoldVersionFile() {
        TransferBounds unbounded;
        unbounded.lowSpeedTime = 0;
        unbounded.versionCheckTimeoutMs = 0;
        controller->SetNetwork(folder->Path(), &archivers, hosts, unbounded);
        sim::ServeOptions trickle;
        trickle.bytesPerSecond = 1;
        const std::string file =
            "20120315\r\n" + server.Url("/p.zip") + "\r\n" + std::string(60000, '#');
        server.Serve(kVersionPath, file, trickle);
        return file.size();
    }
    // Serves row A's version file with these two lines.
    void ServeVersionFile(const std::string& line1, const std::string& line2) {
        server.Serve(kVersionPath, line1 + "\r\n" + line2 + "\r\n");
    }
    // Waits until the held check's request has reached the server.
    bool PumpUntilCheckAsked() {
        return PumpUntil([this] { return server.RequestCount(kVersionPath) > 0; });
    }

    // How often the bar showed a package transfer that arrived whole.
    std::size_t WholeTransfersShown() const {
        return static_cast<std::size_t>(std::count_if(
            view.progressTexts.begin(), view.progressTexts.end(),
            [](const std::string& text) { return text.starts_with("下载进度100.00%"); }));
    }
    bool PrivateFileExists(const std::string& name) const {
        return std::filesystem::exists(std::filesystem::path(folder->Path()) / name);
    }
    // Publishes the demo update on the rig's server, packed in a folder of the rig's own. Empty
    // when it is published, else why not (the archiver it needs may be missing).
    std::string PublishDemo() {
        std::string error;
        return sim::PublishDemoUpdate(server, archivers, work->Path(), &error) ? std::string()
                                                                               : error;
    }

    sim::UpdateServer server;
    std::optional<platform::TempDir> folder = platform::TempDir::Create();
    std::optional<platform::TempDir> work = platform::TempDir::Create();  // where PublishDemo packs
    platform::LinuxArchiverHost archivers;
    VersionHosts hosts;
    // How each version check ended, as the window's thread reported it.
    std::vector<OutcomeKind> checkOutcomes;
    bool started = false;
};

}  // namespace veltro::test
