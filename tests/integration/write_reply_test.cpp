#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "integration/update_rig.h"

namespace veltro::test {
namespace {

// How the device answers the write that a row aims at; every other command is answered well.
enum class Reply { Missing, Garbled, Refused };

const char* NameOf(Reply reply) {
    switch (reply) {
        case Reply::Missing:
            return "missing reply";
        case Reply::Garbled:
            return "garbled reply";
        case Reply::Refused:
            return "refused with status 5";
    }
    return "";
}

sim::SimFaults AtWrite(Reply reply, std::uint32_t write) {
    sim::SimFaults faults;
    switch (reply) {
        case Reply::Missing:
            faults.noReplyToCommand = write;
            break;
        case Reply::Garbled:
            faults.corruptReplyToCommand = write;
            break;
        case Reply::Refused:
            faults.failWrite = write;
            break;
    }
    return faults;
}

// area0, a model image and the three data areas; the model's reserved size is what a layout
// from an info block gives room to.
UpdateFileContents WholeUpdate(ModelTableForm form, std::uint32_t reservedSize) {
    UpdateFileContents c;
    c.brand = BuildBrand();
    c.area0 = Pattern(600, 31);
    c.models = {{ModelKeyOf("W73 "), Pattern(700, 32), reservedSize}};
    c.area2 = Stamped(800, 33);
    c.area1 = Stamped(4097, 34);
    c.area3 = Stamped(900, 35);
    c.tableForm = form;
    return c;
}

// A region of the update: which write of the update reaches it first, and where it goes.
struct Target {
    const char* name;
    std::uint32_t write;
    std::uint32_t block;
};
// On a device without an info block and with a file of a basic table, nothing precedes the
// regions' writes and no command comes between them: area0, the model header, the model image,
// area2, area1, area3.
constexpr Target kArea0{"area0", 1, 0x0};
constexpr Target kModelImage{"model image", 3, 0x90};
constexpr Target kArea3{"area3", 6, 0x2DE0};

int WritesTo(const std::vector<CommandFrame>& frames, std::uint32_t block) {
    int writes = 0;
    for (const CommandFrame& f : frames) writes += f.code == CMD_WRITE && f.param1 == block;
    return writes;
}

// Firmware before 1008 takes a write whose reply is missing or unreadable as done, in its one
// attempt; a reply that refuses the data is a failed attempt there as on later firmware, where
// area0 and the model image are tried again and the data areas are not.
TEST(WriteReply, OutcomeAndAttemptsByFirmwareReplyAndRegion) {
    struct Row {
        std::uint32_t firmware;
        Reply reply;
        Target target;
        const char* message;
        const char* detail;
        int attempts;
    };
    const char* const done = "更新成功！";
    const char* const failed = "更新失败！";
    const Row rows[] = {
        {1007, Reply::Missing, kArea0, done, "", 1},
        {1007, Reply::Missing, kModelImage, done, "", 1},
        {1007, Reply::Missing, kArea3, done, "", 1},
        {1007, Reply::Garbled, kArea0, done, "", 1},
        {1007, Reply::Garbled, kModelImage, done, "", 1},
        {1007, Reply::Garbled, kArea3, done, "", 1},
        {1007, Reply::Refused, kArea0, failed, "write area0: device status 5 to CMD_WRITE", 1},
        {1007, Reply::Refused, kModelImage, failed,
         "write model image: device status 5 to CMD_WRITE", 1},
        {1007, Reply::Refused, kArea3, failed, "write area3: device status 5 to CMD_WRITE", 1},
        {1008, Reply::Missing, kArea0, done, "", 2},
        {1008, Reply::Missing, kModelImage, done, "", 2},
        {1008, Reply::Missing, kArea3, failed,
         "write area3: no reply to CMD_WRITE within the wait bound", 1},
        {1008, Reply::Garbled, kArea0, done, "", 2},
        {1008, Reply::Garbled, kModelImage, done, "", 2},
        {1008, Reply::Garbled, kArea3, failed, "write area3: malformed reply to CMD_WRITE", 1},
        {1008, Reply::Refused, kArea0, done, "", 2},
        {1008, Reply::Refused, kModelImage, done, "", 2},
        {1008, Reply::Refused, kArea3, failed, "write area3: device status 5 to CMD_WRITE", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << row.firmware << ", " << NameOf(row.reply) << " to " << row.target.name);
        UpdateRig rig(DeviceConfig(row.firmware));
        rig.StartAndIdentify();
        rig.Choose(WholeUpdate(ModelTableForm::Basic, 0));
        rig.device.SetFaults(AtWrite(row.reply, row.target.write));
        ASSERT_TRUE(rig.RunUpdate());

        ASSERT_EQ(rig.view.messages.size(), 1u);
        EXPECT_EQ(rig.view.messages[0].text, row.message);
        const auto outcome = rig.controller->LastOutcome(Operation::Update);
        ASSERT_TRUE(outcome.has_value());
        const bool succeeded = std::string(row.message) == done;
        EXPECT_EQ(outcome->kind, succeeded ? OutcomeKind::Done : OutcomeKind::Failed);
        EXPECT_EQ(outcome->detail, row.detail);
        const auto frames = rig.UpdateFrames();
        EXPECT_EQ(WritesTo(frames, row.target.block), row.attempts);
        EXPECT_EQ(rig.CountFrames(CMD_FINISH), succeeded ? 1 : 0);
    }
}

// A write that firmware 1007 refuses ends the update as failed, whichever write it is; the
// device is then left unfinished, and the same update run again by a new start of the program
// leaves both memories exactly as a run without the refusal does.
TEST(WriteReply, ARefusedWriteOnFirmware1007IsWrittenWholeByTheNextRun) {
    // The device gets an info block: the writes are the brand block at 0x180, the info block,
    // area0, the model header, the model image, then (after the reserved region's erase) area2,
    // area1, area3.
    const UpdateFileContents c = WholeUpdate(ModelTableForm::Extended, 0x2000);
    UpdateRig clean(DeviceConfig(1007));
    clean.StartAndIdentify();
    clean.Choose(c);
    ASSERT_TRUE(clean.RunUpdate());
    ASSERT_EQ(clean.view.messages.size(), 1u);
    ASSERT_EQ(clean.view.messages[0].text, "更新成功！");

    struct Row {
        std::uint32_t refusedWrite;
        const char* detail;
    };
    const Row rows[] = {
        {1, "layout: device status 5 to CMD_WRITE"},
        {2, "layout: device status 5 to CMD_WRITE"},
        {3, "write area0: device status 5 to CMD_WRITE"},
        {5, "write model image: device status 5 to CMD_WRITE"},
        {8, "write area3: device status 5 to CMD_WRITE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "write " << row.refusedWrite << " refused");
        UpdateRig rig(DeviceConfig(1007));
        rig.StartAndIdentify();
        rig.Choose(c);
        rig.device.SetFaults(Faults([&](sim::SimFaults& f) { f.failWrite = row.refusedWrite; }));
        ASSERT_TRUE(rig.RunUpdate());
        ASSERT_EQ(rig.view.messages.size(), 1u);
        EXPECT_EQ(rig.view.messages[0].text, "更新失败！");
        const auto outcome = rig.controller->LastOutcome(Operation::Update);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, OutcomeKind::Failed);
        EXPECT_EQ(outcome->detail, row.detail);
        EXPECT_EQ(rig.CountFrames(CMD_FINISH), 0);

        rig.device.SetFaults({});
        rig.CloseDialog();
        rig.Reopen();
        rig.StartAndIdentify();
        ASSERT_EQ(rig.view.Caption(), std::string(kCaptionIdentifiedPrefix) + "上次更新未完成");
        rig.Choose(c);
        ASSERT_TRUE(rig.RunUpdate());
        ASSERT_EQ(rig.view.messages.size(), 2u);
        EXPECT_EQ(rig.view.messages[1].text, "更新成功！");
        EXPECT_TRUE(rig.device.Memory(kSelectorParam) == clean.device.Memory(kSelectorParam));
        EXPECT_TRUE(rig.device.Memory(kSelectorData) == clean.device.Memory(kSelectorData));
    }
}

}  // namespace
}  // namespace veltro::test
