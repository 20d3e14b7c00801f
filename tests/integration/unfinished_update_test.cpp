// An update stopped anywhere on its road (the device pulled, a command refused or unanswered, the
// window closed): the device is never shown as current afterwards, nor with a version that no
// file had. It shows that its last update did not finish, until the same update, run again,
// repairs it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device/byte_order.h"
#include "integration/update_rig.h"

namespace veltro::test {
namespace {

const std::string kUnfinishedCaption = std::string(kCaptionIdentifiedPrefix) + "上次更新未完成";
const std::string kNewCaption = std::string(kCaptionIdentifiedPrefix) + "20231114";
const std::string kFactoryCaption = std::string(kCaptionIdentifiedPrefix) + "20130622";

// A file that lays a factory device's memory out afresh: the brand block and a new info block
// first, then every region; the layout puts area3 where the factory data do not have it.
UpdateFileContents NewLayout() {
    UpdateFileContents c;
    c.brand = BuildBrand();
    c.area0 = Pattern(3000, 41);
    c.area2 = Stamped(5000, 42);
    c.area1 = Stamped(4097, 43);
    c.area3 = Stamped(10000, 44);
    c.area4 = Pattern(700, 45);
    c.models = {{ModelKeyOf("W73 "), Pattern(1001, 46), 0x2000}};
    c.tableForm = ModelTableForm::Extended;
    return c;
}

bool Holds(const std::vector<std::uint8_t>& memory, std::uint32_t address,
           const std::vector<std::uint8_t>& bytes) {
    return address <= memory.size() && bytes.size() <= memory.size() - address &&
           std::equal(bytes.begin(), bytes.end(), memory.begin() + address);
}

// Every region of the file where the device's info block places it.
bool HoldsTheUpdate(const DialogRig& rig, const UpdateFileContents& c) {
    const auto param = rig.device.Memory(kSelectorParam);
    const auto data = rig.device.Memory(kSelectorData);
    const std::uint8_t* info = &param[0x16000];
    return Holds(param, 0, c.area0) && Holds(data, 0x9000, c.models.front().image) &&
           Holds(data, GetU32LE(info + 83), c.area1) && Holds(data, GetU32LE(info + 91), c.area2) &&
           Holds(data, GetU32LE(info + 99), c.area3) && Holds(param, GetU32LE(info + 75), c.area4);
}

enum class Stop { Unplug, Refuse, Silence, Close };

struct Point {
    Stop stop;
    std::uint32_t at;  // reports, the Nth write, the Nth command, or reports before closing
};

std::string Describe(const Point& p) {
    const char* names[] = {"unplugged after report ", "write refused: ", "no reply to command ",
                           "closed after report "};
    return names[static_cast<int>(p.stop)] + std::to_string(p.at);
}

// What a clean run of the file sends after identification; lastData: the reports up to the last
// data report, which the finishing command follows.
struct Road {
    std::uint32_t reports = 0, writes = 0, commands = 0, lastData = 0;
};

// The reports the host wrote in the update, up to the one before its finishing command.
std::uint32_t ReportsBeforeFinish(const UpdateRig& rig) {
    std::uint32_t reports = 0;
    for (std::size_t i = rig.reportsBefore; i < rig.tap.written.size(); ++i) {
        const CommandFrame f = CommandFrame::Parse(rig.tap.written[i].data() + 1);
        if (f.IsWellFormed() && f.code == CMD_FINISH) break;
        ++reports;
    }
    return reports;
}

Road CleanRoad(const UpdateFileContents& c) {
    UpdateRig rig;
    rig.StartAndIdentify();
    rig.Choose(c);
    rig.device.SetFaults({});  // counts from here
    EXPECT_TRUE(rig.RunUpdate());
    EXPECT_EQ(rig.view.messages.back().text, "更新成功！");
    return {rig.device.ReportsSeen(), static_cast<std::uint32_t>(rig.CountFrames(CMD_WRITE)),
            rig.device.CommandsSeen(), ReportsBeforeFinish(rig)};
}

std::vector<Point> Points(const Road& road) {
    std::vector<Point> points;
    for (std::uint32_t i = 0; i < 10; ++i) {
        points.push_back({Stop::Unplug, 1 + i * (road.reports - 2) / 9});
    }
    for (std::uint32_t n = 1; n <= road.writes; ++n) points.push_back({Stop::Refuse, n});
    for (std::uint32_t n = 1; n <= road.commands; ++n) points.push_back({Stop::Silence, n});
    // The first report, one half-way, and the last data report, after which the update has
    // written everything but has not finished.
    for (const std::uint32_t reports : {1u, road.lastData / 2, road.lastData}) {
        points.push_back({Stop::Close, reports});
    }
    return points;
}

// Runs the update up to the stop; the outcome it ended with.
Outcome StopUpdate(UpdateRig& rig, const Point& point) {
    sim::SimFaults faults;
    faults.unplugAfterReports = point.stop == Stop::Unplug ? point.at : 0;
    faults.failWrite = point.stop == Stop::Refuse ? point.at : 0;
    faults.noReplyToCommand = point.stop == Stop::Silence ? point.at : 0;
    rig.device.SetFaults(faults);
    if (point.stop == Stop::Close) {
        sim::SimTiming slow;
        slow.reportDelayUs = 2000;
        rig.device.SetTiming(slow);
    }
    rig.PressUpdate();
    if (point.stop == Stop::Close) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (rig.controller->IsUpdateRunning() && rig.device.ReportsSeen() < point.at) {
            if (std::chrono::steady_clock::now() > deadline) break;
            rig.host.RunPosted();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_TRUE(rig.controller->IsUpdateRunning()) << "the update ended before it was closed";
        rig.controller->Close();
        rig.device.SetTiming({});
    } else {
        // The system tells the window of the removal on its thread while the worker may still
        // write.
        const auto deliverRemoval = [&rig] {
            if (!rig.device.IsPlugged() && rig.Connected()) {
                rig.controller->DeviceChanged(HidEvent(false));
            }
        };
        EXPECT_TRUE(rig.PumpUntilWorkerEnds(deliverRemoval));
        deliverRemoval();
    }
    const auto outcome = rig.controller->LastOutcome(Operation::Update);
    return outcome ? *outcome : Outcome::Failed("no outcome");
}

// The device as the window shows it is either the whole update, finished, or unfinished.
void ExpectShownTruly(UpdateRig& rig, const UpdateFileContents& c, const Outcome& outcome) {
    if (rig.view.Caption() == kNewCaption) {
        EXPECT_EQ(outcome.kind, OutcomeKind::Done);
        EXPECT_TRUE(HoldsTheUpdate(rig, c)) << "shown as current with the update incomplete";
        EXPECT_EQ(rig.controller->State().dataState, DataState::Stamped);
        return;
    }
    EXPECT_EQ(rig.view.Caption(), kUnfinishedCaption);
    EXPECT_EQ(rig.controller->State().dataState, DataState::Unfinished);
    // 0 asks nothing on the update button, whatever the network's version.
    EXPECT_EQ(rig.controller->Device().dataVersion, 0);
}

TEST(UnfinishedUpdate, NeverShownAsCurrentAndTheUpdateRunAgainRepairsIt) {
    const UpdateFileContents contents = NewLayout();
    const Road road = CleanRoad(contents);
    ASSERT_GT(road.reports, 100u);
    for (const Point& point : Points(road)) {
        SCOPED_TRACE(Describe(point));
        UpdateRig rig;
        rig.StartAndIdentify();
        ASSERT_EQ(rig.view.Caption(), kFactoryCaption);
        rig.Choose(contents);
        const Outcome outcome = StopUpdate(rig, point);
        EXPECT_NE(outcome.kind, OutcomeKind::Declined);
        // Still identified after a failure, the window already tells.
        if (rig.controller->State().device == DeviceStage::Identified &&
            !rig.controller->IsClosed() && outcome.kind != OutcomeKind::Done) {
            EXPECT_EQ(rig.view.Caption(), kUnfinishedCaption);
        }

        // The program started again on the device, plugged in again where it was pulled.
        rig.CloseDialog();
        rig.device.SetFaults({});
        if (!rig.device.IsPlugged()) rig.device.Plug();
        rig.Reopen();
        rig.StartAndIdentify();
        ExpectShownTruly(rig, contents, outcome);

        rig.view.messages.clear();
        rig.Choose(contents);
        ASSERT_TRUE(rig.RunUpdate());
        ASSERT_EQ(rig.view.messages.size(), 1u);
        EXPECT_EQ(rig.view.messages[0].text, "更新成功！");
        rig.Identify();
        EXPECT_EQ(rig.view.Caption(), kNewCaption);
        EXPECT_TRUE(HoldsTheUpdate(rig, contents));
        EXPECT_FALSE(rig.unfinished.Match(KeyOf(rig.controller->Device(), {})));
    }
}

// What may not change the device leaves no record: a file refused before the first write, a
// question answered No.
TEST(UnfinishedUpdate, NothingWrittenLeavesNoRecord) {
    UpdateRig rig;
    rig.StartAndIdentify();
    UpdateFileContents foreign = Area3Only(600);
    foreign.brand = {'x'};
    rig.Choose(foreign);
    ASSERT_TRUE(rig.RunUpdate());
    ASSERT_EQ(rig.view.messages.back().text, "版本不符合！");
    UpdateFileContents partial = NewLayout();
    partial.area1.clear();  // asks the data-loss question, answered No
    rig.Choose(partial);
    rig.view.answers.push_back(false);
    ASSERT_TRUE(rig.RunUpdate());
    ASSERT_EQ(rig.view.questions.size(), 1u);
    EXPECT_TRUE(rig.DeviceUntouched());

    rig.Identify();
    EXPECT_EQ(rig.view.Caption(), kFactoryCaption);
    EXPECT_FALSE(rig.unfinished.Match(KeyOf(rig.controller->Device(), {})));
}

// The record must be on disk before the device changes: without a place for it nothing is
// written, and the cause says why.
TEST(UnfinishedUpdate, NoPlaceForTheRecordWritesNothing) {
    UpdateRig rig;
    rig.StartAndIdentify();
    // The state folder's place is taken by a file, so no folder can be made there.
    std::ofstream(rig.unfinished.Folder()) << "not a folder";
    rig.Choose(NewLayout());
    ASSERT_TRUE(rig.RunUpdate());
    ASSERT_EQ(rig.view.messages.back().text, "更新失败！");
    EXPECT_TRUE(rig.DeviceUntouched());
    const auto outcome = rig.controller->LastOutcome(Operation::Update);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_NE(outcome->detail.find("the record of the update could not be kept"), std::string::npos)
        << outcome->detail;
    EXPECT_EQ(rig.view.Caption(), kFactoryCaption) << "nothing was written";
}

}  // namespace
}  // namespace veltro::test
