#include "device/device_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "support/passing_backend.h"
#include "support/sim_link.h"

namespace veltro {
namespace {

using sim::SimConfig;
using sim::SimFaults;
using test::SimLink;

constexpr std::uint32_t kStampBlock = 0x2DE0;  // data memory, first block of the fixed area3

std::vector<std::uint8_t> MemoryAt(const SimLink& link, std::uint8_t selector,
                                   std::uint32_t address, std::size_t length) {
    const std::vector<std::uint8_t> memory = link.device.Memory(selector);
    return {memory.begin() + address, memory.begin() + address + length};
}

// ---- Simple commands ---------------------------------------------------------------------------

TEST(SimpleCommandTest, AnswersCarryTheResult) {
    SimLink link(test::DeviceConfig(1012, 0x400000));
    ASSERT_TRUE(link.hid.connected);
    EXPECT_EQ(link.hid.GetVersion(), 1012);
    EXPECT_EQ(link.hid.GetCapacity(), 0x400000);
    EXPECT_EQ(link.hid.Finish(), 1);

    const std::uint8_t codes[] = {CMD_GET_VERSION, CMD_GET_CAPACITY, CMD_FINISH};
    ASSERT_EQ(link.tap.written.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const CommandFrame sent = CommandFrame::Parse(link.tap.written[i].data() + 1);
        EXPECT_EQ(sent.code, codes[i]);
        EXPECT_EQ(sent.param1, settings::kGuard1);
        EXPECT_EQ(sent.param2, settings::kGuard2);
    }
    EXPECT_EQ(link.tap.read.size(), 3u);  // one reply each
}

// ---- ReadBlock ---------------------------------------------------------------------------------

TEST(ReadBlockTest, FourReportsThenTheReply) {
    SimLink link;
    const std::vector<std::uint8_t> block = test::Pattern(256);
    link.device.Poke(kSelectorData, kStampBlock * 256 + 256, block);

    std::vector<std::uint8_t> destination(256, 0xAA);
    EXPECT_EQ(link.hid.ReadBlock(kSelectorData, kStampBlock + 1, destination.data()), 256);
    EXPECT_EQ(destination, block);

    ASSERT_EQ(link.tap.written.size(), 1u);
    const CommandFrame sent = CommandFrame::Parse(link.tap.written[0].data() + 1);
    EXPECT_EQ(sent.code, CMD_READ);
    EXPECT_EQ(sent.param1, kStampBlock + 1);
    EXPECT_EQ(sent.param2, 1u);
    EXPECT_EQ(sent.selector, kSelectorData);
    EXPECT_EQ(link.tap.read.size(), 5u);
    EXPECT_EQ(link.hid.GetVersion(), 1011);  // nothing of the read was left behind
}

TEST(ReadBlockTest, RefusedReplyLeavesTheDataInPlace) {
    SimLink link;
    const std::vector<std::uint8_t> block = test::Pattern(256, 7);
    link.device.Poke(kSelectorParam, 0x11000, block);
    link.device.SetFaults(test::Faults([](SimFaults& f) { f.corruptReplyToCommand = 1; }));

    std::vector<std::uint8_t> destination(256, 0xAA);
    EXPECT_EQ(link.hid.ReadBlock(kSelectorParam, 0x110, destination.data()), kNoValidReply);
    EXPECT_EQ(destination, block);
    EXPECT_EQ(link.tap.read.size(), 5u);
}

TEST(ReadBlockTest, NonZeroStatusAfterTheDataGivesMinusTwo) {
    SimLink link;
    // Past the end of memory the device still sends four reports (zeros), then status 4.
    std::vector<std::uint8_t> destination(256, 0xAA);
    EXPECT_EQ(link.hid.ReadBlock(kSelectorParam, 0x800000 / 256, destination.data()),
              kNoValidReply);
    EXPECT_EQ(destination, std::vector<std::uint8_t>(256, 0x00));
    EXPECT_NE(link.LastReadFrame().param1, 0u);
    EXPECT_EQ(link.tap.read.size(), 5u);
}

TEST(ReadBlockTest, ReportFailureAfterTwoReportsReturnsTheBytesSoFar) {
    SimLink link;
    const std::vector<std::uint8_t> block = test::Pattern(256, 3);
    link.device.Poke(kSelectorData, kStampBlock * 256, block);
    // The frame and two data reports cross the link; the third data report does not.
    link.device.SetFaults(test::Faults([](SimFaults& f) { f.unplugAfterReports = 3; }));

    std::vector<std::uint8_t> destination(256, 0xAA);
    EXPECT_EQ(link.hid.ReadBlock(kSelectorData, kStampBlock, destination.data()), 128);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 128, destination.begin()));
    EXPECT_EQ(std::vector<std::uint8_t>(destination.begin() + 128, destination.end()),
              std::vector<std::uint8_t>(128, 0xAA));
    EXPECT_EQ(link.tap.read.size(), 2u);
}

