#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "device/byte_order.h"
#include "integration/network_rig.h"
#include "integration/update_rig.h"
#include "update/region_checksum.h"

namespace veltro::test {
namespace {

// The (code, first block or sector, selector) of a frame, for comparing sequences.
struct Sent {
    std::uint8_t code;
    std::uint32_t first;
    std::uint8_t selector;
    bool operator==(const Sent&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Sent& s) {
    return out << std::hex << "{" << int{s.code} << " " << s.first << " " << int{s.selector} << "}";
}
std::vector<Sent> SentFrames(const std::vector<CommandFrame>& frames) {
    std::vector<Sent> sent;
    for (const CommandFrame& f : frames) sent.push_back({f.code, f.param1, f.selector});
    return sent;
}

// area0 stays below the brand block at 0x7000, so the device is identified again afterwards.
UpdateFileContents Contents(ModelTableForm form, std::uint32_t reservedSize, bool withArea4) {
    UpdateFileContents c;
    c.brand = BuildBrand();
    c.area0 = Pattern(3000, 1);
    c.area2 = Stamped(5000, 2);
    c.area1 = Stamped(4097, 3);
    c.area3 = Stamped(10000, 4);
    if (withArea4) c.area4 = Pattern(700, 5);
    c.models = {{ModelKeyOf("W73 "), Pattern(1001, 6), reservedSize}};
    c.tableForm = form;
    return c;
}

std::uint32_t TotalOf(const UpdateFileContents& c) {
    return static_cast<std::uint32_t>(c.area0.size() + c.area1.size() + c.area2.size() +
                                      c.area3.size() + c.area4.size() +
                                      c.models.front().image.size());
}

Block HeaderFor(const std::vector<std::uint8_t>& image) {
    Block h;
    h.fill(0xFF);
    PutU32(&h[0], 0x12345678);
    PutU32(&h[4], static_cast<std::uint32_t>(image.size()));
    std::vector<std::uint8_t> padded = Padded(image);
    // The image write's sum less its padding is the sum of the image alone.
    PutU32(&h[8], ScrambledSum(padded.data(), padded.size(), image.size()) -
                      255u * static_cast<std::uint32_t>(padded.size() - image.size()));
    return h;
}

// What every successful update shows and leaves behind.
void ExpectSuccess(UpdateRig& rig, std::uint32_t total) {
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0].text, "更新成功！");
    EXPECT_EQ(rig.view.messages[0].caption, "数据更新服务");
    EXPECT_EQ(rig.view.messages[0].icon, MessageIcon::Information);
    EXPECT_TRUE(rig.view.questions.empty());
    EXPECT_EQ(rig.controller->State().bar.range, total);
    EXPECT_EQ(rig.controller->State().bar.position, total);
    rig.ExpectProgressAtRest();
    ASSERT_FALSE(rig.UpdateFrames().empty());
    EXPECT_EQ(rig.UpdateFrames().back().code, CMD_FINISH);
    EXPECT_EQ(rig.CountFrames(CMD_FINISH), 1);

    const auto texts = rig.UpdateProgressTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.front(), "正在更新");
    EXPECT_TRUE(std::regex_match(texts.back(), std::regex("已更新 100\\.00%   时间 \\d+ 秒")))
        << texts.back();
    const std::regex refresh("正在更新时间 \\d+   |已更新 \\d+\\.\\d\\d%   时间 \\d+ 秒");
    for (std::size_t i = 1; i < texts.size(); ++i) {
        EXPECT_TRUE(std::regex_match(texts[i], refresh)) << texts[i];
    }

    // Identified again two seconds later, with the new data version.
    // Armed with 2000 ms when the worker's request ran (the pump may have moved time on since).
    ASSERT_TRUE(rig.host.TimerRunning(kTimerIdentify));
    EXPECT_LE(rig.host.TimerDueIn(kTimerIdentify), 2000);
    rig.ExpectButtonsBackAfterReidentification();
    EXPECT_EQ(rig.view.Caption(), std::string(kCaptionIdentifiedPrefix) + "20231114");
    EXPECT_EQ(rig.controller->Device().dataVersion, kNewDataVersion);
}

