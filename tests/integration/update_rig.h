#pragma once

// Whole updates through the main window's controller: the update button, the worker on its own
// thread and the simulated device, with the window's thread played by the test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/progress_text.h"
#include "build_settings.h"
#include "identity/device_identity.h"
#include "unit/app/dialog_rig.h"
#include "update/memory_layout.h"
#include "update/update_file_writer.h"

namespace veltro::test {

inline constexpr std::uint32_t kNewStamp = 1700000000;  // 2023-11-14 22:13:20
inline constexpr std::int32_t kNewDataVersion = 20231114;
inline constexpr std::int32_t kFactoryDataVersion = 20130622;

// Pattern bytes that begin with a data stamp, as the data areas do.
inline std::vector<std::uint8_t> Stamped(std::size_t length, std::uint32_t seed,
                                         std::uint32_t stamp = kNewStamp) {
    std::vector<std::uint8_t> bytes = Pattern(length, seed);
    PutU32(bytes.data(), stamp);
    return bytes;
}

inline std::vector<std::uint8_t> BuildBrand() {
    return {settings::kBuildBrand.begin(), settings::kBuildBrand.end()};
}

// A file of this build's brand that holds area3 alone.
inline UpdateFileContents Area3Only(std::size_t length) {
    UpdateFileContents contents;
    contents.brand = BuildBrand();
    contents.area3 = Stamped(length, 13);
    return contents;
}

// Region data padded the way they are sent.
inline std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> bytes) {
    bytes.resize((bytes.size() + 255) / 256 * 256, 0xFF);
    return bytes;
}

inline void Overlay(std::vector<std::uint8_t>& memory, std::uint32_t address,
                    const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), memory.begin() + address);
}

struct UpdateRig : DialogRig {
    // The update runs on a device owner of its own while the test plays the window's thread.
    explicit UpdateRig(const sim::SimConfig& config = {}) : DialogRig(config, Jobs::OwnThread) {}

    // Makes the update file and takes it as a dropped file.
    void Choose(const UpdateFileContents& contents) {
        file = std::make_unique<TempFile>("vup");
        ASSERT_TRUE(WriteUpdateFile(file->path, contents));
        controller->FilesDropped({file->path});
    }
    void ChooseBytes(const std::vector<std::uint8_t>& bytes) {
        file = std::make_unique<TempFile>("vup");
        std::ofstream(file->path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        controller->FilesDropped({file->path});
    }

    // Remembers the device as it is, then presses the update button.
    void PressUpdate() {
        paramBefore = device.Memory(kSelectorParam);
        dataBefore = device.Memory(kSelectorData);
        reportsBefore = tap.written.size();
        progressTextsBefore = view.progressTexts.size();
        controller->StartUpdate();
    }

    // Plays the window's thread (posted messages, the progress timer) until the worker has ended;
    // onPump runs on every round. False when the worker is still running at the deadline.
    template <class OnPump>
    bool PumpUntilWorkerEnds(OnPump onPump) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (controller->IsUpdateRunning()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            onPump();
            host.Advance(kProgressTimerMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        host.RunPosted();
        return true;
    }
    bool PumpUntilWorkerEnds() {
        return PumpUntilWorkerEnds([] {});
    }

    bool RunUpdate() {
        PressUpdate();
        return PumpUntilWorkerEnds();
    }

    // Frames sent since the update button was pressed.
    std::vector<CommandFrame> UpdateFrames() const {
        std::vector<CommandFrame> frames;
        for (std::size_t i = reportsBefore; i < tap.written.size(); ++i) {
            const CommandFrame f = CommandFrame::Parse(tap.written[i].data() + 1);
            if (f.IsWellFormed()) frames.push_back(f);
        }
        return frames;
    }
    std::vector<std::string> UpdateProgressTexts() const {
        return {view.progressTexts.begin() + static_cast<std::ptrdiff_t>(progressTextsBefore),
                view.progressTexts.end()};
    }
    bool ButtonsEnabled() const {
        return view.Shown().updateEnabled && view.Shown().configureEnabled &&
               view.Shown().openEnabled;
    }
    // After a success the device is identified again: until then its record is not known, so
    // only the open button can be pressed.
    void ExpectButtonsBackAfterReidentification() {
        EXPECT_EQ(view.Caption(), "数据更新服务    正在连接...");
        EXPECT_TRUE(view.Shown().openEnabled);
        EXPECT_FALSE(view.Shown().updateEnabled);
        EXPECT_FALSE(view.Shown().configureEnabled);
        Identify();
        EXPECT_TRUE(view.Shown().updateEnabled);
        EXPECT_TRUE(view.Shown().configureEnabled);
        // A version check that identification started holds the open button.
        EXPECT_EQ(view.Shown().openEnabled, !controller->State().versionCheck.running);
    }
    bool DeviceUntouched() const {
        return device.Memory(kSelectorParam) == paramBefore &&
               device.Memory(kSelectorData) == dataBefore;
    }

    std::unique_ptr<TempFile> file;
    std::vector<std::uint8_t> paramBefore, dataBefore;
    std::size_t reportsBefore = 0;
    std::size_t progressTextsBefore = 0;
};

}  // namespace veltro::test