TEST(ReadBlockTest, CancelStopsAtTheNextReport) {
    SimLink link;
    std::vector<std::uint8_t> destination(256, 0xAA);
    CancelSource operation;
    const DeviceLink::OperationScope scope(link.hid, operation.get_token());
    EXPECT_EQ(link.hid.ReadBlock(kSelectorData, kStampBlock, destination.data()), 256);

    link.tap.read.clear();
    // Cancelled once the first data report has come in.
    link.tap.afterReport = [&] {
        if (!link.tap.read.empty()) operation.request_stop();
    };
    EXPECT_EQ(link.hid.ReadBlock(kSelectorData, kStampBlock, destination.data()), 0);
    EXPECT_EQ(link.tap.read.size(), 1u);  // no other data report, and the reply is not read
    EXPECT_EQ(link.hid.LastFault().kind, LinkFaultKind::Cancelled);
}

// ---- WriteBlocks -------------------------------------------------------------------------------

TEST(WriteBlocksTest, ThreeBlocksTakeTwelveReportsAndOneReply) {
    SimLink link;
    const std::vector<std::uint8_t> data = test::Pattern(768, 11);
    EXPECT_EQ(link.WriteRegion(kSelectorData, 0x90, data, 0, ByteSum(data)), 768);

    ASSERT_EQ(link.tap.written.size(), 13u);  // the frame, then the data
    const CommandFrame frame = CommandFrame::Parse(link.tap.written[0].data() + 1);
    EXPECT_EQ(frame.code, CMD_WRITE);
    EXPECT_EQ(frame.param1, 0x90u);
    EXPECT_EQ(frame.param2, 3u);
    EXPECT_EQ(frame.selector, kSelectorData);
    EXPECT_EQ(frame.dataSum, ByteSum(data));
    for (std::size_t k = 0; k < 12; ++k) {
        const Report& report = link.tap.written[k + 1];
        EXPECT_EQ(report[0], 0x00) << "report " << k;
        EXPECT_TRUE(std::equal(report.begin() + 1, report.end(), data.begin() + 64 * k))
            << "report " << k;
    }
    EXPECT_EQ(link.tap.read.size(), 1u);
    EXPECT_EQ(MemoryAt(link, kSelectorData, 0x9000, 768), data);
}

TEST(WriteBlocksTest, RefusedReplyGivesMinusTwoAfterAllData) {
    SimLink link;
    const std::vector<std::uint8_t> data = test::Pattern(512, 5);
    EXPECT_EQ(link.WriteRegion(kSelectorData, 0x90, data, 0, ByteSum(data) + 1), kNoValidReply);
    EXPECT_EQ(link.tap.written.size(), 9u);
    EXPECT_NE(link.LastReadFrame().param1, 0u);
}