TEST(WholeUpdate, FixedLayoutOnAFactoryDevice) {
    UpdateRig rig;
    rig.StartAndIdentify();
    ASSERT_EQ(rig.controller->Device().dataVersion, kFactoryDataVersion);
    const UpdateFileContents c = Contents(ModelTableForm::Basic, 0, false);
    rig.Choose(c);
    ASSERT_TRUE(rig.RunUpdate());

    // Nothing but the regions changes; no info block or brand block is written.
    std::vector<std::uint8_t> param = rig.paramBefore, data = rig.dataBefore;
    Overlay(param, 0, Padded(c.area0));
    Overlay(data, 0x8000, Bytes(HeaderFor(c.models[0].image)));
    Overlay(data, 0x9000, Padded(c.models[0].image));
    Overlay(data, 0x16000, Padded(c.area2));
    Overlay(data, 0xDE000, Padded(c.area1));
    Overlay(data, 0x2DE000, Padded(c.area3));
    EXPECT_TRUE(rig.device.Memory(kSelectorParam) == param);
    EXPECT_TRUE(rig.device.Memory(kSelectorData) == data);

    const std::vector<Sent> order{{CMD_WRITE, 0x0, 0},
                                  {CMD_WRITE, 0x80, 1},
                                  {CMD_WRITE, 0x90, 1},
                                  {CMD_WRITE, 0x160, 1},
                                  {CMD_WRITE, 0xDE0, 1},
                                  {CMD_WRITE, 0x2DE0, 1},
                                  {CMD_FINISH, settings::kGuard1, 0}};
    EXPECT_EQ(SentFrames(rig.UpdateFrames()), order);
    ExpectSuccess(rig, TotalOf(c));
}

// A device without an info block and a file with an extended table: the device gets an info
// block, the brand block moves to 0x180, the reserved region is erased and the areas follow it.
TEST(WholeUpdate, InfoBlockLayoutCreatedOnAFactoryDevice) {
    UpdateRig rig;
    rig.StartAndIdentify();
    rig.device.Poke(kSelectorParam, 0x19000, std::vector<std::uint8_t>(0x2000, 0x5A));
    const UpdateFileContents c = Contents(ModelTableForm::Extended, 0x2000, true);
    rig.Choose(c);
    ASSERT_TRUE(rig.RunUpdate());

    // Rounded: area1 0x2000, area2 0x2000, area3 0x3000, area4 0x1000.
    Block info = Filled(0);
    std::fill(info.begin() + 235, info.end(), 0xFF);  // as the device held them
    info[22] = 1;
    PutU32(&info[63], 0x800000);
    PutU32(&info[67], 0x19000);
    PutU32(&info[71], 0x2000);
    PutU32(&info[83], 0x1B000);
    PutU32(&info[87], 0x2000);
    PutU32(&info[91], 0x1D000);
    PutU32(&info[95], 0x2000);
    PutU32(&info[99], 0x1F000);
    PutU32(&info[103], 0x3000);
    PutU32(&info[75], 0x22000);
    PutU32(&info[79], 0x1000);
    PutU32(&info[107], 0x23000);
    PutU32(&info[231], 0x12345678);
    PutU32(&info[0], SumOf(info, 4, 231));
    std::vector<std::uint8_t> brand(256, 0);
    std::copy(settings::kBuildBrand.begin(), settings::kBuildBrand.end(), brand.begin());

    std::vector<std::uint8_t> param = rig.paramBefore, data = rig.dataBefore;
    Overlay(param, 0, Padded(c.area0));
    Overlay(param, 0x16000, Bytes(info));
    Overlay(param, 0x18000, brand);
    Overlay(param, 0x19000, std::vector<std::uint8_t>(0x2000, 0xFF));  // reserved region erased
    Overlay(param, 0x22000, Padded(c.area4));
    Overlay(data, 0x8000, Bytes(HeaderFor(c.models[0].image)));
    Overlay(data, 0x9000, Padded(c.models[0].image));
    Overlay(data, 0x1B000, Padded(c.area1));
    Overlay(data, 0x1D000, Padded(c.area2));
    Overlay(data, 0x1F000, Padded(c.area3));
    EXPECT_TRUE(rig.device.Memory(kSelectorParam) == param);
    EXPECT_TRUE(rig.device.Memory(kSelectorData) == data);

    const std::vector<Sent> order{{CMD_WRITE, 0x180, 0},
                                  {CMD_WRITE, 0x160, 0},
                                  {CMD_WRITE, 0x0, 0},
                                  {CMD_WRITE, 0x80, 1},
                                  {CMD_WRITE, 0x90, 1},
                                  {CMD_ERASE, 0x19, 0},
                                  {CMD_WRITE, 0x1D0, 1},
                                  {CMD_WRITE, 0x1B0, 1},
                                  {CMD_WRITE, 0x1F0, 1},
                                  {CMD_WRITE, 0x220, 0},
                                  {CMD_FINISH, settings::kGuard1, 0}};
    EXPECT_EQ(SentFrames(rig.UpdateFrames()), order);
    EXPECT_EQ(rig.UpdateFrames()[5].param2, 2u) << "two sectors of reserved region";
    ExpectSuccess(rig, TotalOf(c));
    EXPECT_EQ(rig.controller->Device().infoValid, 1);
}

