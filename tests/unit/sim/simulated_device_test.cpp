/*
 * Drives the simulated device through a SimLink. Its hid client sends frames and reports to
 * link.device, and the tests read and fill the device's memories directly with Memory and Poke.
 * The cases cover when a region write is accepted by its sum, refusals of addresses past the end
 * and of unknown selectors, the guard pair on guarded commands, malformed frames, sector erase,
 * detaching, sessions across reopens and injected faults. Each test builds its own SimLink, so
 * nothing carries over between cases. A refusal is checked by the status in the last reply read
 * and by comparing memory snapshots taken before and after.
 */
#include "sim/simulated_device.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "build_settings.h"
#include "support/sim_link.h"
#include "update/region_checksum.h"

namespace veltro::sim {
namespace {

using test::SimLink;

// Copies the bytes from address up to address + length out of a memory snapshot; callers keep that
// range within the snapshot.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& memory, std::uint32_t address,
                                std::size_t length) {
    return {memory.begin() + address, memory.begin() + address + length};
}

// ---- The write check ---------------------------------------------------------------------------

// 700 bytes of data padded with 0xFF to three blocks, as a region is sent.
std::vector<std::uint8_t> PaddedRegion() {
    std::vector<std::uint8_t> data = test::Pattern(700, 9);
    // PadTo256 rounds 700 up to the next multiple of 256, which is 768, so 68 padding bytes follow
    // the data.
    PadTo256(data);
    return data;
}

// One write-check case: the frame's data length, its sum computed from the padded region at run
// time, and whether the device should store the blocks.
struct WriteCheckCase {
    const char* name;
    std::uint32_t dataLength;
    std::function<std::uint32_t(const std::vector<std::uint8_t>&)> dataSum;
    bool accepted;
};

// Lets gtest print the case by its name instead of dumping the struct's bytes.
void PrintTo(const WriteCheckCase& c, std::ostream* os) {
    *os << c.name;
}

// Scrambled sum over all 768 sent bytes, taken with 700 as the length, the form the device checks
// when a frame carries a data length of 700.
std::uint32_t Scrambled700(const std::vector<std::uint8_t>& d) {
    return ScrambledSum(d.data(), d.size(), 700);
}

// A sum of 0 is accepted with or without a length, so zero means no check. Otherwise a data length
// of 0 calls for the plain byte sum, and a nonzero length calls for the scrambled sum taken with
// that same length. The sum for 700 fails under 704, and 769 is refused as longer than the 768
// bytes sent. The wrong sums differ from the right ones by 1 or by bit 8.
const WriteCheckCase kWriteChecks[] = {
    {"NoCheck", 0, [](const auto&) { return 0u; }, true},
    {"NoCheckDespiteLength", 700, [](const auto&) { return 0u; }, true},
    {"ByteSumRight", 0, [](const auto& d) { return ByteSum(d); }, true},
    {"ByteSumWrong", 0, [](const auto& d) { return ByteSum(d) + 1; }, false},
    {"ScrambledRight", 700, Scrambled700, true},
    {"ScrambledWrong", 700, [](const auto& d) { return Scrambled700(d) ^ 0x100; }, false},
    {"ScrambledOverWrongLength", 704, Scrambled700, false},
    // With a length the device scrambles; a plain byte sum is then wrong, and the other way round.
    {"ByteSumWhereScrambledIsDue", 700, [](const auto& d) { return ByteSum(d); }, false},
    {"ScrambledWhereByteSumIsDue", 0, Scrambled700, false},
    {"LengthBeyondTheData", 769, [](const auto& d) { return ByteSum(d); }, false},
};

class WriteCheckTest : public ::testing::TestWithParam<WriteCheckCase> {};

TEST_P(WriteCheckTest, WrittenOnlyWhenTheSumHolds) {
    const WriteCheckCase& c = GetParam();
    SimLink link;
    const std::vector<std::uint8_t> region = PaddedRegion();
    ASSERT_EQ(region.size(), 768u);
    // The cross cases only prove something if the two sums of this region differ; were they equal,
    // a scrambled sum given where a byte sum is due would pass.
    ASSERT_NE(Scrambled700(region), ByteSum(region));
    // The snapshot is taken before the write so a refusal can be shown to have left every byte of
    // data memory as it was.
    const std::vector<std::uint8_t> before = link.device.Memory(kSelectorData);

    // Block 0x90 is byte address 0x90 * 256 = 0x9000, where the accepted case looks for the
    // region; on success WriteRegion returns the 768 bytes written.
    const std::int32_t result =
        link.WriteRegion(kSelectorData, 0x90, region, c.dataLength, c.dataSum(region));

    const std::vector<std::uint8_t> after = link.device.Memory(kSelectorData);
    if (c.accepted) {
        EXPECT_EQ(result, 768);
        EXPECT_EQ(Slice(after, 0x9000, 768), region);
    } else {
        // A refusal gives no valid reply from WriteRegion; the reason is read from param1 of the
        // last reply frame.
        EXPECT_EQ(result, kNoValidReply);
        EXPECT_EQ(link.LastReadFrame().param1, kStatusBadSum);
        EXPECT_TRUE(after == before) << "a refused write changed data memory";
    }
}

INSTANTIATE_TEST_SUITE_P(Sums, WriteCheckTest, ::testing::ValuesIn(kWriteChecks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Addresses ---------------------------------------------------------------------------------

struct RangeCase {
    const char* name;
    // selector chooses the memory; block and count are in 256-byte blocks, as WriteRegion sends
    // them.
    std::uint8_t selector;
    std::uint32_t block;
    std::uint32_t count;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << c.name;
}

class OutOfRangeWriteTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(OutOfRangeWriteTest, RefusedAndNothingChanges) {
    const RangeCase& c = GetParam();
    // The memories of this device end at 0x400000, so the last 256-byte block is 0x400000 / 256 -
    // 1 = 0x3FFF.
    SimLink link(test::DeviceConfig(1011, 0x400000));
    const std::vector<std::uint8_t> param = link.device.Memory(kSelectorParam);
    const std::vector<std::uint8_t> data = link.device.Memory(kSelectorData);
    const std::vector<std::uint8_t> region = test::Pattern(256 * c.count);

    // The region carries its correct byte sum, so the address alone is what gets it refused.
    EXPECT_EQ(link.WriteRegion(c.selector, c.block, region, 0, ByteSum(region)), kNoValidReply);
    EXPECT_EQ(link.LastReadFrame().param1, kStatusOutOfRange);
    // Both memories are compared, so a write aimed at one must not have reached the other either.
    EXPECT_TRUE(link.device.Memory(kSelectorParam) == param);
    EXPECT_TRUE(link.device.Memory(kSelectorData) == data);
    EXPECT_EQ(link.hid.GetVersion(), 1011);  // still in step
}

// StraddlesTheEnd starts on the last block 0x3FFF, but its second block 0x4000 lies past the end,
// so the whole write is refused. CountWrapsPast32Bits starts at block 0xFFFFFFFF, whose address
// 0xFFFFFFFF * 256 keeps only 0xFFFFFF00 in 32 bits; adding 256 to that wraps to 0, and the write
// must still be refused. Selector 2 is neither memory and gets the same out-of-range status.
INSTANTIATE_TEST_SUITE_P(
    Addresses, OutOfRangeWriteTest,
    ::testing::Values(RangeCase{"StraddlesTheEnd", kSelectorParam, 0x400000 / 256 - 1, 2},
                      RangeCase{"StartsAtTheEnd", kSelectorData, 0x400000 / 256, 1},
                      RangeCase{"NoPlaceArea4", kSelectorData, 0xFFFFFF, 1},
                      RangeCase{"CountWrapsPast32Bits", kSelectorData, 0xFFFFFFFF, 1},
                      RangeCase{"UnknownSelector", 2, 0x90, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutOfRangeTest, ReadAndEraseRefused) {
    SimLink link(test::DeviceConfig(1011, 0x400000));
    std::vector<std::uint8_t> destination(256);
    // Block 0x4000 is the first past the end and cannot be read, while block 0x3FFF returns its
    // 256 bytes, so the bound is exact.
    EXPECT_EQ(link.hid.ReadBlock(kSelectorParam, 0x400000 / 256, destination.data()),
              kNoValidReply);
    EXPECT_EQ(link.hid.ReadBlock(kSelectorData, 0x400000 / 256 - 1, destination.data()), 256);

    const std::vector<std::uint8_t> param = link.device.Memory(kSelectorParam);
    // Sectors are 4096 bytes. Sector 0x3FF is the last inside 0x400000, and a count of 2 runs one
    // sector past it, so the erase is refused as a whole and sector 0x3FF keeps its bytes.
    ASSERT_TRUE(link.hid.SendCommand(CMD_ERASE, 0x400000 / 4096 - 1, 2, 0, 0, 0));
    CommandFrame reply;
    // ReceiveReply returns false for a refusal but still fills reply, so its status can be
    // checked.
    EXPECT_FALSE(link.hid.ReceiveReply(&reply));
    EXPECT_EQ(reply.param1, kStatusOutOfRange);
    EXPECT_TRUE(link.device.Memory(kSelectorParam) == param);
}

// ---- Guards and malformed frames ---------------------------------------------------------------

struct GuardCase {
    // guard1 and guard2 travel in the frame's first and second parameters.
    std::uint32_t guard1;
    std::uint32_t guard2;
    bool accepted;
};

void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << std::hex << "guards 0x" << c.guard1 << ", 0x" << c.guard2;
}

// Each of the three guarded codes meets each of the five guard pairs, fifteen cases in all.
class GuardTest : public ::testing::TestWithParam<std::tuple<std::uint8_t, GuardCase>> {};

TEST_P(GuardTest, GuardedCommandsNeedThePair) {
    const auto [code, guard] = GetParam();
    SimLink link;
    ASSERT_TRUE(link.hid.SendCommand(code, guard.guard1, guard.guard2, 0, 0, 0));
    CommandFrame reply;
    EXPECT_EQ(link.hid.ReceiveReply(&reply), guard.accepted);
    EXPECT_EQ(reply.param1, guard.accepted ? kStatusOk : kStatusBadGuard);
}

// Only the build's pair in its own order is accepted. The swapped pair, either value off in its
// lowest bit, and zeros are all refused with kStatusBadGuard.
INSTANTIATE_TEST_SUITE_P(
    Guards, GuardTest,
    ::testing::Combine(::testing::Values(CMD_GET_VERSION, CMD_GET_CAPACITY, CMD_FINISH),
                       ::testing::Values(GuardCase{settings::kGuard1, settings::kGuard2, true},
                                         GuardCase{settings::kGuard2, settings::kGuard1, false},
                                         GuardCase{settings::kGuard1, settings::kGuard2 ^ 1, false},
                                         GuardCase{settings::kGuard1 ^ 1, settings::kGuard2, false},
                                         GuardCase{0, 0, false})));

// edit changes bytes of an otherwise valid report before it is sent.
struct MalformedCase {
    const char* name;
    std::function<void(Report&)> edit;  // on a guarded CMD_GET_VERSION report
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << c.name;
}

class MalformedFrameTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFrameTest, AnsweredWithNonZeroStatus) {
    SimLink link;
    // The frame starts out valid and correctly guarded, so the edit alone makes it malformed.
    Report report = BuildCommandReport(
        CommandFrame::Make(CMD_GET_VERSION, settings::kGuard1, settings::kGuard2, 0, 0, 0));
    GetParam().edit(report);
    // Written as a raw report rather than through SendCommand, so the edited bytes reach the
    // device unchanged.
    ASSERT_TRUE(link.hid.io.WriteReport(report.data(), nullptr));
    CommandFrame reply;
    EXPECT_FALSE(link.hid.ReceiveReply(&reply));
    EXPECT_TRUE(reply.IsWellFormed());  // the refusal itself is a sound reply
    EXPECT_EQ(reply.param1, kStatusBadFrame);
    EXPECT_EQ(reply.param2, 0u);  // no version given away
    // The device still answers the next well-formed query, so a bad frame leaves it ready for
    // more.
    EXPECT_EQ(link.hid.GetVersion(), 1011);
}

// Fixes the checksum after an edit, so that only the edited field is wrong.
void Reseal(Report& r) {
    // Sums bytes 1 to 23 and stores the total in bytes 24 to 27, lowest byte first; a total of
    // 0x1234 gives 0x34, 0x12, 0, 0.
    std::uint32_t sum = 0;
    for (int i = 1; i <= 23; ++i) sum += r[i];
    for (int i = 0; i < 4; ++i) r[24 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

// Every edit but Checksum is followed by Reseal, so only the edited field is wrong; Checksum flips
// the low bit of byte 25 and leaves the rest of the frame valid.
INSTANTIATE_TEST_SUITE_P(
    Frames, MalformedFrameTest,
    ::testing::Values(MalformedCase{"LengthByte", [](Report& r) { r[2] = 0x16, Reseal(r); }},
                      MalformedCase{"Magic", [](Report& r) { r[20] = 'X', Reseal(r); }},
                      MalformedCase{"Checksum", [](Report& r) { r[25] ^= 0x01; }},
                      MalformedCase{"UnknownCode", [](Report& r) { r[1] = 0xF5, Reseal(r); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Erase -------------------------------------------------------------------------------------

struct EraseCase {
    // The first 4096-byte sector and the number of sectors to erase.
    std::uint32_t firstSector;
    std::uint32_t count;
};

void PrintTo(const EraseCase& c, std::ostream* os) {
    *os << std::hex << "sector 0x" << c.firstSector << " count " << std::dec << c.count;
}

class EraseTest : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EraseTest, WholeSectorsBecomeFF) {
    const EraseCase& c = GetParam();
    SimLink link;
    // Sectors 0x10 to 0x1F, addresses 0x10000 to 0x1FFFF, are filled with zeros so erased bytes
    // stand out as 0xFF.
    link.device.Poke(kSelectorParam, 0x10000, std::vector<std::uint8_t>(0x10000, 0x00));
    ASSERT_TRUE(link.hid.SendCommand(CMD_ERASE, c.firstSector, c.count, 0, 0, 0));
    EXPECT_TRUE(link.hid.ReceiveReply(nullptr));

    const std::vector<std::uint8_t> param = link.device.Memory(kSelectorParam);
    // Sector 0x11 with count 3 spans 0x11000 up to 0x14000; every byte of the zeroed window
    // outside that range must stay 0.
    const std::uint32_t begin = c.firstSector * 4096;
    const std::uint32_t end = begin + c.count * 4096;
    for (std::uint32_t a = 0x10000; a < 0x20000; ++a) {
        const bool erased = a >= begin && a < end;
        ASSERT_EQ(param[a], erased ? 0xFF : 0x00) << std::hex << "address 0x" << a;
    }
}

// A count of 0 is accepted and changes nothing, since the whole window keeps its zeros.
INSTANTIATE_TEST_SUITE_P(Sectors, EraseTest,
                         ::testing::Values(EraseCase{0x16, 1}, EraseCase{0x11, 3},
                                           EraseCase{0x10, 0}));

// ---- Detach and sessions -----------------------------------------------------------------------

TEST(DetachTest, DetachedDeviceIgnoresFramesUntilReopened) {
    SimLink link;
    ASSERT_TRUE(link.hid.Detach());
    const std::vector<std::uint8_t> before = link.device.Memory(kSelectorParam);
    // A detached device answers no query and applies no write. A sum of 0 asks for no check, so
    // only the detach keeps the write out.
    EXPECT_EQ(link.hid.GetVersion(), kNoValidReply);
    EXPECT_EQ(link.WriteRegion(kSelectorParam, 0x110, test::Pattern(256), 0, 0), kNoValidReply);
    EXPECT_TRUE(link.device.Memory(kSelectorParam) == before);

    // Closing and finding the device again brings it back, answering as firmware 1011.
    link.hid.Close();
    ASSERT_TRUE(link.hid.FindAndOpen());
    EXPECT_EQ(link.hid.GetVersion(), 1011);
}

// A program killed in the middle of a write: the factory device starts afresh at the next open,
// one that keeps its transfer takes the next program's frames as the rest of the data (and
// refuses them by their sum) until it is unplugged.
TEST(SessionTest, AWriteLeftHalfDoneOutlivesTheOpenOnlyWhereTheDeviceKeepsIt) {
    // Each pass runs once with a device that starts afresh at each open and once with one that
    // keeps its transfer.
    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "keeps its transfer" : "starts afresh");
        SimConfig config;
        config.keepsTransferAcrossOpens = keeps;
        SimLink link(config);
        const std::vector<std::uint8_t> data = test::Pattern(16 * kBlockSize, 5);
        // Announces a write of 16 blocks, 4096 bytes, to block 0x100 of the data memory; at 64
        // bytes a report that is 64 reports of data.
        ASSERT_TRUE(link.hid.SendCommand(CMD_WRITE, 0x100, 16, 0, kSelectorData, ByteSum(data)));
        // Four of the 64 reports, then the program is gone.
        Report report{};
        // Zero-filled reports go out as the first four data reports, then the session closes with
        // 60 still owed.
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(link.hid.io.WriteReport(report.data(), nullptr));
        link.hid.Close();
        const std::vector<std::uint8_t> before = link.device.Memory(kSelectorData);

        ASSERT_TRUE(link.hid.FindAndOpen());
        // A device that keeps its transfer takes the version query as more data and sends no valid
        // reply; the other starts a new exchange and answers.
        EXPECT_EQ(link.hid.GetVersion(), keeps ? kNoValidReply : 1011);
        link.hid.Close();
        link.device.Unplug();
        link.device.Plug();
        ASSERT_TRUE(link.hid.FindAndOpen());
        EXPECT_EQ(link.hid.GetVersion(), 1011) << "a device plugged again starts afresh";
        // Neither the half-sent transfer nor the frames taken as its data reach memory.
        EXPECT_TRUE(link.device.Memory(kSelectorData) == before);
    }
}

// ---- Injected faults ---------------------------------------------------------------------------

struct CommandFaultCase {
    const char* name;
    SimFaults faults;
    std::vector<std::int32_t> versions;  // GetVersion, three times
};

void PrintTo(const CommandFaultCase& c, std::ostream* os) {
    *os << c.name;
}

// noReplyToCommand and corruptReplyToCommand count commands from 1, so only that query fails and
// the next is answered. Once the device is unplugged after three reports, the second query goes
// unanswered and the third cannot even be written, giving kFrameNotSent.
const CommandFaultCase kCommandFaults[] = {
    {"NoReplyToSecond",
     test::Faults([](SimFaults& f) { f.noReplyToCommand = 2; }),
     {1011, kNoValidReply, 1011}},
    {"CorruptReplyToFirst",
     test::Faults([](SimFaults& f) { f.corruptReplyToCommand = 1; }),
     {kNoValidReply, 1011, 1011}},
    {"Stalled",
     test::Faults([](SimFaults& f) { f.stalled = true; }),
     {kNoValidReply, kNoValidReply, kNoValidReply}},
    {"UnpluggedAfterThreeReports",
     test::Faults([](SimFaults& f) { f.unplugAfterReports = 3; }),
     {1011, kNoValidReply, kFrameNotSent}},
};

class CommandFaultTest : public ::testing::TestWithParam<CommandFaultCase> {};

TEST_P(CommandFaultTest, OnlyTheChosenCommandSuffers) {
    SimLink link;
    link.device.SetFaults(GetParam().faults);
    std::vector<std::int32_t> versions;
    for (int i = 0; i < 3; ++i) versions.push_back(link.hid.GetVersion());
    EXPECT_EQ(versions, GetParam().versions);
}

INSTANTIATE_TEST_SUITE_P(Faults, CommandFaultTest, ::testing::ValuesIn(kCommandFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FaultTest, FailWriteRefusesOnlyTheNthWrite) {
    SimLink link;
    // failWrite counts writes from 1, so only the second is refused and the third goes through.
    link.device.SetFaults(test::Faults([](SimFaults& f) { f.failWrite = 2; }));
    const auto first = test::Pattern(256, 1), second = test::Pattern(256, 2),
               third = test::Pattern(256, 3);
    EXPECT_EQ(link.WriteRegion(kSelectorParam, 0x100, first, 0, ByteSum(first)), 256);
    EXPECT_EQ(link.WriteRegion(kSelectorParam, 0x101, second, 0, ByteSum(second)), kNoValidReply);
    EXPECT_EQ(link.LastReadFrame().param1, kStatusInjectedFailure);
    EXPECT_EQ(link.WriteRegion(kSelectorParam, 0x102, third, 0, ByteSum(third)), 256);

    const std::vector<std::uint8_t> param = link.device.Memory(kSelectorParam);
    EXPECT_EQ(Slice(param, 0x10000, 256), first);
    // The refused block keeps the 0xFF of unwritten param memory, while its neighbours hold their
    // data.
    EXPECT_EQ(Slice(param, 0x10100, 256), std::vector<std::uint8_t>(256, 0xFF));
    EXPECT_EQ(Slice(param, 0x10200, 256), third);
}

TEST(FaultTest, UnplugFaultPullsTheDevice) {
    SimLink link;
    link.device.SetFaults(test::Faults([](SimFaults& f) { f.unplugAfterReports = 1; }));
    // The fault fires on the first report, so the first query gets no reply and the device is
    // gone: it is not enumerated, and opening its path reports NotFound.
    EXPECT_EQ(link.hid.GetVersion(), kNoValidReply);
    EXPECT_FALSE(link.device.IsPlugged());
    EXPECT_TRUE(link.backend.Enumerate().empty());
    HidOpenError error;
    EXPECT_EQ(link.backend.Open(kSimDevicePath, &error), nullptr);
    EXPECT_EQ(error.kind, HidOpenErrorKind::NotFound);

    link.hid.Close();
    // Faults are cleared before plugging back in, so the reopened session runs without them.
    link.device.SetFaults(SimFaults{});
    link.device.Plug();
    ASSERT_TRUE(link.hid.FindAndOpen());
    EXPECT_EQ(link.hid.GetVersion(), 1011);
}

}  // namespace
}  // namespace veltro::sim