TEST(WriteBlocksTest, CancelStopsAtTheNextReport) {
    SimLink link;
    CancelSource operation;
    const DeviceLink::OperationScope scope(link.hid, operation.get_token());
    EXPECT_EQ(link.WriteRegion(kSelectorData, 0x90, test::Pattern(256, 2), 0, 0), 256);

    const std::vector<std::uint8_t> before = link.device.Memory(kSelectorData);
    link.tap.written.clear();
    link.tap.read.clear();
    // Cancelled once the frame and the first data report have gone out.
    link.tap.afterReport = [&] {
        if (link.tap.written.size() == 2) operation.request_stop();
    };
    const std::vector<std::uint8_t> data = test::Pattern(768);
    EXPECT_EQ(link.WriteRegion(kSelectorData, 0x90, data, 0, 0), 0);
    EXPECT_EQ(link.tap.written.size(), 2u);
    EXPECT_TRUE(link.tap.read.empty());
    EXPECT_EQ(link.device.Memory(kSelectorData), before);
    EXPECT_EQ(link.hid.LastFault().kind, LinkFaultKind::Cancelled);
    EXPECT_EQ(link.hid.LastFault().bytesDone, 64u);

    // The device still waits for data: a detach is sent, but no reply is waited for, which
    // would cost the whole wait bound on the way out.
    link.tap.read.clear();
    EXPECT_TRUE(link.hid.Detach());
    EXPECT_TRUE(link.tap.read.empty());
}

// Each way a command can end badly leaves its cause, which the front ends report.
TEST(LinkFaultTest, TheLastCommandKeepsItsCause) {
    struct Case {
        const char* name;
        std::function<void(SimFaults&)> fault;
        LinkFaultKind kind;
        const char* described;
    };
    const Case cases[] = {
        {"refused write", [](SimFaults& f) { f.failWrite = 1; }, LinkFaultKind::Refused,
         "device status 5 to CMD_WRITE"},
        {"silent device", [](SimFaults& f) { f.noReplyToCommand = 1; }, LinkFaultKind::NoReply,
         "no reply to CMD_WRITE within the wait bound"},
        {"corrupted reply", [](SimFaults& f) { f.corruptReplyToCommand = 1; },
         LinkFaultKind::BadReply, "malformed reply to CMD_WRITE"},
        {"pulled before the frame", [](SimFaults& f) { f.unplugAfterReports = 0; },
         LinkFaultKind::NotSent,
         "CMD_WRITE could not be sent: device disconnected (simulated device unplugged)"},
        {"pulled during the data", [](SimFaults& f) { f.unplugAfterReports = 2; },
         LinkFaultKind::ShortTransfer,
         "data of CMD_WRITE broken off after 64 bytes: device disconnected (simulated device "
         "unplugged)"},
        {"pulled before the reply", [](SimFaults& f) { f.unplugAfterReports = 5; },
         LinkFaultKind::NoReply,
         "no reply to CMD_WRITE: device disconnected (simulated device unplugged)"},
    };
    for (const Case& c : cases) {
        SimLink link;
        link.hid.io.SetWaitMs(30);
        link.device.SetFaults(test::Faults(c.fault));
        if (c.kind == LinkFaultKind::NotSent) link.device.Unplug();
        const std::vector<std::uint8_t> data = test::Pattern(256, 4);
        EXPECT_NE(link.WriteRegion(kSelectorData, 0x90, data, 0, ByteSum(data)), 256) << c.name;
        EXPECT_EQ(link.hid.LastFault().kind, c.kind) << c.name;
        EXPECT_EQ(DescribeLinkFault(link.hid.LastFault()), c.described) << c.name;
    }

    // A command that ends well clears it.
    SimLink link;
    link.device.SetFaults(test::Faults([](SimFaults& f) { f.failWrite = 1; }));
    const std::vector<std::uint8_t> data = test::Pattern(256, 4);
    EXPECT_EQ(link.WriteRegion(kSelectorData, 0x90, data, 0, ByteSum(data)), kNoValidReply);
    EXPECT_GT(link.hid.GetVersion(), 0);
    EXPECT_EQ(link.hid.LastFault().kind, LinkFaultKind::None);
}

TEST(WriteBlocksTest, PulledMidwayReturnsTheBytesSent) {
    SimLink link;
    link.device.SetFaults(test::Faults(
        [](SimFaults& f) { f.unplugAfterReports = 6; }));  // the frame and five reports
    const std::vector<std::uint8_t> data = test::Pattern(768);
    EXPECT_EQ(link.WriteRegion(kSelectorData, 0x90, data, 0, 0), 5 * 64);
    EXPECT_EQ(link.tap.written.size(), 6u);
}