// A device with an info block and a file with a basic table: the device goes back to the fixed
// layout, its brand block to 0x70, and the info block's sector is erased.
TEST(WholeUpdate, BackToFixedLayout) {
    UpdateRig rig;
    rig.PokeBlock(kSelectorParam, 0x160, InfoBlock());
    std::vector<std::uint8_t> brand(256, 0);
    std::copy(settings::kBuildBrand.begin(), settings::kBuildBrand.end(), brand.begin());
    brand[100] = 0x77;  // tells the block read from 0x180 from the factory's one at 0x70
    rig.device.Poke(kSelectorParam, 0x18000, brand);
    rig.StartAndIdentify();
    ASSERT_EQ(rig.controller->Device().infoValid, 1);
    const UpdateFileContents c = Contents(ModelTableForm::Basic, 0, false);
    rig.Choose(c);
    ASSERT_TRUE(rig.RunUpdate());

    std::vector<std::uint8_t> param = rig.paramBefore, data = rig.dataBefore;
    Overlay(param, 0, Padded(c.area0));
    Overlay(param, 0x7000, brand);
    Overlay(param, 0x16000, std::vector<std::uint8_t>(0x1000, 0xFF));
    Overlay(data, 0x8000, Bytes(HeaderFor(c.models[0].image)));
    Overlay(data, 0x9000, Padded(c.models[0].image));
    Overlay(data, 0x16000, Padded(c.area2));
    Overlay(data, 0xDE000, Padded(c.area1));
    Overlay(data, 0x2DE000, Padded(c.area3));
    EXPECT_TRUE(rig.device.Memory(kSelectorParam) == param);
    EXPECT_TRUE(rig.device.Memory(kSelectorData) == data);
    ExpectSuccess(rig, TotalOf(c));
    EXPECT_EQ(rig.controller->Device().infoValid, 0);
}

// With the fixed layout area4 has no place: it is sent to block 0xFFFFFF, which the device
// refuses, and the regions before it stay written.
TEST(WholeUpdate, Area4WithoutInfoBlockFails) {
    UpdateRig rig;
    rig.StartAndIdentify();
    const UpdateFileContents c = Contents(ModelTableForm::Basic, 0, true);
    rig.Choose(c);
    ASSERT_TRUE(rig.RunUpdate());

    const auto frames = rig.UpdateFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().code, CMD_WRITE);
    EXPECT_EQ(frames.back().param1, 0xFFFFFFu);
    EXPECT_EQ(frames.back().selector, kSelectorParam);
    EXPECT_EQ(rig.CountFrames(CMD_FINISH), 0);
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0].text, "更新失败！");
    EXPECT_EQ(rig.view.messages[0].caption, "");
    EXPECT_EQ(rig.view.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(rig.view.ProgressText(), "");
    rig.ExpectProgressAtRest();
    EXPECT_TRUE(rig.ButtonsEnabled());
    const auto data = rig.device.Memory(kSelectorData);
    EXPECT_TRUE(std::equal(c.area3.begin(), c.area3.end(), data.begin() + 0x2DE000));
    EXPECT_FALSE(rig.host.TimerRunning(kTimerIdentify));
}

