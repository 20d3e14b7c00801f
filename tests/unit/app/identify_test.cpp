/*
 * Drives the controller's identification through the rig. Start opens the device and arms the
 * identify timer; when the timer fires, the controller asks for version, capacity, info block,
 * settings, brand and stamp, then sets the caption, the device fields and the buttons. Each case
 * pokes device memory, sets simulated faults, or unplugs and plugs the device. It then checks the
 * caption, the frames written, the fields the controller keeps, and whether the device was written
 * to.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "unit/app/dialog_rig.h"

namespace veltro::test {
namespace {

using Gbk = std::vector<std::uint8_t>;

// These are block numbers in selector 0, which PokeBlock multiplies by kBlockSize. The two area3
// values are byte addresses in the data memory that PokeStamp writes. The brand is read from block
// 0x70 without a valid info block and from 0x180 with one.
constexpr std::uint32_t kInfo = 0x160;
constexpr std::uint32_t kSettings = 0x110;
constexpr std::uint32_t kBrandFixed = 0x70;
constexpr std::uint32_t kBrandWithInfo = 0x180;
constexpr std::uint32_t kFixedArea3 = 0x2DE000;
constexpr std::uint32_t kOwnArea3 = 0x100000;

// kQinghe is the brand this build accepts; kChengchuan is one it refuses.
const Gbk kQinghe{0xc7, 0xe0, 0xba, 0xcc, 0x2f, 0xb7, 0xc9, 0xb7, 0xc9, 0xd3, 0xa5};  // 青禾/飞飞鹰
const Gbk kChengchuan{0xb3, 0xce, 0xb4, 0xa8, 0xbf, 0xc6, 0xbc, 0xbc,
                      0xd3, 0xd0, 0xcf, 0xde, 0xb9, 0xab, 0xcb, 0xbe};  // 澄川科技有限公司

// The brand bytes start a zeroed block, so BrandBlock(kQinghe) is also the exact block that an
// erased brand block gets overwritten with below.
Block BrandBlock(const Gbk& brand) {
    Block b{};
    std::copy(brand.begin(), brand.end(), b.begin());
    return b;
}

// Counts reads of selector 1, the number the tests compare with stamp reads; each bool adds 0 or
// 1.
int CountDataReads(const DialogRig& rig) {
    int n = 0;
    for (const CommandFrame& f : rig.Frames()) n += f.code == CMD_READ && f.selector == 1;
    return n;
}

// An empty date expects version 0 and a caption of the prefix alone, as when no stamp is read.
void ExpectIdentified(const DialogRig& rig, const std::string& date, const std::string& label) {
    EXPECT_TRUE(rig.Connected()) << label;
    EXPECT_EQ(rig.view.Caption(), kCaptionIdentifiedPrefix + date) << label;
    EXPECT_EQ(rig.controller->Device().dataVersion, date.empty() ? 0 : std::stoi(date)) << label;
    EXPECT_TRUE(rig.view.Shown().configureEnabled) << label;
}

// Everything a refused or failed identification must reset: no connection, both buttons off,
// version -1, both blocks zeroed and no identify timer left armed.
void ExpectGivenUp(const DialogRig& rig, const std::string& label) {
    EXPECT_FALSE(rig.Connected()) << label;
    EXPECT_EQ(rig.view.Caption(), kCaptionNotConnected) << label;
    EXPECT_FALSE(rig.view.Shown().configureEnabled) << label;
    EXPECT_FALSE(rig.view.Shown().updateEnabled) << label;
    EXPECT_EQ(rig.controller->Device().dataVersion, -1) << label;
    EXPECT_EQ(rig.controller->Device().brandBlock, Block{}) << label;
    EXPECT_EQ(rig.controller->Device().settingsBlock, Block{}) << label;
    EXPECT_FALSE(rig.host.TimerRunning(kTimerIdentify)) << label;
}

TEST(Identify, CaptionAtEachStepAndTimerTwoAfterTwoSeconds) {
    DialogRig rig;
    rig.Start();
    EXPECT_EQ(rig.view.captions, (std::vector<std::string>{"数据更新服务", kCaptionConnecting}));
    ASSERT_TRUE(rig.host.TimerRunning(kTimerIdentify));
    // 2000 ms is due from Start, so 1999 ms later nothing has been sent and the last millisecond
    // fires the timer.
    EXPECT_EQ(rig.host.TimerDueIn(kTimerIdentify), 2000);
    EXPECT_FALSE(rig.view.Shown().configureEnabled);
    EXPECT_FALSE(rig.view.Shown().updateEnabled);
    EXPECT_TRUE(rig.view.Shown().openEnabled);
    EXPECT_EQ(rig.view.Shown().statusLine, "请选择更新文件");

    rig.host.Advance(1999);
    EXPECT_TRUE(rig.Frames().empty()) << "nothing is asked before the timer fires";
    EXPECT_EQ(rig.view.Caption(), kCaptionConnecting);

    rig.host.Advance(1);
    EXPECT_EQ(rig.CountFrames(CMD_GET_VERSION), 1);
    // 20130622 is the date the default simulated device yields; later tests expect it too.
    EXPECT_EQ(rig.view.captions.back(), "数据更新服务   连接成功！   当前版本：20130622");
    EXPECT_FALSE(rig.host.TimerRunning(kTimerIdentify)) << "one identification per arming";

    // Ten seconds past the due time still brings no second version query, because the timer does
    // not re-arm itself.
    rig.host.Advance(10000);
    EXPECT_EQ(rig.CountFrames(CMD_GET_VERSION), 1);
}

TEST(Identify, StartWithoutDeviceShowsNotConnected) {
    DialogRig rig;
    // With the device unplugged the open fails, so the caption goes straight to not connected and
    // the identify timer is never armed.
    rig.device.Unplug();
    rig.Start();
    EXPECT_EQ(rig.view.captions, (std::vector<std::string>{"数据更新服务", kCaptionNotConnected}));
    EXPECT_FALSE(rig.host.TimerRunning(kTimerIdentify));
    EXPECT_FALSE(rig.view.Shown().configureEnabled);
    EXPECT_FALSE(rig.view.Shown().updateEnabled);
}

// Where the brand block and the stamp are read from, and what the stamp becomes.
TEST(Identify, InfoBlockDecidesBrandBlockAndStampPlace) {
    struct Case {
        const char* name;
        std::function<void(DialogRig&)> setup;
        int infoValid;
        std::string date;
        int stampReads;
    };
    // The stamp is read as seconds since 1970, so 0 gives 19700101 and the erased 0xFFFFFFFF gives
    // 21060207.
    const std::vector<Case> cases{
        {"no info block", [](DialogRig&) {}, 0, "20130622", 1},
        {"magic with a wrong checksum",
         [](DialogRig& rig) {
             // Without a valid seal the info block counts as absent, so the brand comes from 0x70
             // and the stamp from the fixed area3. The refused brand at 0x180 would fail the case
             // if that block were read.
             rig.PokeBlock(0, kInfo, InfoBlock({.area3Address = kOwnArea3, .sealed = false}));
             rig.PokeStamp(kOwnArea3, 0);
             rig.PokeBlock(0, kBrandWithInfo, BrandBlock(kChengchuan));  // refused if read
         },
         0, "20130622", 1},
        {"valid info block",
         [](DialogRig& rig) {
             // A valid info block moves the stamp to its own area3 address and the brand read to
             // 0x180. The zeroed block 0x70 would refuse the device if it were read.
             rig.PokeBlock(0, kInfo, InfoBlock({.area3Address = kOwnArea3}));
             rig.PokeStamp(kOwnArea3, 0);
             rig.PokeBlock(0, kBrandWithInfo, BrandBlock(kQinghe));
             rig.PokeBlock(0, kBrandFixed, Block{});  // refused if read
         },
         1, "19700101", 1},
        {"valid info block without area3",
         [](DialogRig& rig) {
             // With area3Length 0 no stamp is read at all, so the date stays empty and the version
             // 0.
             rig.PokeBlock(0, kInfo, InfoBlock({.area3Address = kOwnArea3, .area3Length = 0}));
             rig.PokeBlock(0, kBrandWithInfo, BrandBlock(kQinghe));
         },
         1, "", 0},
        {"erased stamp", [](DialogRig& rig) { rig.PokeStamp(kFixedArea3, 0xFFFFFFFFu); }, 0,
         "21060207", 1},
    };
    for (const Case& c : cases) {
        DialogRig rig;
        c.setup(rig);
        rig.StartAndIdentify();
        ExpectIdentified(rig, c.date, c.name);
        EXPECT_EQ(rig.controller->Device().infoValid, c.infoValid) << c.name;
        EXPECT_EQ(CountDataReads(rig), c.stampReads) << c.name;
    }
}

TEST(Identify, SettingsLayoutAndVersion) {
    struct Case {
        const char* name;
        Block record;
        bool withInfoBlock;
        int layout;
        int version;
    };
    // Layouts 1 and 2 are short records and 3 is the long one. Short records report version 5; a
    // long one reports its own version unless a valid info block gives settingsVersion. An
    // all-zero record counts as layout 2; an erased one gives layout -1 and version 0.
    const std::vector<Case> cases{
        {"short-24", Short24Record(), false, 1, 5},
        {"short-72", Short72Record(), false, 2, 5},
        {"long, version from the record", LongRecord(0x01, 42), false, 3, 42},
        {"long, version from the info block", LongRecord(0x01, 42), true, 3, 77},
        {"all zero", Block{}, false, 2, 5},
        {"erased", Filled(0xFF), false, -1, 0},
    };
    for (const Case& c : cases) {
        DialogRig rig;
        rig.PokeBlock(0, kSettings, c.record);
        // The brand goes to 0x180 because a valid info block moves the brand read there; without
        // it the device would be refused.
        if (c.withInfoBlock) {
            rig.PokeBlock(0, kInfo, InfoBlock({.settingsVersion = 77}));
            rig.PokeBlock(0, kBrandWithInfo, BrandBlock(kQinghe));
        }
        rig.StartAndIdentify();
        EXPECT_TRUE(rig.Connected()) << c.name << ": a record never stops identification";
        EXPECT_EQ(rig.controller->Device().settingsLayout, c.layout) << c.name;
        EXPECT_EQ(rig.controller->Device().settingsVersion, c.version) << c.name;
    }
}

TEST(Identify, ShortTwentyFourIsClearedInTheWindowsCopyOnly) {
    DialogRig rig;
    const Block record = Short24Record();
    rig.PokeBlock(0, kSettings, record);
    rig.StartAndIdentify();

    Block expected = record;
    // Bytes 4 to 11 are zeroed only in the controller's copy: the device keeps them and no write
    // frame is sent.
    std::fill(expected.begin() + 4, expected.begin() + 12, 0);
    EXPECT_EQ(rig.controller->Device().settingsBlock, expected);
    EXPECT_EQ(rig.DeviceBlock(0, kSettings), record);
    EXPECT_EQ(rig.CountFrames(CMD_WRITE), 0);
}

TEST(Identify, BrandAcceptance) {
    struct Case {
        const char* name;
        Block brand;
        bool accepted;
    };
    // A brand is accepted when the block starts with this build's brand bytes. Extra bytes after
    // it pass; one byte fewer does not.
    Gbk longer = kQinghe;
    longer.insert(longer.end(), {'V', '2'});
    const std::vector<Case> cases{
        {"this build's brand", BrandBlock(kQinghe), true},
        {"this build's brand and more", BrandBlock(longer), true},
        {"澄川科技有限公司", BrandBlock(kChengchuan), false},
        {"all zero", Block{}, false},
        {"brand cut short", BrandBlock(Gbk(kQinghe.begin(), kQinghe.end() - 1)), false},
    };
    for (const Case& c : cases) {
        DialogRig rig;
        rig.PokeBlock(0, kBrandFixed, c.brand);
        rig.StartAndIdentify();
        if (c.accepted) {
            ExpectIdentified(rig, "20130622", c.name);
            EXPECT_EQ(rig.controller->Device().brandBlock, c.brand) << c.name;
        } else {
            ExpectGivenUp(rig, c.name);
            // A refusal stops before the stamp is read.
            EXPECT_EQ(CountDataReads(rig), 0) << c.name << ": no stamp read after a refusal";
        }
        // Whatever the answer, identification never rewrites a brand block that is not erased.
        EXPECT_EQ(rig.CountFrames(CMD_WRITE), 0) << c.name;
        EXPECT_EQ(rig.DeviceBlock(0, kBrandFixed), c.brand) << c.name;
    }
}

TEST(Identify, BlankBrandBlockGetsThisBuildsBrandAtBlock0x70) {
    DialogRig rig;
    // An all-0xFF brand block is not refused; it is filled with this build's brand.
    rig.PokeBlock(0, kBrandFixed, Filled(0xFF));
    rig.StartAndIdentify();

    ExpectIdentified(rig, "20130622", "blank brand");
    EXPECT_EQ(rig.controller->Device().brandBlock, BrandBlock(kQinghe));
    EXPECT_EQ(rig.DeviceBlock(0, kBrandFixed), BrandBlock(kQinghe));
    // Identification writes nothing else here, so the first write frame is the brand write at
    // block 0x70 on selector 0.
    const auto frames = rig.Frames();
    const auto write = std::find_if(frames.begin(), frames.end(),
                                    [](const CommandFrame& f) { return f.code == CMD_WRITE; });
    ASSERT_NE(write, frames.end());
    EXPECT_EQ(write->param1, 0x70u);
    EXPECT_EQ(write->param2, 1u);
    EXPECT_EQ(write->dataLength, 0u);
    EXPECT_EQ(write->selector, 0);
    EXPECT_EQ(write->dataSum, 0u);
}

TEST(Identify, BlankBrandBlockAt0x180IsWrittenTo0x70OnEveryIdentification) {
    DialogRig rig;
    // The default valid info block makes 0x180 the brand place. Its erased content leads to this
    // build's brand being written at 0x70, while 0x180 itself stays erased.
    rig.PokeBlock(0, kInfo, InfoBlock());
    rig.PokeBlock(0, kBrandWithInfo, Filled(0xFF));
    rig.PokeBlock(0, kBrandFixed, Block{});
    rig.StartAndIdentify();

    ExpectIdentified(rig, "21060207", "first identification");  // area3 of the info block erased
    EXPECT_EQ(rig.DeviceBlock(0, kBrandFixed), BrandBlock(kQinghe));
    EXPECT_EQ(rig.DeviceBlock(0, kBrandWithInfo), Filled(0xFF));

    // 0x180 stays erased, so zeroing 0x70 and plugging again brings a second brand write on the
    // next identification: two writes in all.
    rig.PokeBlock(0, kBrandFixed, Block{});
    rig.Unplug();
    rig.Plug();
    // Plug has settled the open; the timer then runs the second identification.
    rig.host.Advance(kIdentifyDelayMs);

    ExpectIdentified(rig, "21060207", "second identification");
    EXPECT_EQ(rig.DeviceBlock(0, kBrandFixed), BrandBlock(kQinghe));
    EXPECT_EQ(rig.DeviceBlock(0, kBrandWithInfo), Filled(0xFF));
    EXPECT_EQ(rig.CountFrames(CMD_WRITE), 2);
}

TEST(Identify, CapacityIsAskedFromFirmware1011On) {
    struct Case {
        std::uint32_t firmware;
        int capacityQueries;
        std::uint32_t capacity;
    };
    // Below firmware 1011 no capacity query is sent and the capacity stays 0x800000. From 1011 the
    // device's 0xC00000 is asked for and taken.
    const Case cases[] = {{1010, 0, 0x800000}, {1011, 1, 0xC00000}, {1012, 1, 0xC00000}};
    for (const Case& c : cases) {
        DialogRig rig(DeviceConfig(c.firmware, 0xC00000));
        rig.StartAndIdentify();
        EXPECT_TRUE(rig.Connected()) << c.firmware;
        EXPECT_EQ(rig.controller->Device().firmwareVersion, c.firmware);
        EXPECT_EQ(rig.CountFrames(CMD_GET_CAPACITY), c.capacityQueries) << c.firmware;
        EXPECT_EQ(rig.controller->Device().capacity, c.capacity) << c.firmware;
    }
}

// Commands of an identification: 1 version, 2 capacity, 3 info block, 4 settings, 5 brand,
// 6 stamp. A device that is there and gives no answer from its first command on is told to be
// plugged in again; one that was pulled is not.
TEST(Identify, DeviceFailures) {
    struct Case {
        const char* name;
        sim::SimFaults faults;
        bool identified;
        std::string date;
        std::string status = "请选择更新文件";
    };
    // An unanswered version or capacity does not stop identification. An unanswered or corrupt
    // info block, or unanswered settings, make it give up. An unanswered brand still passes
    // because its data arrived. An unanswered stamp passes with an empty date. Only the stalled
    // device gets the replug advice.
    const std::vector<Case> cases{
        {"version unanswered", Faults([](sim::SimFaults& f) { f.noReplyToCommand = 1; }), true,
         "20130622"},
        {"capacity unanswered", Faults([](sim::SimFaults& f) { f.noReplyToCommand = 2; }), true,
         "20130622"},
        {"info block unanswered", Faults([](sim::SimFaults& f) { f.noReplyToCommand = 3; }), false,
         ""},
        {"info block reply corrupt", Faults([](sim::SimFaults& f) { f.corruptReplyToCommand = 3; }),
         false, ""},
        {"settings unanswered", Faults([](sim::SimFaults& f) { f.noReplyToCommand = 4; }), false,
         ""},
        {"brand unanswered, its data arrived",
         Faults([](sim::SimFaults& f) { f.noReplyToCommand = 5; }), true, "20130622"},
        {"stamp unanswered", Faults([](sim::SimFaults& f) { f.noReplyToCommand = 6; }), true, ""},
        {"stalled", Faults([](sim::SimFaults& f) { f.stalled = true; }), false, "",
         "设备无应答：请拔下设备后重新插入"},
        {"pulled at the first command", Faults([](sim::SimFaults& f) { f.unplugAfterReports = 1; }),
         false, ""},
    };
    for (const Case& c : cases) {
        DialogRig rig;
        rig.Start();
        // Faults are set after Start, so the open succeeds and only the identification's commands
        // meet them.
        rig.device.SetFaults(c.faults);
        rig.host.Advance(kIdentifyDelayMs);
        if (c.identified) {
            ExpectIdentified(rig, c.date, c.name);
        } else {
            ExpectGivenUp(rig, c.name);
        }
        EXPECT_EQ(rig.view.Shown().statusLine, c.status) << c.name;
    }
}

// A program killed in the middle of a write leaves the device inside the transfer (a real device
// sees no close of its node). The next identification's frames go into that transfer as data, so
// the window advises plugging the device in again, and only that brings the device back.
TEST(Identify, ADeviceLeftInsideATransferIsToldToBePluggedAgain) {
    // This setting keeps the simulated device inside a transfer after its node is closed.
    sim::SimConfig keeps;
    keeps.keepsTransferAcrossOpens = true;
    DialogRig rig(keeps);
    {
        // A second link on the same device stands for the killed program: it starts a write, sends
        // ten data reports and is dropped in the middle of the transfer.
        sim::SimHidBackend earlier(rig.device);
        DeviceLink killed(earlier, 30);
        ASSERT_TRUE(killed.FindAndOpen());
        ASSERT_TRUE(killed.SendCommand(CMD_WRITE, 0x2DE0, 64, 0, kSelectorData, 1));
        Report data{};
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(killed.io.WriteReport(data.data(), nullptr));
    }
    rig.StartAndIdentify();
    ExpectGivenUp(rig, "inside a transfer");
    EXPECT_EQ(rig.view.Shown().statusLine, "设备无应答：请拔下设备后重新插入");
    // The outcome keeps the not-connected text, and its detail carries the replug advice.
    const auto outcome = rig.controller->LastOutcome(Operation::Identify);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->text, "   未连接硬件！");
    EXPECT_NE(outcome->detail.find("unplug the device and plug it in again"), std::string::npos)
        << outcome->detail;

    // Plugging again clears the advice from the status line, and a fresh identification then
    // succeeds.
    rig.Unplug();
    rig.Plug();
    EXPECT_EQ(rig.view.Shown().statusLine, "请选择更新文件") << "the advice goes with the open";
    rig.Identify();
    ExpectIdentified(rig, "20130622", "plugged again");
}

TEST(Identify, FailedQueriesKeepTheirResultsAndStillAskForCapacity) {
    DialogRig rig;
    rig.Start();
    rig.device.SetFaults(Faults([](sim::SimFaults& f) { f.noReplyToCommand = 1; }));
    rig.host.Advance(kIdentifyDelayMs);
    // With the version unanswered, firmwareVersion holds kNoValidReply. Compared as unsigned it
    // counts as 1011 or later, so capacity is still asked and ends at 0x800000.
    EXPECT_EQ(rig.controller->Device().firmwareVersion, static_cast<std::uint32_t>(kNoValidReply));
    EXPECT_EQ(rig.CountFrames(CMD_GET_CAPACITY), 1) << "-2 compares unsigned as 1011 or later";
    EXPECT_EQ(rig.controller->Device().capacity, 0x800000u);
}

TEST(Identify, FileDroppedWhileUnpluggedIsUsableOnceIdentified) {
    DialogRig rig;
    TempFile file("vup");
    rig.device.Unplug();
    rig.Start();
    // While unplugged the dropped path is kept and update stays off. Once plugged and identified,
    // update turns on with the same path still shown.
    rig.controller->FilesDropped({file.path});
    EXPECT_EQ(rig.view.Shown().statusLine, file.path);
    EXPECT_FALSE(rig.view.Shown().updateEnabled) << "no device yet";

    rig.Plug();
    rig.host.Advance(kIdentifyDelayMs);
    ExpectIdentified(rig, "20130622", "after the drop");
    EXPECT_TRUE(rig.view.Shown().updateEnabled);
    EXPECT_TRUE(rig.view.Shown().openEnabled);
    EXPECT_EQ(rig.view.Shown().statusLine, file.path);
}

}  // namespace
}  // namespace veltro::test