// A device that takes only part of a report: the host sends the rest of the data from where the
// device stopped, and the last report carries the remaining bytes with the fill behind them.
class PartialTakeConnection : public HidConnection {
  public:
    explicit PartialTakeConnection(std::vector<Report>& written) : written(written) {}
    bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
               int) override {
        Report copy{};
        std::copy_n(report, std::min(length, copy.size()), copy.begin());
        written.push_back(copy);
        *transferred =
            static_cast<std::uint32_t>(written.size() == kShortReport ? kShortLength : length);
        return true;
    }
    bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred, int,
              const CancelToken&) override {
        const Report reply = BuildCommandReport(CommandFrame::Make(CMD_WRITE, 0, 0, 0, 0, 0));
        std::copy_n(reply.begin(), std::min(capacity, reply.size()), report);
        *transferred = static_cast<std::uint32_t>(std::min(capacity, reply.size()));
        return true;
    }

  private:
    static constexpr std::size_t kShortReport = 2;     // 1-based
    static constexpr std::uint32_t kShortLength = 41;  // the report ID and 40 bytes
    std::vector<Report>& written;
};

class PartialTakeBackend : public HidBackend {
  public:
    std::vector<HidInterfaceInfo> Enumerate() override {
        return {{"partial", kVendorId, kProductId}};
    }
    std::unique_ptr<HidConnection> Open(const std::string&, HidOpenError*) override {
        return std::make_unique<PartialTakeConnection>(written);
    }
    std::vector<Report> written;
};

TEST(WriteBlocksTest, ARestAfterAPartlyTakenReportIsSentShiftedAndPadded) {
    PartialTakeBackend backend;
    DeviceLink hid(backend, 30);
    ASSERT_TRUE(hid.FindAndOpen());
    const std::vector<std::uint8_t> data = test::Pattern(512, 9);
    // Behind the source lies more memory, which must never reach the device.
    std::vector<std::uint8_t> source = data;
    source.resize(data.size() + kReportPayload, 0x77);
    hid.WriteBlocks(2, source.data());

    // 64, then 40, then six whole reports from byte 104, then the last 24 bytes.
    ASSERT_EQ(backend.written.size(), 9u);
    std::vector<std::uint8_t> taken;
    for (std::size_t k = 0; k < backend.written.size(); ++k) {
        const Report& report = backend.written[k];
        EXPECT_EQ(report[0], 0x00) << "report " << k;
        const std::size_t n = k == 1 ? 40 : k == 8 ? 24 : 64;
        taken.insert(taken.end(), report.begin() + 1, report.begin() + 1 + n);
    }
    EXPECT_EQ(taken, data);
    const Report& last = backend.written.back();
    EXPECT_TRUE(std::all_of(last.begin() + 25, last.end(),
                            [](std::uint8_t b) { return b == kReportFill; }));
}

// ---- Firmware thresholds -----------------------------------------------------------------------

struct FirmwareCase {
    std::uint32_t firmware;
    std::int32_t capacityAnswer;  // what CMD_GET_CAPACITY gets from this firmware
    std::uint32_t capacityUsed;   // what the program goes by
    bool detachAtExit;
};

void PrintTo(const FirmwareCase& c, std::ostream* os) {
    *os << "firmware " << c.firmware;
}

class FirmwareThresholdTest : public ::testing::TestWithParam<FirmwareCase> {};

TEST_P(FirmwareThresholdTest, CapacityAndDetachFollowTheVersion) {
    const FirmwareCase& c = GetParam();
    SimLink link(test::DeviceConfig(c.firmware, 0x400000));
    const std::int32_t version = link.hid.GetVersion();
    ASSERT_EQ(version, static_cast<std::int32_t>(c.firmware));

    const auto unsignedVersion = static_cast<std::uint32_t>(version);
    const std::uint32_t capacity = unsignedVersion >= kFirmwareCapacity
                                       ? static_cast<std::uint32_t>(link.hid.GetCapacity())
                                       : kDefaultCapacity;
    EXPECT_EQ(capacity, c.capacityUsed);
    EXPECT_EQ(unsignedVersion >= kFirmwareDetach, c.detachAtExit);
    EXPECT_EQ(link.hid.GetCapacity(), c.capacityAnswer);
}