// Whatever stops an update before the layout leaves the device exactly as it was.
TEST(Refusals, LeaveTheDeviceUntouched) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;  // empty: the chosen file does not exist
        const char* message;
    };
    UpdateFileContents otherBrand = Contents(ModelTableForm::Basic, 0, false);
    otherBrand.brand = {'O', 't', 'h', 'e', 'r'};
    UpdateFileContents nothing;
    nothing.brand = BuildBrand();
    nothing.models = {{ModelKeyOf("AAAA"), Pattern(300, 7), 0},
                      {ModelKeyOf("BBBB"), Pattern(300, 8), 0}};  // neither is this device's
    UpdateFileContents tooLong = Contents(ModelTableForm::Basic, 0, false);
    tooLong.area2 = Stamped(0xC8001, 9);
    std::vector<std::uint8_t> zip{'P', 'K', 3, 4};
    const auto body = Pattern(2000, 10);
    zip.insert(zip.end(), body.begin(), body.end());
    const Case cases[] = {
        {"not an update file", zip, "更新文件格式出错！-1"},
        {"another brand", BuildUpdateFile(otherBrand), "版本不符合！"},
        {"no data for this device", BuildUpdateFile(nothing), "未找到更新数据！"},
        {"area2 too long for the fixed layout", BuildUpdateFile(tooLong), "数据已超过长度！！！"},
        {"no such file", {}, "请选择正确的更新文件！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A device with an info block, which a basic table would otherwise convert.
        UpdateRig rig;
        rig.PokeBlock(kSelectorParam, 0x160, InfoBlock());
        rig.StartAndIdentify();
        ASSERT_EQ(rig.controller->Device().infoValid, 1);
        rig.ChooseBytes(c.file.empty() ? std::vector<std::uint8_t>{1} : c.file);
        if (c.file.empty()) rig.file.reset();  // removed after it was chosen
        ASSERT_TRUE(rig.RunUpdate());

        EXPECT_TRUE(rig.DeviceUntouched());
        for (const CommandFrame& f : rig.UpdateFrames()) {
            EXPECT_NE(f.code, CMD_WRITE);
            EXPECT_NE(f.code, CMD_ERASE);
        }
        ASSERT_EQ(rig.view.messages.size(), 1u);
        EXPECT_EQ(rig.view.messages[0].text, c.message);
        EXPECT_EQ(rig.view.messages[0].caption, "");
        EXPECT_EQ(rig.view.messages[0].icon, MessageIcon::Error);
        EXPECT_TRUE(rig.view.questions.empty());
        EXPECT_TRUE(rig.ButtonsEnabled());
        EXPECT_EQ(rig.view.ProgressText(), "");
        rig.ExpectProgressAtRest();
    }
}

