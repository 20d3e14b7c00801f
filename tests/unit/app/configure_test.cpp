/*
 * Tests the configure button against a device identified with a chosen settings record at block
 * 0x110. Each test builds a ConfigureRig, which puts the record into the simulated device before
 * identification, notes how many frames were already sent, and replaces the view's dialog with a
 * counter that defers to onDialog. Refusals must show one error and touch nothing. The radar
 * question comes before the dialog only for long records. A successful dialog ends in a one-block
 * CMD_WRITE and a CMD_FINISH, with the record resealed by its checksum.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/byte_order.h"
#include "identity/config_form.h"
#include "unit/app/dialog_rig.h"

namespace veltro::test {
namespace {

constexpr std::uint32_t kSettings = 0x110;
const std::string kTitle = "数据更新服务";

// Identifies a device holding the given settings record; counts what the dialog does from then on.
struct ConfigureRig : DialogRig {
    // The record goes in before StartAndIdentify so that the identification reads it. framesBefore
    // is taken after it, so FramesSince counts only what Configure sends.
    explicit ConfigureRig(const Block& record) {
        PokeBlock(0, kSettings, record);
        StartAndIdentify();
        framesBefore = Frames().size();
        // Installed after identification. With no onDialog set, the dialog counts as cancelled and
        // returns false.
        view.configDialog = [this](ConfigForm& form) {
            ++dialogRuns;
            return onDialog ? onDialog(form) : false;
        };
    }
    std::size_t FramesSince() const { return Frames().size() - framesBefore; }
    // The configure button, with the device's answer to the write taken in.
    void Configure() {
        controller->Configure();
        host.RunPosted();
    }

    std::function<bool(ConfigForm&)> onDialog;
    int dialogRuns = 0;
    std::size_t framesBefore = 0;
};

// A short-72 record whose checksum is off by one: it fits none of the three layouts.
Block UnsealedRecord() {
    Block r = Short72Record();
    // The first four bytes hold the little-endian checksum that ClassifySettings tests. Adding
    // one, e.g. 0x1234 to 0x1235, leaves the body a short-72 record whose sum matches no layout.
    PutU32(&r[0], GetU32LE(r.data()) + 1);
    return r;
}

bool Same(const RecordingView::Message& m, const std::string& text, const std::string& caption,
          MessageIcon icon) {
    return m.text == text && m.caption == caption && m.icon == icon;
}

TEST(Configure, RefusalsShowOneErrorAndSendNothing) {
    struct Case {
        const char* name;
        Block record;
        std::function<void(ConfigureRig&)> change;
        std::string text;
    };
    // Four refusals: an unplugged device, an erased record (all 0xFF), a checksum that fits
    // nothing, and a settings version above 100. Each must stop before any question, dialog or
    // frame.
    const std::vector<Case> cases{
        {"not connected", Short72Record(), [](ConfigureRig& rig) { rig.Unplug(); },
         "   未连接硬件！"},
        {"no layout", Filled(0xFF), [](ConfigureRig&) {}, "请启动一次机器以初始化参数！"},
        {"checksum fits no layout", UnsealedRecord(), [](ConfigureRig&) {},
         "请启动一次机器以初始化参数！"},
        {"settings version 101", LongRecord(0x01, 101), [](ConfigureRig&) {},
         "需要更新的更新工具，请重新下载！！"},
    };
    for (const Case& c : cases) {
        ConfigureRig rig(c.record);
        c.change(rig);
        // Snapshot taken before Configure, so that the comparison afterwards proves nothing
        // reached the device.
        const Block device = rig.DeviceBlock(0, kSettings);
        rig.Configure();
        ASSERT_EQ(rig.view.messages.size(), 1u) << c.name;
        EXPECT_TRUE(Same(rig.view.messages[0], c.text, "", MessageIcon::Error)) << c.name;
        EXPECT_TRUE(rig.view.questions.empty()) << c.name;
        EXPECT_EQ(rig.dialogRuns, 0) << c.name;
        EXPECT_EQ(rig.FramesSince(), 0u) << c.name;
        EXPECT_EQ(rig.DeviceBlock(0, kSettings), device) << c.name;
    }
}

// 100 is accepted while 101 is refused in the test above, so the limit lies between them.
TEST(Configure, SettingsVersion100IsAccepted) {
    ConfigureRig rig(LongRecord(0x01, 100));
    rig.Configure();
    EXPECT_EQ(rig.dialogRuns, 1);
    EXPECT_TRUE(rig.view.messages.empty());
}

TEST(Configure, RadarQuestionOnlyForALongRecordWithNegativeStatus) {
    struct Case {
        const char* name;
        Block record;
        bool asks;
    };
    // Only the long layout asks. 0x80 and 0xFF are negative read as signed bytes, while 0x00 and
    // 0x01 are not. The same 0x80 status in either short layout asks nothing.
    const std::vector<Case> cases{
        {"long 0x80", LongRecord(0x80), true},
        {"long 0xFF", LongRecord(0xFF), true},
        {"long 0x00", LongRecord(0x00), false},
        {"long 0x01", LongRecord(0x01), false},
        {"short-72 0x80", Short72Record(0x80), false},
        {"short-24 0x80", Short24Record(0x80), false},
    };
    for (const Case& c : cases) {
        ConfigureRig rig(c.record);
        // The question, when asked, is confirmed, so the dialog still runs; that is why dialogRuns
        // is 1 in every case.
        rig.view.answers = {true};
        rig.Configure();
        if (c.asks) {
            ASSERT_EQ(rig.view.questions.size(), 1u) << c.name;
            EXPECT_EQ(rig.view.questions[0].text,
                      "未正确连接一次雷达，将使用默认值，雷达配置有可能出错！确认配置？");
            EXPECT_EQ(rig.view.questions[0].caption, kTitle);
        } else {
            EXPECT_TRUE(rig.view.questions.empty()) << c.name;
        }
        EXPECT_EQ(rig.dialogRuns, 1) << c.name;
    }
}

TEST(Configure, AnsweringNoEndsWithNothingSent) {
    ConfigureRig rig(LongRecord(0x80));
    const Block device = rig.DeviceBlock(0, kSettings);
    // Answering no stops before the dialog opens, so neither dialogRuns nor the device changes.
    rig.view.answers = {false};
    rig.Configure();
    EXPECT_EQ(rig.view.questions.size(), 1u);
    EXPECT_EQ(rig.dialogRuns, 0);
    EXPECT_TRUE(rig.view.messages.empty());
    EXPECT_EQ(rig.FramesSince(), 0u);
    EXPECT_EQ(rig.DeviceBlock(0, kSettings), device);
}

TEST(Configure, CancelOrRemovalDuringTheDialogWritesAndShowsNothing) {
    struct Case {
        const char* name;
        std::function<bool(ConfigureRig&, ConfigForm&)> dialog;
    };
    // Two ways the dialog ends without a write: cancelling after edits, or pulling the device
    // while the form is open and then pressing OK. The edits must reach neither the device nor the
    // controller's copy.
    const std::vector<Case> cases{
        {"cancel after editing",
         [](ConfigureRig&, ConfigForm& form) {
             form.TimeZone().text = "3";
             form.Boxes()[0].checked = !form.Boxes()[0].checked;
             return false;
         }},
        {"unplugged while open, then OK",
         [](ConfigureRig& rig, ConfigForm& form) {
             form.TimeZone().text = "3";
             EXPECT_EQ(form.Accept(), "");
             // Pulled after Accept has passed the form, so the loss has to be noticed after the
             // dialog returns true.
             rig.Unplug();
             return true;
         }},
    };
    for (const Case& c : cases) {
        ConfigureRig rig(Short72Record());
        rig.onDialog = [&](ConfigForm& form) { return c.dialog(rig, form); };
        const Block device = rig.DeviceBlock(0, kSettings);
        const Block window = rig.controller->Device().settingsBlock;
        rig.Configure();
        EXPECT_EQ(rig.dialogRuns, 1) << c.name;
        EXPECT_TRUE(rig.view.messages.empty()) << c.name;
        EXPECT_EQ(rig.FramesSince(), 0u) << c.name;
        EXPECT_EQ(rig.DeviceBlock(0, kSettings), device) << c.name;
        // A removal clears the controller's settings copy, so it is compared with the earlier one
        // only while still connected.
        if (rig.Connected()) {
            EXPECT_EQ(rig.controller->Device().settingsBlock, window) << c.name;
        }
    }
}

TEST(Configure, SuccessWritesTheSealedRecordToBlock0x110) {
    struct Case {
        const char* name;
        Block record;
        std::size_t timeZoneAt;
        std::size_t dayEndAt;
        std::size_t covered;
        int layout;
    };
    // Per layout: where the time-zone and day-end bytes sit, the length the checksum covers, and
    // the layout number expected back (1 short-24, 2 short-72, 3 long).
    const std::vector<Case> cases{
        {"short-24", Short24Record(), 10, 25, 24, 1},
        {"short-72", Short72Record(), 10, 25, 72, 2},
        {"long", LongRecord(0x01, 42), 18, 51, 59, 3},
    };
    for (const Case& c : cases) {
        ConfigureRig rig(c.record);
        rig.onDialog = [](ConfigForm& form) {
            form.TimeZone().text = "9";
            form.DayEnd().text = "20";
            form.Boxes()[0].checked = !form.Boxes()[0].checked;
            // Accept gives an empty string when the form passes its checks, and only then does the
            // dialog report OK.
            return form.Accept().empty();
        };
        rig.Configure();

        const Block written = rig.DeviceBlock(0, kSettings);
        EXPECT_EQ(rig.controller->Device().settingsBlock, written) << c.name;
        EXPECT_EQ(written[c.timeZoneAt], 9) << c.name;
        EXPECT_EQ(written[c.dayEndAt], 20) << c.name;
        // The reseal is checked by summing from byte 4 with the layout's covered length (24, 72 or
        // 59) and comparing it with the first little-endian word.
        EXPECT_EQ(GetU32LE(written.data()), SumOf(written, 4, c.covered)) << c.name;
        // ClassifySettings is given a copy so that written stays as read from the device.
        // Reclassifying it shows the written record keeps its layout.
        Block copy = written;
        EXPECT_EQ(ClassifySettings(copy, false, Block{}).layout, c.layout) << c.name;
        EXPECT_EQ(rig.controller->Device().settingsLayout, c.layout) << c.name;

        const auto frames = rig.Frames();
        // Exactly two frames after identification: the write of one block at 0x110, then
        // CMD_FINISH.
        ASSERT_EQ(rig.FramesSince(), 2u) << c.name;
        const CommandFrame& write = frames[frames.size() - 2];
        EXPECT_EQ(write.code, CMD_WRITE);
        EXPECT_EQ(write.param1, 0x110u);
        EXPECT_EQ(write.param2, 1u);
        EXPECT_EQ(write.dataLength, 0u);
        EXPECT_EQ(write.selector, 0);
        EXPECT_EQ(write.dataSum, 0u);
        EXPECT_EQ(frames.back().code, CMD_FINISH);

        ASSERT_EQ(rig.view.messages.size(), 1u) << c.name;
        EXPECT_TRUE(Same(rig.view.messages[0], "配置成功！", kTitle, MessageIcon::Information))
            << c.name;
        // The caption still shows the identified device, so a configure does not undo the
        // identification.
        rig.ExpectProgressAtRest();
        EXPECT_EQ(rig.view.Caption(), std::string(kCaptionIdentifiedPrefix) + "20130622");
    }
}

TEST(Configure, RefusedWriteShowsFailureAndKeepsTheRecord) {
    ConfigureRig rig(Short72Record());
    rig.onDialog = [](ConfigForm& form) {
        form.TimeZone().text = "9";
        return form.Accept().empty();
    };
    const Block device = rig.DeviceBlock(0, kSettings);
    const Block window = rig.controller->Device().settingsBlock;
    // The write fault is set only after identification, so only the configure write meets it.
    rig.device.SetFaults(Faults([](sim::SimFaults& f) { f.failWrite = 1; }));
    rig.Configure();

    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_TRUE(Same(rig.view.messages[0], "配置失败！", "", MessageIcon::Error));
    // After a refused write, the controller's copy and the device's block both keep the old
    // record.
    EXPECT_EQ(rig.controller->Device().settingsBlock, window);
    EXPECT_EQ(rig.DeviceBlock(0, kSettings), device);
    EXPECT_EQ(rig.Frames().back().code, CMD_FINISH) << "the session is ended all the same";
}

}  // namespace
}  // namespace veltro::test