INSTANTIATE_TEST_SUITE_P(Versions, FirmwareThresholdTest,
                         ::testing::Values(FirmwareCase{1009, kNoValidReply, 0x800000, false},
                                           FirmwareCase{1010, kNoValidReply, 0x800000, true},
                                           FirmwareCase{1011, 0x400000, 0x400000, true},
                                           FirmwareCase{1012, 0x400000, 0x400000, true}),
                         [](const auto& info) { return std::to_string(info.param.firmware); });

// ---- A device that stops answering or is pulled ------------------------------------------------

struct Operation {
    const char* name;
    std::function<std::int32_t(SimLink&)> run;
    std::int32_t whenSilent;  // the device takes reports but never answers
    std::int32_t whenPulled;
};

void PrintTo(const Operation& op, std::ostream* os) {
    *os << op.name;
}

std::int32_t ReadOne(SimLink& link) {
    std::vector<std::uint8_t> destination(256);
    return link.hid.ReadBlock(kSelectorData, kStampBlock, destination.data());
}

std::int32_t WriteOne(SimLink& link) {
    return link.WriteRegion(kSelectorParam, 0x110, std::vector<std::uint8_t>(256, 0x11), 0, 0);
}

std::int32_t BlocksOnly(SimLink& link) {
    const std::vector<std::uint8_t> data(256, 0x22);
    return link.hid.WriteBlocks(1, data.data());
}

const Operation kOperations[] = {
    {"GetVersion", [](SimLink& l) { return l.hid.GetVersion(); }, kNoValidReply, kFrameNotSent},
    {"GetCapacity", [](SimLink& l) { return l.hid.GetCapacity(); }, kNoValidReply, kFrameNotSent},
    {"Finish", [](SimLink& l) { return l.hid.Finish(); }, kNoValidReply, kFrameNotSent},
    {"ReadBlock", ReadOne, 0, kFrameNotSent},
    {"WriteBlock", WriteOne, kNoValidReply, kFrameNotSent},
    {"WriteBlocksWithoutFrame", BlocksOnly, kNoValidReply, 0},
    {"Detach", [](SimLink& l) { return l.hid.Detach() ? 1 : 0; }, 1, 0},
};

class UnresponsiveDeviceTest : public ::testing::TestWithParam<Operation> {};

TEST_P(UnresponsiveDeviceTest, SilentDeviceFailsAfterTheWaitBound) {
    SimLink link(SimConfig{}, 30);
    link.device.SetFaults(test::Faults([](SimFaults& f) { f.stalled = true; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetParam().run(link), GetParam().whenSilent);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(30));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2000));  // the configured bound, not the default
    EXPECT_TRUE(link.hid.connected);                      // the caller decides about closing
}

TEST_P(UnresponsiveDeviceTest, PulledDeviceFailsAtOnce) {
    SimLink link(SimConfig{}, 10000);
    link.device.Unplug();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetParam().run(link), GetParam().whenPulled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_TRUE(link.tap.written.empty());
}