TEST(DataLossQuestion, DecliningEndsQuietly) {
    struct Case {
        const char* name;
        bool layoutOnDevice;
        UpdateFileContents contents;
        const char* question;
    };
    UpdateFileContents noArea1 = Contents(ModelTableForm::Extended, 0x1000, false);
    noArea1.area1.clear();
    // The device holds area1 in its layout; the file has none, and its area2 outgrows its slot.
    UpdateFileContents outgrown = Contents(ModelTableForm::Extended, 0x1000, false);
    outgrown.area1.clear();
    outgrown.area2 = Stamped(0x21000, 11);
    const Case cases[] = {
        {"an info block would be created", false, noArea1,
         "数据不完整可以造成机器的数据丢失！是否继续？"},
        {"the device's layout would be redone", true, outgrown,
         "数据不完整可能造成机器的数据丢失！是否继续？"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        if (c.layoutOnDevice) {
            Block info = Filled(0);
            PutU32(&info[63], 0x800000);
            PutU32(&info[67], 0x19000);
            PutU32(&info[71], 0x3000);
            PutU32(&info[83], 0x1C000);
            PutU32(&info[87], 0x10000);
            PutU32(&info[91], 0x2C000);
            PutU32(&info[95], 0x20000);
            PutU32(&info[99], 0x4C000);
            PutU32(&info[103], 0x40000);
            PutU32(&info[107], 0x8C000);
            PutU32(&info[231], 0x12345678);
            PutU32(&info[0], SumOf(info, 4, 231));
            rig.PokeBlock(kSelectorParam, 0x160, info);
            rig.PokeBlock(kSelectorParam, 0x180, InitialBrandBlock(settings::kBuildBrand));
        }
        rig.StartAndIdentify();
        ASSERT_EQ(rig.controller->Device().infoValid, c.layoutOnDevice ? 1 : 0);
        rig.Choose(c.contents);
        ASSERT_TRUE(rig.RunUpdate());

        ASSERT_EQ(rig.view.questions.size(), 1u);
        EXPECT_EQ(rig.view.questions[0].text, c.question);
        EXPECT_EQ(rig.view.questions[0].caption, "");
        EXPECT_TRUE(rig.view.messages.empty());
        EXPECT_TRUE(rig.ButtonsEnabled());
        EXPECT_TRUE(rig.DeviceUntouched());
        EXPECT_TRUE(rig.UpdateFrames().empty());
        rig.ExpectProgressAtRest();
    }
}

// The question is asked on the window's thread between the update's plan and its write, while
// the window goes on: the device may be pulled and another plugged in before the answer. The
// write then meets a connection its plan was not made for and fails before anything is written.
TEST(DataLossQuestion, ADeviceReplacedWhileItIsOpenIsNotWritten) {
    UpdateRig rig;
    rig.StartAndIdentify();
    UpdateFileContents noArea1 = Contents(ModelTableForm::Extended, 0x1000, false);
    noArea1.area1.clear();
    rig.Choose(noArea1);
    rig.view.answers = {true};
    rig.view.whileAsked = [&rig](const RecordingView::Message&) {
        rig.Unplug();
        rig.Plug();
    };
    ASSERT_TRUE(rig.RunUpdate());

    ASSERT_EQ(rig.view.questions.size(), 1u);
    EXPECT_EQ(rig.CountFrames(CMD_WRITE), 0);
    EXPECT_EQ(rig.CountFrames(CMD_ERASE), 0);
    EXPECT_TRUE(rig.DeviceUntouched());
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0].text, "更新失败！");
    const auto outcome = rig.controller->LastOutcome(Operation::Update);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, OutcomeKind::Failed);
    EXPECT_NE(outcome->detail.find("unplugged"), std::string::npos) << outcome->detail;
}

