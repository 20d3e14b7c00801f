#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "integration/update_rig.h"

namespace veltro::test {
namespace {

bool Equal(const std::vector<std::uint8_t>& memory, std::uint32_t address,
           const std::vector<std::uint8_t>& bytes) {
    return std::equal(bytes.begin(), bytes.end(), memory.begin() + address);
}

// The device is pulled while area3 is being written: the update fails without hanging; once the
// device is back it shows as holding an unfinished update, and the same update runs through.
TEST(DevicePulled, UpdateFailsThenRunsThroughAfterReplugging) {
    UpdateRig rig;
    rig.StartAndIdentify();
    UpdateFileContents c;
    c.brand = BuildBrand();
    c.area0 = Pattern(256, 20);
    c.area3 = Stamped(32768, 21);  // 512 reports
    rig.Choose(c);
    rig.device.SetFaults(Faults([](sim::SimFaults& f) { f.unplugAfterReports = 200; }));
    // What the window shows while the failure box is open.
    WindowModel underTheBox;
    rig.view.whileBoxOpen = [&](const RecordingView::Message&) { underTheBox = rig.view.Shown(); };
    rig.PressUpdate();
    // The system reports the removal on the window's thread, while the worker may still write.
    const auto deliverRemoval = [&rig] {
        if (!rig.device.IsPlugged() && rig.Connected())
            rig.controller->DeviceChanged(HidEvent(false));
    };
    ASSERT_TRUE(rig.PumpUntilWorkerEnds(deliverRemoval));
    deliverRemoval();

    ASSERT_FALSE(rig.device.IsPlugged());
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0].text, "更新失败！");
    EXPECT_EQ(rig.view.messages[0].caption, "");
    EXPECT_EQ(rig.view.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(rig.view.Caption(), kCaptionNotConnected);
    // The title, the buttons and the bar agree with the device being gone, also under the box.
    for (const WindowModel& shown : {underTheBox, rig.view.Shown()}) {
        EXPECT_EQ(shown.caption, kCaptionNotConnected);
        EXPECT_FALSE(shown.configureEnabled);
        EXPECT_FALSE(shown.updateEnabled);
        EXPECT_TRUE(shown.openEnabled);
        EXPECT_EQ(shown.bar.text, "");
        EXPECT_EQ(shown.bar.position, 0u);
    }
    rig.ExpectProgressAtRest();
    const auto data = rig.device.Memory(kSelectorData);
    EXPECT_TRUE(
        Equal(data, 0x2DE000,
              {rig.dataBefore.begin() + 0x2DE000, rig.dataBefore.begin() + 0x2DE000 + 32768}))
        << "an interrupted write changes nothing";

    rig.device.SetFaults({});
    rig.Plug();
    ASSERT_TRUE(rig.Connected());
    rig.Identify();
    ASSERT_EQ(rig.view.Caption(), std::string(kCaptionIdentifiedPrefix) + "上次更新未完成");
    ASSERT_TRUE(rig.RunUpdate());

    ASSERT_EQ(rig.view.messages.size(), 2u);
    EXPECT_EQ(rig.view.messages[1].text, "更新成功！");
    const auto param = rig.device.Memory(kSelectorParam);
    EXPECT_TRUE(Equal(param, 0, c.area0));
    EXPECT_TRUE(Equal(rig.device.Memory(kSelectorData), 0x2DE000, c.area3));
    EXPECT_EQ(rig.CountFrames(CMD_FINISH), 1);
    rig.Identify();
    EXPECT_EQ(rig.view.Caption(), std::string(kCaptionIdentifiedPrefix) + "20231114");
}

// Closing the window while the worker writes (each report takes 20 ms here): no box is shown,
// and the worker stops within a report or two instead of finishing the region. "Between
// regions" closes right after the worker moved on to area2, while it is still sending the
// command frame, before the transfer of area2 has begun.
TEST(ClosingDuringUpdate, NoBoxAndTheWorkerStopsAtOnce) {
    struct Case {
        const char* name;
        std::uint32_t area2BytesFirst;  // area2 bytes counted before closing
    };
    const Case cases[] = {{"between regions", 0}, {"during a transfer", 512}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        UpdateRig rig;
        rig.StartAndIdentify();
        UpdateFileContents c;
        c.brand = BuildBrand();
        c.area0 = Pattern(256, 30);
        c.area2 = Stamped(4096, 31);  // 64 reports
        c.area1 = Stamped(4096, 32);
        c.area3 = Stamped(4096, 33);
        rig.Choose(c);
        sim::SimTiming timing;
        timing.reportDelayUs = 20000;
        rig.device.SetTiming(timing);
        rig.PressUpdate();

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The bar counts area0's 256 bytes first, then area2's.
        while (rig.controller->State().bar.position < 256 + tc.area2BytesFirst) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            ASSERT_TRUE(rig.controller->IsUpdateRunning());
            rig.host.Advance(kProgressTimerMs);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const std::uint32_t reportsAtClose = rig.device.ReportsSeen();
        rig.controller->Close();
        const std::uint32_t reportsAfter = rig.device.ReportsSeen() - reportsAtClose;

        EXPECT_FALSE(rig.controller->IsUpdateRunning());
        // The rest of one report, the frame or reply in flight, and the detach with its reply.
        EXPECT_LE(reportsAfter, 8u);
        rig.host.RunPosted();
        EXPECT_TRUE(rig.view.messages.empty());
        EXPECT_EQ(rig.CountFrames(CMD_FINISH), 0);
        EXPECT_TRUE(Equal(rig.device.Memory(kSelectorData), 0x16000,
                          {rig.dataBefore.begin() + 0x16000, rig.dataBefore.begin() + 0x17000}))
            << "area2 was not written";
    }
}

}  // namespace
}  // namespace veltro::test