INSTANTIATE_TEST_SUITE_P(Operations, UnresponsiveDeviceTest, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnplugTest, PullingTheDeviceEndsAWaitingRead) {
    SimLink link(SimConfig{}, 60000);
    link.device.SetFaults(test::Faults([](SimFaults& f) { f.stalled = true; }));
    auto pending = std::async(std::launch::async, [&] { return link.hid.GetVersion(); });
    // Wait until the frame is out and the read is waiting, then pull the device.
    for (int i = 0; i < 2000 && link.device.ReportsSeen() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    link.device.Unplug();
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(pending.get(), kNoValidReply);
    EXPECT_EQ(link.hid.GetVersion(), kFrameNotSent);

    // Plugged in again, the device opens afresh.
    link.hid.Close();
    link.device.SetFaults(SimFaults{});
    link.device.Plug();
    ASSERT_TRUE(link.hid.FindAndOpen());
    EXPECT_EQ(link.hid.GetVersion(), 1011);
}

// ---- The end of a reply wait -------------------------------------------------------------------

// A wait of a minute for a device that never answers ends as soon as its operation is cancelled,
// wherever in the wait that comes, and it is told as a cancellation, not as a silent device.
TEST(ReplyWaitTest, CancellingTheOperationEndsTheWaitAtOnce) {
    SimLink link(SimConfig{}, 60000);
    link.device.SetFaults(test::Faults([](SimFaults& f) { f.stalled = true; }));
    CancelSource operation;
    {
        const DeviceLink::OperationScope scope(link.hid, operation.get_token());
        auto pending = std::async(std::launch::async, [&] { return link.hid.GetVersion(); });
        operation.request_stop();
        ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(pending.get(), kNoValidReply);
        EXPECT_EQ(link.hid.LastFault().kind, LinkFaultKind::Cancelled);
        EXPECT_EQ(link.hid.LastFault().io.kind, HidIoErrorKind::Cancelled);
    }

    // The next operation has a token of its own and waits for its reply as usual.
    link.device.SetFaults(SimFaults{});
    const DeviceLink::OperationScope next(link.hid, CancelSource().get_token());
    EXPECT_EQ(link.hid.GetVersion(), 1011);
}

// Passes reads through, except that the first `empties` reads that wait (all of them for -1)
// bring nothing.
class EmptyReadsBackend : public test::PassingBackend {
  public:
    EmptyReadsBackend(HidBackend& inner, int empties)
        : test::PassingBackend(inner), empties(empties) {}

  private:
    std::unique_ptr<HidConnection> Wrap(std::unique_ptr<HidConnection> connection) override {
        return std::make_unique<Connection>(*this, std::move(connection));
    }

    class Connection : public test::PassingConnection {
      public:
        Connection(EmptyReadsBackend& backend, std::unique_ptr<HidConnection> inner)
            : test::PassingConnection(std::move(inner)), backend(backend) {}
        bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred,
                  int timeoutMs, const CancelToken& cancel) override {
            if (timeoutMs > 0 && backend.empties != 0) {
                if (backend.empties > 0) --backend.empties;
                if (transferred) *transferred = 0;
                return true;
            }
            return inner->Read(report, capacity, transferred, timeoutMs, cancel);
        }

      private:
        EmptyReadsBackend& backend;
    };
    int empties;
};