// The device's data are as new as the network's (both known): ask first. The network's version is
// what the identification's check read; the device's, the date of its data stamp.
// Only data whose stamp a finished update wrote can be current: not data whose stamp went
// unanswered, nor an erased stamp (which reads as 2106), nor an update's that did not finish.
TEST(AlreadyCurrentQuestion, AskedWhenTheDeviceIsNotOlder) {
    enum class Data { Stamped, Unread, Erased, Unfinished };
    struct Case {
        std::int32_t netVersion;  // -1: the check failed
        Data data;
        bool asked;
        bool answer;
        bool runs;
    };
    const Case cases[] = {
        {-1, Data::Stamped, false, false, true},
        {0, Data::Stamped, false, false, true},
        {kFactoryDataVersion + 1, Data::Stamped, false, false, true},
        {kFactoryDataVersion, Data::Stamped, true, false, false},
        {kFactoryDataVersion - 1, Data::Stamped, true, false, false},
        {kFactoryDataVersion, Data::Stamped, true, true, true},
        {kFactoryDataVersion, Data::Unread, false, false, true},
        {kFactoryDataVersion, Data::Erased, false, false, true},
        {kFactoryDataVersion, Data::Unfinished, false, false, true},
    };
    const std::int32_t dataVersions[] = {kFactoryDataVersion, 0, 21060207, 0};
    UpdateFileContents small;
    small.brand = BuildBrand();
    small.area3 = Stamped(600, 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "net " << c.netVersion << " data "
                                        << static_cast<int>(c.data) << " answer " << c.answer);
        NetworkRig rig;
        ASSERT_TRUE(rig.started);
        if (c.netVersion < 0) {
            sim::ServeOptions notFound;
            notFound.status = 404;
            rig.server.Serve(kVersionPath, "", notFound);
        } else {
            rig.ServeVersionFile(std::to_string(c.netVersion), rig.server.Url("/p.zip"));
        }
        rig.Start();
        // Commands of an identification: 1 version, 2 capacity, 3 info, 4 settings, 5 brand,
        // 6 stamp.
        if (c.data == Data::Unread) {
            rig.device.SetFaults(Faults([](sim::SimFaults& f) { f.noReplyToCommand = 6; }));
        }
        if (c.data == Data::Erased) rig.PokeStamp(0x2DE000, 0xFFFFFFFF);
        if (c.data == Data::Unfinished) {
            ASSERT_EQ(rig.unfinished.Begin({1011u, 0x800000u}), "");
        }
        rig.Identify();
        ASSERT_TRUE(rig.PumpUntilCheckEnds());
        ASSERT_EQ(rig.controller->State().versionCheck.netVersion, c.netVersion);
        ASSERT_EQ(rig.controller->Device().dataVersion, dataVersions[static_cast<int>(c.data)]);
        rig.Choose(small);
        rig.view.answers.push_back(c.answer);
        ASSERT_TRUE(rig.RunUpdate());

        if (c.asked) {
            ASSERT_EQ(rig.view.questions.size(), 1u);
            EXPECT_EQ(rig.view.questions[0].text, "当前版本已经是最新，是否升级？");
            EXPECT_EQ(rig.view.questions[0].caption, "数据更新服务");
        } else {
            EXPECT_TRUE(rig.view.questions.empty());
        }
        if (c.runs) {
            ASSERT_EQ(rig.view.messages.size(), 1u);
            EXPECT_EQ(rig.view.messages[0].text, "更新成功！");
        } else {
            EXPECT_TRUE(rig.view.messages.empty());
            EXPECT_TRUE(rig.UpdateFrames().empty());
            EXPECT_FALSE(rig.controller->IsUpdateRunning()) << "no worker started";
        }
    }
}

// A file dropped while an update runs is ignored: the update's file stays the chosen one.
TEST(DropFiles, IgnoredWhileAnUpdateRuns) {
    UpdateRig rig;
    rig.StartAndIdentify();
    rig.Choose(Area3Only(64 * 1024));
    sim::SimTiming timing;
    timing.reportDelayUs = 1000;
    rig.device.SetTiming(timing);
    rig.PressUpdate();
    ASSERT_TRUE(rig.controller->IsUpdateRunning());
    const std::string status = rig.view.Shown().statusLine;
    const bool updateEnabled = rig.view.Shown().updateEnabled;

    rig.controller->FilesDropped({"/data/a.vup"});
    EXPECT_EQ(rig.controller->State().chosenFile, rig.file->path);
    EXPECT_EQ(rig.view.Shown().statusLine, status);
    EXPECT_EQ(rig.view.Shown().updateEnabled, updateEnabled);
    EXPECT_TRUE(rig.view.messages.empty()) << "ignored without a message";
    rig.controller->Close();
}

TEST(UpdateButton, WithoutDeviceNoWorkerStarts) {
    UpdateRig rig;
    rig.StartAndIdentify();
    rig.Choose(Area3Only(600));
    rig.Unplug();
    rig.controller->StartUpdate();
    EXPECT_FALSE(rig.controller->IsUpdateRunning());
    ASSERT_EQ(rig.view.messages.size(), 1u);
    EXPECT_EQ(rig.view.messages[0].text, "   未连接硬件！");
    EXPECT_EQ(rig.view.messages[0].caption, "");
    EXPECT_EQ(rig.view.messages[0].icon, MessageIcon::Error);
}

}  // namespace
}  // namespace veltro::test