// A read that brings nothing is not the reply, nor the end of the wait for it: the wait goes on
// for the rest of its bound.
TEST(ReplyWaitTest, AReadThatBringsNothingDoesNotEndTheWait) {
    struct Case {
        const char* name;
        int empties;
        std::int32_t version;
        LinkFaultKind fault;
    };
    const Case cases[] = {
        {"one empty read, then the reply", 1, 1011, LinkFaultKind::None},
        {"three empty reads, then the reply", 3, 1011, LinkFaultKind::None},
        {"nothing but empty reads", -1, kNoValidReply, LinkFaultKind::NoReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimulatedDevice device{SimConfig{}};
        sim::SimHidBackend simulated(device);
        EmptyReadsBackend backend(simulated, c.empties);
        DeviceLink hid(backend, 30);
        ASSERT_TRUE(hid.FindAndOpen());
        EXPECT_EQ(hid.GetVersion(), c.version);
        EXPECT_EQ(hid.LastFault().kind, c.fault) << DescribeLinkFault(hid.LastFault());
        if (c.fault == LinkFaultKind::NoReply) {
            EXPECT_EQ(hid.LastFault().io.kind, HidIoErrorKind::Timeout);
        }
    }
}

// ---- Detach ------------------------------------------------------------------------------------

TEST(DetachTest, SendsTheFrameAndEndsTheSession) {
    SimLink link;
    EXPECT_TRUE(link.hid.Detach());
    ASSERT_EQ(link.tap.written.size(), 1u);
    EXPECT_EQ(CommandFrame::Parse(link.tap.written[0].data() + 1).Bytes(),
              CommandFrame::Make(CMD_DETACH, 0, 0, 0, 0, 0).Bytes());
    EXPECT_EQ(link.tap.read.size(), 1u);  // its reply is read and ignored

    EXPECT_EQ(link.hid.GetVersion(), kNoValidReply);  // a detached device no longer answers
    link.hid.Close();
    ASSERT_TRUE(link.hid.FindAndOpen());
    EXPECT_EQ(link.hid.GetVersion(), 1011);
}

TEST(DetachTest, ClosedLinkSendsNothing) {
    SimLink link;
    link.hid.Close();
    EXPECT_FALSE(link.hid.Detach());
    EXPECT_TRUE(link.tap.written.empty());
}

// ---- Reply waits that grow with the work -------------------------------------------------------

// A device that takes its time over an erase or over programming is still answering: its reply
// is waited for as long as the work may take. Pulled during that wait, the link fails at once.
TEST(SlowDeviceTest, RepliesAreAwaitedAsLongAsTheWorkMayTake) {
    struct Case {
        const char* name;
        sim::SimTiming timing;
        std::function<bool(SimLink&)> command;
    };
    const std::vector<std::uint8_t> region = test::Pattern(2 << 20, 9);  // 8192 blocks
    const Case cases[] = {
        {"2 MiB written at 1 ms per block",
         {0, 0, 1000},
         [&](SimLink& link) {
             return link.WriteRegion(kSelectorData, 0, region, 0, ByteSum(region)) ==
                    static_cast<std::int32_t>(region.size());
         }},
        {"128 sectors erased at 50 ms per sector",
         {0, 50000, 0},
         [](SimLink& link) {
             return link.hid.SendCommand(CMD_ERASE, 0x100, 128, 0, kSelectorData, 0) &&
                    link.hid.ReceiveReply(nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SimLink link;  // a base wait of 30 ms, far below the work
            link.device.SetTiming(c.timing);
            EXPECT_TRUE(c.command(link));
            EXPECT_EQ(link.hid.LastFault().kind, LinkFaultKind::None);
        }
        {
            SimLink link;
            link.device.SetTiming(c.timing);
            // Pulled while the host waits for the reply: the data phase is over by then.
            std::thread pull;
            link.tap.afterReport = [&] {
                if (link.device.ReportsSeen() < region.size() / kReportPayload || pull.joinable())
                    return;
                pull = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    link.device.Unplug();
                });
            };
            if (c.timing.eraseSectorDelayUs != 0) {
                pull = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    link.device.Unplug();
                });
            }
            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE(c.command(link));
            const auto waited = std::chrono::steady_clock::now() - start;
            if (pull.joinable()) pull.join();
            EXPECT_EQ(link.hid.LastFault().kind, LinkFaultKind::NoReply);
            EXPECT_EQ(link.hid.LastFault().io.kind, HidIoErrorKind::Disconnected);
            // The work would have taken over six seconds; the unplug ends the wait on the spot.
            EXPECT_LT(waited, std::chrono::seconds(4));
        }
    }
}

// A reply that comes after its wait ran out is not taken as the answer to the next command.
TEST(StaleReplyTest, ALateReplyCannotAnswerTheNextCommand) {
    SimLink link;
    // One sector that takes a second, more than the base wait and its allowance for one sector.
    link.device.SetTiming({0, 1000000, 0});
    ASSERT_TRUE(link.hid.SendCommand(CMD_ERASE, 0x100, 1, 0, kSelectorData, 0));
    ASSERT_FALSE(link.hid.ReceiveReply(nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the late reply is queued
    // The device refuses the next write; its refusal, not the erase's late "done", must be read.
    link.device.SetFaults(test::Faults([](SimFaults& f) { f.failWrite = 1; }));
    const std::vector<std::uint8_t> data = test::Pattern(256, 4);
    EXPECT_EQ(link.WriteRegion(kSelectorData, 0x90, data, 0, ByteSum(data)), kNoValidReply);
    EXPECT_EQ(link.hid.LastFault().kind, LinkFaultKind::Refused);
}

}  // namespace
}  // namespace veltro