namespace veltro::test {
namespace {

// The device is identified again 2000 ms after the refresh that follows a success, while the
// final box is still open: the worker has let the device go before the box appears.
TEST(AfterSuccess, TheDeviceIsIdentifiedAgainWhileTheBoxIsOpen) {
    UpdateRig rig;
    rig.StartAndIdentify();
    rig.Choose(Area3Only(600));
    std::string captionWhileOpen;
    std::int64_t identifiedAfterMs = -1;
    rig.view.whileBoxOpen = [&](const RecordingView::Message& box) {
        if (box.text != "更新成功！") return;
        const std::int64_t boxAt = rig.host.Now();
        ASSERT_EQ(rig.host.TimerDueIn(kTimerIdentify), kIdentifyDelayMs);
        rig.Identify();  // the box's own loop runs the window meanwhile
        identifiedAfterMs = rig.host.Now() - boxAt;
        captionWhileOpen = rig.view.Caption();
    };
    ASSERT_TRUE(rig.RunUpdate());
    EXPECT_EQ(identifiedAfterMs, kIdentifyDelayMs);
    EXPECT_EQ(captionWhileOpen,
              std::string(kCaptionIdentifiedPrefix) + std::to_string(kNewDataVersion));
    EXPECT_EQ(rig.controller->Device().dataVersion, kNewDataVersion);
    EXPECT_EQ(rig.controller->LastOutcome(Operation::Update)->kind, OutcomeKind::Done);
}

// A second press while an update runs neither asks nor starts anything.
TEST(UpdateButton, PressedAgainWhileRunningAsksNothing) {
    NetworkRig rig;
    ASSERT_TRUE(rig.started);
    // "Already current": the network has the device's own version.
    rig.ServeVersionFile(std::to_string(kFactoryDataVersion), rig.server.Url("/p.zip"));
    rig.StartAndIdentify();
    ASSERT_TRUE(rig.PumpUntilCheckEnds());
    ASSERT_EQ(rig.controller->State().versionCheck.netVersion, kFactoryDataVersion);
    rig.Choose(Area3Only(64 * 1024));
    sim::SimTiming timing;
    timing.reportDelayUs = 1000;
    rig.device.SetTiming(timing);
    rig.view.answers = {true};
    rig.PressUpdate();
    ASSERT_TRUE(rig.controller->IsUpdateRunning());
    rig.controller->StartUpdate();
    EXPECT_EQ(rig.view.questions.size(), 1u);  // only the first press asked
    rig.controller->Close();
}

// What a failed update tells besides the window's text: the region, the command and the
// device's own status or silence.
TEST(FailedUpdate, TheOutcomeKeepsTheCause) {
    struct Case {
        const char* name;
        std::function<void(sim::SimFaults&)> fault;
        std::string detail;
    };
    const Case cases[] = {
        {"refused write", [](sim::SimFaults& f) { f.failWrite = 1; },
         "write area3: device status 5 to CMD_WRITE"},
        {"missing reply", [](sim::SimFaults& f) { f.stalled = true; },
         "write area3: no reply to CMD_WRITE within the wait bound"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        UpdateRig rig;
        rig.StartAndIdentify();
        rig.Choose(Area3Only(600));
        rig.device.SetFaults(Faults(tc.fault));
        ASSERT_TRUE(rig.RunUpdate());
        ASSERT_EQ(rig.view.messages.size(), 1u);
        EXPECT_EQ(rig.view.messages[0].text, "更新失败！");  // the window's text is unchanged
        const auto outcome = rig.controller->LastOutcome(Operation::Update);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, OutcomeKind::Failed);
        EXPECT_EQ(outcome->text, "更新失败！");
        EXPECT_EQ(outcome->detail, tc.detail);
    }
}

// Identification lost the capacity reply. An update that creates an info block stores the
// capacity for good, so it asks the device again; when that fails too, nothing is written, and a
// later run on a sound link creates the block with the real size.
TEST(WholeUpdate, AnUnreportedCapacityIsNeverStored) {
    struct Case {
        const char* name;
        bool lostAgain;
    };
    for (const Case& tc : {Case{"answered when asked again", false}, Case{"lost again", true}}) {
        SCOPED_TRACE(tc.name);
        UpdateRig rig;
        rig.device.SetFaults(Faults([](sim::SimFaults& f) { f.noReplyToCommand = 2; }));
        rig.StartAndIdentify();
        ASSERT_EQ(rig.controller->Device().capacity, static_cast<std::uint32_t>(kNoValidReply));
        const UpdateFileContents c = Contents(ModelTableForm::Extended, 0x2000, true);
        rig.Choose(c);
        rig.device.SetFaults(
            Faults([&](sim::SimFaults& f) { f.noReplyToCommand = tc.lostAgain ? 1 : 0; }));
        ASSERT_TRUE(rig.RunUpdate());
        if (tc.lostAgain) {
            ASSERT_EQ(rig.view.messages.size(), 1u);
            EXPECT_EQ(rig.view.messages[0].text, "更新失败！");
            EXPECT_TRUE(rig.DeviceUntouched());
            for (const CommandFrame& f : rig.UpdateFrames()) EXPECT_EQ(f.code, CMD_GET_CAPACITY);
            rig.device.SetFaults({});
            ASSERT_TRUE(rig.RunUpdate());
        }
        EXPECT_EQ(rig.view.messages.back().text, "更新成功！");
        const auto param = rig.device.Memory(kSelectorParam);
        EXPECT_EQ(GetU32LE(&param[0x16000 + info::kCapacity]), 0x800000u);
    }
}

// Identification lost the firmware version's reply (the first command). The version picks the
// rule by which each write counts as done, so the update asks once more before anything is
// written; lost again, it fails with the cause and leaves the device as it was. Firmware 1010
// knows no capacity query: identification asked it all the same (a lost version counts as new
// firmware), and the info block gets the fixed size once the version is known.
TEST(WholeUpdate, AnUnreportedFirmwareVersionIsAskedOnceMore) {
    struct Case {
        const char* name;
        std::uint32_t firmware;
        bool lostAgain;
    };
    for (const Case& tc : {Case{"1011, answered when asked again", 1011, false},
                           Case{"1010, answered when asked again", 1010, false},
                           Case{"1011, lost again", 1011, true}}) {
        SCOPED_TRACE(tc.name);
        UpdateRig rig(DeviceConfig(tc.firmware));
        rig.device.SetFaults(Faults([](sim::SimFaults& f) { f.noReplyToCommand = 1; }));
        rig.StartAndIdentify();
        ASSERT_EQ(rig.controller->Device().firmwareVersion,
                  static_cast<std::uint32_t>(kNoValidReply));
        const UpdateFileContents c = Contents(ModelTableForm::Extended, 0x2000, true);
        rig.Choose(c);
        rig.device.SetFaults(
            Faults([&](sim::SimFaults& f) { f.noReplyToCommand = tc.lostAgain ? 1 : 0; }));
        ASSERT_TRUE(rig.RunUpdate());
        ASSERT_FALSE(rig.UpdateFrames().empty());
        EXPECT_EQ(rig.UpdateFrames().front().code, CMD_GET_VERSION);
        if (tc.lostAgain) {
            ASSERT_EQ(rig.view.messages.size(), 1u);
            EXPECT_EQ(rig.view.messages[0].text, "更新失败！");
            EXPECT_TRUE(rig.DeviceUntouched());
            EXPECT_EQ(rig.UpdateFrames().size(), 1u) << "nothing but the version query";
            const auto outcome = rig.controller->LastOutcome(Operation::Update);
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(outcome->detail,
                      "the device did not report its firmware version: no reply to "
                      "CMD_GET_VERSION within the wait bound");
            EXPECT_FALSE(rig.unfinished.Match({})) << "no record: nothing was written";
            continue;
        }
        EXPECT_EQ(rig.view.messages.back().text, "更新成功！");
        const auto param = rig.device.Memory(kSelectorParam);
        EXPECT_EQ(GetU32LE(&param[0x16000 + info::kCapacity]), 0x800000u);
        rig.Identify();
        EXPECT_EQ(rig.controller->Device().firmwareVersion, tc.firmware);
        EXPECT_EQ(rig.view.Caption(), std::string(kCaptionIdentifiedPrefix) + "20231114");
    }
}

}  // namespace
}  // namespace veltro::test
