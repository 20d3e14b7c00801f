/*
 * Tests layout planning, FitLayout and the region writers against a LayoutRig, which pairs a
 * simulated device with a device record, progress counters and a scripted answer to the data-loss
 * questions. Prepare plans the layout from whether the device holds an info block and from the
 * trailer's model table form. It asks at most one question, then commits by writing the brand
 * block and by writing or erasing the info block at 0x16000. The tests compare the frames the
 * rig's tap saw and the device memory afterwards. The FitLayout tests work on a block in memory
 * alone, and the writer tests check padding, sums, attempts by firmware version and how progress
 * is counted.
 */
#include "update/memory_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "unit/update/layout_rig.h"
#include "update/region_checksum.h"

namespace veltro::test {
namespace {

// The two data-loss question texts. The cases below expect kQuestionCan when a region is missing
// from the file on the way to the fixed or a new layout, and kQuestionMay when a region outgrows
// its slot in the device's layout.
const char* const kQuestionCan = "数据不完整可以造成机器的数据丢失！是否继续？";
const char* const kQuestionMay = "数据不完整可能造成机器的数据丢失！是否继续？";

// The addresses of area1 to area4 that Prepare returns whenever the fixed layout is used.
constexpr RegionAddresses kFixed{0xDE000, 0x16000, 0x2DE000, 0xFFFFFFFF};

bool SameAddresses(const RegionAddresses& a, const RegionAddresses& b) {
    return a.area1 == b.area1 && a.area2 == b.area2 && a.area3 == b.area3 && a.area4 == b.area4;
}

// Also true for an empty range.
bool AllErased(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

// The (code, first block or sector, selector) of every frame sent, for comparing sequences.
struct Sent {
    std::uint8_t code;
    std::uint32_t first;
    std::uint8_t selector;
    bool operator==(const Sent&) const = default;
};
// Reduces each well-formed frame the host wrote to its code, first block or sector and selector,
// so whole sequences compare with ==.
std::vector<Sent> SentFrames(const LayoutRig& rig) {
    std::vector<Sent> sent;
    for (const CommandFrame& f : rig.Frames()) sent.push_back({f.code, f.param1, f.selector});
    return sent;
}

TEST(RoundUpToSector, WholeSectorsAndNothingForNothing) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0}, {1, 4096}, {4095, 4096}, {4096, 4096}, {4097, 8192}, {0x522000, 0x522000}};
    for (const auto& [length, rounded] : cases) {
        EXPECT_EQ(RoundUpToSector(length), rounded) << length;
    }
}

// Which of the four layout cases runs is decided by the info block and the model table form.
TEST(PrepareLayout, CaseFollowsInfoBlockAndTableForm) {
    struct Case {
        const char* name;
        bool infoValid;
        std::int32_t tableFormat;
        std::vector<Sent> sent;
        bool fixedAddresses;
    };
    // Going back to fixed writes the brand block to block 0x70 and erases sector 0x16, where the
    // info block sits. A kept layout rewrites the info block at block 0x160. A created one writes
    // the brand block to block 0x180 and then the info block. With neither an info block nor the
    // extended table, nothing is sent.
    const Case cases[] = {
        {"info block, basic table: back to fixed",
         true,
         -1,
         {{CMD_WRITE, 0x70, 0}, {CMD_ERASE, 0x16, 0}},
         true},
        {"info block, extended table: kept", true, 1, {{CMD_WRITE, 0x160, 0}}, false},
        {"info block, no table: kept", true, 0, {{CMD_WRITE, 0x160, 0}}, false},
        {"no info block, extended table: created",
         false,
         1,
         {{CMD_WRITE, 0x180, 0}, {CMD_WRITE, 0x160, 0}},
         false},
        {"no info block, basic table: fixed", false, -1, {}, true},
        {"no info block, no table: fixed", false, 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutRig rig;
        if (c.infoValid) rig.GiveInfoBlock(LayoutBlock());
        RegionAddresses out;
        // All three regions are in the file and area4 is empty, so no question is asked and the
        // case alone decides the frames.
        ASSERT_EQ(rig.Prepare(TrailerWith(0x1000, 0x2000, 0x3000, 0, c.tableFormat), &out), 0);
        EXPECT_EQ(SentFrames(rig), c.sent);
        EXPECT_EQ(SameAddresses(out, kFixed), c.fixedAddresses);
        EXPECT_TRUE(rig.questions.empty());
        if (c.fixedAddresses) {
            // The record no longer describes a layout.
            EXPECT_TRUE(std::all_of(rig.device.infoBlock.begin() + 4,
                                    rig.device.infoBlock.begin() + 235,
                                    [](std::uint8_t b) { return b == 0; }));
        }
    }
}

TEST(PrepareLayout, BackToFixedWritesBrandToBlock0x70AndErasesTheInfoSector) {
    LayoutRig rig;
    const Block info = LayoutBlock();
    rig.GiveInfoBlock(info);
    // The rest of sector 0x16 after the 256-byte info block is filled with 0x11, so the check
    // below shows the whole sector erased, not only the block.
    rig.link.device.Poke(kSelectorParam, 0x16100, std::vector<std::uint8_t>(0xF00, 0x11));
    Block brand = Filled(0);
    // A brand block with distinct bytes, so its copy at 0x7000 can be told from anything already
    // there.
    brand[0] = 0xc7;
    brand[200] = 0x42;
    rig.device.brandBlock = brand;

    RegionAddresses out;
    ASSERT_EQ(rig.Prepare(TrailerWith(0x1000, 0x2000, 0x3000, 0, -1), &out), 0);
    EXPECT_TRUE(SameAddresses(out, kFixed));
    EXPECT_EQ(rig.MemoryAt(kSelectorParam, 0x7000, 256), Bytes(brand));
    EXPECT_TRUE(AllErased(rig.MemoryAt(kSelectorParam, 0x16000, 4096))) << "sector 0x16";
    const auto frames = rig.Frames();
    ASSERT_EQ(frames.size(), 2u);
    // One block with no data length, hence a plain sum over its 256 bytes.
    EXPECT_EQ(frames[0].param2, 1u);
    EXPECT_EQ(frames[0].dataLength, 0u);
    EXPECT_EQ(frames[0].dataSum, SumOf(brand, 0, 256));
    EXPECT_EQ(frames[1].param2, 1u) << "one sector";
    // Only bytes 4..234 of the record are cleared.
    EXPECT_TRUE(std::equal(info.begin(), info.begin() + 4, rig.device.infoBlock.begin()));
    EXPECT_TRUE(std::equal(info.begin() + 235, info.end(), rig.device.infoBlock.begin() + 235));
}

// The rooms of the fixed layout hold rounded lengths: a region may use its room to the byte but
// one byte more takes another sector. Nothing is written when a region does not fit.
TEST(PrepareLayout, FixedRoomsAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        std::uint32_t area1, area2, area3;
        int result;
    };
    // The fixed rooms are 0x200000 for area1, 0xC8000 for area2 and 0x522000 for area3, and -2
    // means a region does not fit. 0xC7001 rounds to 0xC8000 and fits, while 0xC8001 rounds to
    // 0xC9000 and is refused.
    const Case cases[] = {
        {0x200000, 0x1000, 0x1000, 0},  {0x200001, 0x1000, 0x1000, -2},
        {0x1000, 0xC8000, 0x1000, 0},   {0x1000, 0xC7001, 0x1000, 0},
        {0x1000, 0xC8001, 0x1000, -2},  {0x1000, 0x1000, 0x522000, 0},
        {0x1000, 0x1000, 0x522001, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.area1 << " " << c.area2 << " " << c.area3);
        LayoutRig rig;
        rig.GiveInfoBlock(LayoutBlock());
        const auto param = rig.link.device.Memory(kSelectorParam);
        RegionAddresses out;
        EXPECT_EQ(rig.Prepare(TrailerWith(c.area1, c.area2, c.area3, 0, -1), &out), c.result);
        // A region that does not fit is found before any report goes out, so param memory is
        // untouched.
        if (c.result != 0) {
            EXPECT_TRUE(rig.link.tap.written.empty());
            EXPECT_EQ(rig.link.device.Memory(kSelectorParam), param);
        }
    }
}

TEST(PrepareLayout, FixedLayoutWithoutInfoBlockHasNoLimits) {
    LayoutRig rig;
    RegionAddresses out;
    // Every length here exceeds its fixed room, yet with no info block nothing is checked and
    // nothing is sent.
    EXPECT_EQ(rig.Prepare(TrailerWith(0x300000, 0x100000, 0x600000, 0x1000, -1), &out), 0);
    EXPECT_TRUE(SameAddresses(out, kFixed));
    EXPECT_TRUE(rig.link.tap.written.empty());
}

TEST(PrepareLayout, NewInfoBlockLaysOutTheRegionsAfterTheReservedRegion) {
    LayoutRig rig;
    RegionAddresses out;
    // 1 byte and 4096 bytes both take one sector, 4097 bytes two.
    ASSERT_EQ(rig.Prepare(TrailerWith(1, 4097, 4096, 0x1800, 1, 0x5000), &out), 0);

    // The regions follow the reserved region. area1 starts at 0x19000 + 0x5000 = 0x1E000 and takes
    // one sector. area2 starts at 0x1F000 and takes two, area3 starts at 0x21000 and takes one.
    // area4's 0x1800 rounds to 0x2000 at 0x22000, putting the end at 0x24000.
    Block expected = Filled(0);
    std::fill(expected.begin() + 235, expected.end(), 0xFF);  // outside the body: as read
    expected[22] = 1;
    PutU32(&expected[63], 0x800000);
    PutU32(&expected[67], 0x19000);
    PutU32(&expected[71], 0x5000);
    PutU32(&expected[83], 0x1E000);
    PutU32(&expected[87], 0x1000);
    PutU32(&expected[91], 0x1F000);
    PutU32(&expected[95], 0x2000);
    PutU32(&expected[99], 0x21000);
    PutU32(&expected[103], 0x1000);
    PutU32(&expected[75], 0x22000);
    PutU32(&expected[79], 0x2000);
    PutU32(&expected[107], 0x24000);
    PutU32(&expected[231], 0x12345678);
    PutU32(&expected[0], SumOf(expected, 4, 231));

    EXPECT_EQ(rig.device.infoBlock, expected);
    EXPECT_EQ(rig.MemoryAt(kSelectorParam, 0x16000, 256), Bytes(expected));
    EXPECT_EQ(rig.MemoryAt(kSelectorParam, 0x18000, 256), Bytes(rig.device.brandBlock));
    EXPECT_TRUE(SameAddresses(out, {0x1E000, 0x1F000, 0x21000, 0x22000}));
    const auto writes = rig.Writes();
    ASSERT_EQ(writes.size(), 2u);
    // The second write is the info block itself, sent with the plain sum of its 256 bytes after
    // the brand block went to block 0x180.
    EXPECT_EQ(writes[1].dataSum, SumOf(expected, 0, 256));
}

TEST(PrepareLayout, NewInfoBlockBeyondCapacityWritesNothing) {
    LayoutRig rig;
    rig.device.capacity = 0x40000;  // 0x19000 + 0x8000 reserved + 0x20000 = 0x41000
    RegionAddresses out;
    // One sector short: nothing is written and -2 is returned. With capacity 0x41000, the same
    // layout ends exactly at the capacity and is accepted.
    EXPECT_EQ(rig.Prepare(TrailerWith(0x8000, 0x8000, 0x10000, 0, 1, 0x8000), &out), -2);
    EXPECT_TRUE(rig.link.tap.written.empty());
    rig.device.capacity = 0x41000;
    EXPECT_EQ(rig.Prepare(TrailerWith(0x8000, 0x8000, 0x10000, 0, 1, 0x8000), &out), 0);
}

TEST(PrepareLayout, KeptInfoBlockIsRewrittenWithTheFittedLayout) {
    LayoutRig rig;
    rig.GiveInfoBlock(LayoutBlock());
    RegionAddresses out;
    // area1 is not in the file, so the device's layout stays; the last slot (area3) grows.
    ASSERT_EQ(rig.Prepare(TrailerWith(0, 0x20000, 0x50000, 0, 1, 0x9000), &out), 0);
    // The trailer's reserved size of 0x9000 is not applied to a kept layout. The fitted block
    // keeps the reserved length 0x3000, and only area3 changes, ending at 0x4C000 + 0x50000 =
    // 0x9C000.
    LayoutShape fitted;
    fitted.areas[2].second = 0x50000;
    fitted.end = 0x9C000;
    const Block expected = LayoutBlock(fitted);
    EXPECT_EQ(rig.MemoryAt(kSelectorParam, 0x16000, 256), Bytes(expected));
    // area4 is empty in the device's layout and its address stays 0.
    EXPECT_TRUE(SameAddresses(out, {0x1C000, 0x2C000, 0x4C000, 0}));
    EXPECT_TRUE(rig.questions.empty());
}

TEST(PrepareLayout, KeptInfoBlockChecksTheWholeSizeFirst) {
    struct Case {
        std::uint32_t reserved;
        int result;
    };
    // 0x19000 + reserved + 0x10000 + 0x20000 + 0x40000 against a capacity of 0x100000.
    const Case cases[] = {{0x77000, 0}, {0x77001, -2}};
    // area1 is in the file, so the whole layout is laid out afresh and its total must fit: 0x19000
    // + 0x77000 + 0x70000 comes to exactly 0x100000, and one byte more does not.
    for (const Case& c : cases) {
        LayoutRig rig;
        rig.GiveInfoBlock(LayoutBlock());
        rig.device.capacity = 0x100000;
        RegionAddresses out;
        EXPECT_EQ(rig.Prepare(TrailerWith(0x10000, 0x20000, 0x40000, 0, 1, c.reserved), &out),
                  c.result)
            << std::hex << c.reserved;
        if (c.result != 0) {
            EXPECT_TRUE(rig.link.tap.written.empty());
        }
    }
}

TEST(PrepareLayout, DataLossQuestions) {
    struct Case {
        const char* name;
        bool infoValid;
        std::int32_t tableFormat;
        UpdateTrailer trailer;
        bool answer;
        const char* question;  // null: none asked
        int result;
    };
    // A result of 1 is what Prepare returns when the question is answered No. A region of length 0
    // is missing from the file. Going to the fixed layout or creating an info block then asks
    // kQuestionCan, but with neither an info block nor the extended table nothing is asked. In the
    // kept layout, area2's 0x21000 outgrows its 0x20000 slot and kQuestionMay is asked, while
    // 0x20000 just fits.
    const Case cases[] = {
        {"to fixed, area1 missing, No", true, -1, TrailerWith(0, 1, 1, 0, -1), false, kQuestionCan,
         1},
        {"to fixed, area2 missing, Yes", true, -1, TrailerWith(1, 0, 1, 0, -1), true, kQuestionCan,
         0},
        {"to fixed, area3 missing, No", true, -1, TrailerWith(1, 1, 0, 0, -1), false, kQuestionCan,
         1},
        {"new block, area3 missing, No", false, 1, TrailerWith(1, 1, 0, 0, 1), false, kQuestionCan,
         1},
        {"new block, area1 missing, Yes", false, 1, TrailerWith(0, 1, 1, 0, 1), true, kQuestionCan,
         0},
        {"fixed, areas missing", false, -1, TrailerWith(0, 0, 1, 0, -1), false, nullptr, 0},
        // The device holds area1 and the file does not; area2 outgrows its slot.
        {"kept block outgrown, No", true, 1, TrailerWith(0, 0x21000, 0x1000, 0, 1), false,
         kQuestionMay, 1},
        {"kept block outgrown, Yes", true, 1, TrailerWith(0, 0x21000, 0x1000, 0, 1), true,
         kQuestionMay, 0},
        {"kept block fits", true, 1, TrailerWith(0, 0x20000, 0x1000, 0, 1), false, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutRig rig;
        if (c.infoValid) rig.GiveInfoBlock(LayoutBlock());
        rig.answer = c.answer;
        RegionAddresses out;
        EXPECT_EQ(rig.Prepare(c.trailer, &out), c.result);
        if (c.question) {
            EXPECT_EQ(rig.questions, std::vector<std::string>{c.question});
        } else {
            EXPECT_TRUE(rig.questions.empty());
        }
        if (c.result == 1) {
            EXPECT_TRUE(rig.link.tap.written.empty()) << "declined: nothing sent";
        }
    }
}

// After Yes to the second question the device's layout is redone from the reserved region.
TEST(PrepareLayout, OutgrownLayoutIsRedoneAfterYes) {
    LayoutRig rig;
    rig.GiveInfoBlock(LayoutBlock());
    rig.answer = true;
    RegionAddresses out;
    ASSERT_EQ(rig.Prepare(TrailerWith(0, 0x21000, 0x1000, 0, 1, 0x2000), &out), 0);
    // Redone from 0x19000 with the trailer's reserved 0x2000. The empty area1 and area2 both start
    // at 0x1B000, and area2's 0x21000 ends at 0x3C000, where area3 begins. area3's 0x1000 ends at
    // 0x3D000, which is both the empty area4's address and the end.
    LayoutShape redone;
    redone.reservedLength = 0x2000;
    redone.areas = {{{0x1B000, 0}, {0x1B000, 0x21000}, {0x3C000, 0x1000}, {0x3D000, 0}}};
    redone.end = 0x3D000;
    EXPECT_EQ(rig.MemoryAt(kSelectorParam, 0x16000, 256), Bytes(LayoutBlock(redone)));
    EXPECT_TRUE(SameAddresses(out, {0x1B000, 0x1B000, 0x3C000, 0x3D000}));
}

TEST(PrepareLayout, FailedDeviceWrites) {
    struct Case {
        const char* name;
        std::uint32_t firmware;
        bool infoValid;
        std::int32_t tableFormat;
        sim::SimFaults faults;
        int result;
        int framesSent;
    };
    // A failed device write gives -1. From 1008 on, an unanswered brand block write fails the
    // layout, while 1007 counts an unanswered or unreadable reply as done and goes on to the
    // erase; a reply refusing the data fails on both. noReplyToCommand = 2 leaves the erase, the
    // second frame, unanswered. framesSent shows where each run stopped.
    const Case cases[] = {
        {"brand block refused", 1011, true, -1, Faults([](auto& f) { f.failWrite = 1; }), -1, 1},
        {"erase unanswered", 1011, true, -1, Faults([](auto& f) { f.noReplyToCommand = 2; }), -1,
         2},
        {"brand block unanswered, 1008", 1008, true, -1,
         Faults([](auto& f) { f.noReplyToCommand = 1; }), -1, 1},
        {"brand block unanswered, 1007", 1007, true, -1,
         Faults([](auto& f) { f.noReplyToCommand = 1; }), 0, 2},
        {"brand block answered unreadably, 1007", 1007, true, -1,
         Faults([](auto& f) { f.corruptReplyToCommand = 1; }), 0, 2},
        {"brand block refused, 1007", 1007, true, -1, Faults([](auto& f) { f.failWrite = 1; }), -1,
         1},
        {"new info block refused, 1007", 1007, false, 1, Faults([](auto& f) { f.failWrite = 2; }),
         -1, 2},
        {"new info block refused", 1011, false, 1, Faults([](auto& f) { f.failWrite = 2; }), -1, 2},
        {"kept info block refused", 1011, true, 1, Faults([](auto& f) { f.failWrite = 1; }), -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutRig rig(DeviceConfig(c.firmware));
        if (c.infoValid) rig.GiveInfoBlock(LayoutBlock());
        rig.link.device.SetFaults(c.faults);
        RegionAddresses out;
        EXPECT_EQ(rig.Prepare(TrailerWith(0x1000, 0x1000, 0x1000, 0, c.tableFormat), &out),
                  c.result);
        EXPECT_EQ(static_cast<int>(rig.Frames().size()), c.framesSent);
    }
}

// Whoever keeps a record of the update hears of it once, before the first change the device
// sees; when it cannot keep one, nothing at all is written.
TEST(PrepareLayout, TheFirstChangeIsAnnouncedOnceAndARefusalWritesNothing) {
    struct Case {
        const char* name;
        bool infoValid;
        std::int32_t tableFormat;
    };
    const Case cases[] = {
        {"back to fixed: brand block first", true, -1},
        {"info block created: brand block first", false, 1},
        {"info block kept: info block first", true, 1},
    };
    for (const Case& c : cases) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (refused ? ", refused" : ""));
            LayoutRig rig;
            if (c.infoValid) rig.GiveInfoBlock(LayoutBlock());
            if (refused) rig.refuseWriting = "no room on the disk";
            const auto param = rig.link.device.Memory(kSelectorParam);
            // The context is kept so its notBegun can be read and the same context reused for a
            // region write after the layout.
            FlashContext context = rig.Context();
            RegionAddresses out;
            const int prepared =
                rig.Prepare(context, TrailerWith(0x1000, 0x1000, 0x1000, 0, c.tableFormat), &out);
            // The hook ran exactly once, before any report had been written, whichever block the
            // case writes first.
            ASSERT_EQ(rig.reportsWhenBegun, std::vector<std::size_t>{0});
            if (refused) {
                // When the hook answers with a reason, Prepare fails with kLayoutWriteFailed,
                // keeps the reason in notBegun and sends nothing at all.
                EXPECT_EQ(prepared, kLayoutWriteFailed);
                EXPECT_EQ(context.notBegun, "no room on the disk");
                EXPECT_TRUE(rig.link.tap.written.empty());
                EXPECT_TRUE(rig.link.device.Memory(kSelectorParam) == param);
                continue;
            }
            ASSERT_EQ(prepared, kLayoutReady);
            // The regions after the layout are written without another announcement.
            const std::vector<std::uint8_t> area = Pattern(600, 7);
            UpdateFileReader reader(area);
            // Writes 600 bytes to area3 with the scrambled sum and no retry through the same
            // context; the hook is not called again.
            EXPECT_TRUE(WriteArea(context, reader, 0, 600, out.area3, true, kSelectorData, false));
            EXPECT_EQ(rig.reportsWhenBegun.size(), 1u);
        }
    }
}

// A lost version reply from identification: the version picks the rule by which every write
// counts as done, so it is asked again before anything is written; lost again, nothing is.
TEST(PrepareLayout, AnUnreportedFirmwareVersionIsAskedOnceMore) {
    struct Case {
        const char* name;
        std::uint32_t firmware;
        bool lostAgain;
        int result;
        std::uint32_t capacity;  // in the record afterwards
    };
    const Case cases[] = {
        {"answered: new firmware keeps the capacity asked", 1011, false, kLayoutReady, 0x400000},
        {"answered: old firmware has the fixed size", 1010, false, kLayoutReady, 0x800000},
        {"lost again", 1011, true, kLayoutFirmwareUnknown, 0x400000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutRig rig(DeviceConfig(c.firmware));
        rig.GiveInfoBlock(LayoutBlock());
        // The record holds kNoValidReply as the version, as when identification lost the reply,
        // together with the capacity identification asked for.
        rig.device.firmwareVersion = static_cast<std::uint32_t>(kNoValidReply);
        rig.device.capacity =
            0x400000;  // what identification asked, a lost version counting as new
        if (c.lostAgain) rig.link.device.SetFaults(Faults([](auto& f) { f.stalled = true; }));
        RegionAddresses out;
        // Prepare first asks for the version again. Firmware 1010 gets the capacity replaced by
        // 0x800000, and 1011 keeps 0x400000. A stalled device leaves only the query sent,
        // kLayoutFirmwareUnknown returned and the first-change hook never called.
        EXPECT_EQ(rig.Prepare(TrailerWith(0x1000, 0x1000, 0x1000, 0, 1), &out), c.result);
        EXPECT_EQ(rig.device.capacity, c.capacity);
        const auto frames = rig.Frames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.front().code, CMD_GET_VERSION);
        if (c.lostAgain) {
            EXPECT_EQ(frames.size(), 1u) << "nothing after the version query";
            EXPECT_TRUE(rig.reportsWhenBegun.empty());
        } else {
            EXPECT_EQ(rig.device.firmwareVersion, c.firmware);
        }
    }
}

// FitLayout on the device's block: capacity 0x100000, reserved 0x19000 + 0x3000, area1 at 0x1C000
// (0x10000), area2 at 0x2C000 (0x20000), area3 at 0x4C000 (0x40000, the last slot), no area4,
// end 0x8C000.
TEST(FitLayout, KeepsGrowsAppendsOrStartsAfresh) {
    struct Case {
        const char* name;
        RoundedLengths r;
        std::uint32_t reserved;
        int result;
        LayoutShape after;  // checked when result >= 0
    };
    auto shape = [](std::uint32_t reservedLength,
                    std::array<std::pair<std::uint32_t, std::uint32_t>, 4> areas,
                    std::uint32_t end) {
        LayoutShape s;
        s.reservedLength = reservedLength;
        s.areas = areas;
        s.end = end;
        return s;
    };
    // A result of 1 means the layout is laid out afresh from 0x19000 with the given reserved
    // length; this happens when the file holds every region the device holds. A result of 0 keeps
    // the addresses and the reserved length, ignoring the reserved argument. In that case only the
    // last slot may grow or shrink, a new area4 is appended at the end, and the end may reach the
    // capacity but not pass it (-2). A region larger than a slot that is not last gives -1.
    const Case cases[] = {
        {"file holds every held region: fresh",
         {0x1000, 0x2000, 0x3000, 0},
         0x5000,
         1,
         shape(0x5000, {{{0x1E000, 0x1000}, {0x1F000, 0x2000}, {0x21000, 0x3000}, {0x24000, 0}}},
               0x24000)},
        {"fresh with a new area4",
         {0x1000, 0x1000, 0x1000, 0x1000},
         0,
         1,
         shape(0, {{{0x19000, 0x1000}, {0x1A000, 0x1000}, {0x1B000, 0x1000}, {0x1C000, 0x1000}}},
               0x1D000)},
        {"fresh beyond capacity", {0x40000, 0x40000, 0x80000, 0}, 0, -2, {}},
        {"kept, last slot grows",
         {0, 0x20000, 0x50000, 0},
         0x7000,
         0,
         shape(0x3000, {{{0x1C000, 0x10000}, {0x2C000, 0x20000}, {0x4C000, 0x50000}, {0, 0}}},
               0x9C000)},
        {"kept, last slot shrinks, others stay",
         {0, 0x1000, 0x1000, 0},
         0,
         0,
         shape(0x3000, {{{0x1C000, 0x10000}, {0x2C000, 0x20000}, {0x4C000, 0x1000}, {0, 0}}},
               0x4D000)},
        {"kept, last slot ends at capacity",
         {0, 0x1000, 0xB4000, 0},
         0,
         0,
         shape(0x3000, {{{0x1C000, 0x10000}, {0x2C000, 0x20000}, {0x4C000, 0xB4000}, {0, 0}}},
               0x100000)},
        {"kept, last slot beyond capacity", {0, 0x1000, 0xB5000, 0}, 0, -2, {}},
        {"area2 outgrows its slot", {0, 0x21000, 0x1000, 0}, 0, -1, {}},
        {"area1 outgrows its slot", {0x11000, 0x20000, 0, 0}, 0, -1, {}},
        {"new area4 appended at the end",
         {0, 0x20000, 0x40000, 0x8000},
         0,
         0,
         shape(0x3000,
               {{{0x1C000, 0x10000}, {0x2C000, 0x20000}, {0x4C000, 0x40000}, {0x8C000, 0x8000}}},
               0x94000)},
        {"appended beyond capacity", {0, 0x1000, 0x1000, 0xB4000}, 0, -2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block block = LayoutBlock();
        EXPECT_EQ(FitLayout(block, c.r, c.reserved), c.result);
        if (c.result < 0) continue;
        // FitLayout changes the layout fields only; the checksum is set when the block is written.
        Block expected = LayoutBlock(c.after);
        std::copy_n(block.begin(), 4, expected.begin());
        EXPECT_EQ(block, expected);
    }
}

// ---- Region writers ----------------------------------------------------------------------------

struct WriterRig : LayoutRig {
    using LayoutRig::LayoutRig;
    // Each call builds a fresh reader over file and a fresh context, so lastCount starts from the
    // current bytesDone.
    bool Area(const std::vector<std::uint8_t>& file, std::uint32_t offset, std::uint32_t length,
              std::uint32_t address, bool scramble, std::uint8_t selector, bool retry) {
        UpdateFileReader reader(file);
        FlashContext c = Context();
        return WriteArea(c, reader, offset, length, address, scramble, selector, retry);
    }
    // The trailer carries only the model image's offset and length.
    bool Model(const std::vector<std::uint8_t>& file, Region image) {
        UpdateFileReader reader(file);
        UpdateTrailer t;
        t.modelImage = image;
        FlashContext c = Context();
        return WriteModelImage(c, reader, t);
    }
};

TEST(WriteArea, SendsThePaddedRegionWithItsChecksum) {
    for (const bool scramble : {true, false}) {
        SCOPED_TRACE(scramble ? "scrambled" : "plain");
        WriterRig rig;
        // Zeros are poked first, so the 0xFF padding read back must have been written rather than
        // left from unwritten memory.
        rig.link.device.Poke(kSelectorData, 0x16000, std::vector<std::uint8_t>(1024, 0));
        const std::vector<std::uint8_t> file = Pattern(1500, 3);
        rig.writePhase = kPhaseArea2;
        // Offset 100 and length 1000 to 0x16000: 1000 bytes pad to 1024, four blocks starting at
        // block 0x160.
        ASSERT_TRUE(rig.Area(file, 100, 1000, 0x16000, scramble, kSelectorData, false));

        std::vector<std::uint8_t> padded(file.begin() + 100, file.begin() + 1100);
        padded.resize(1024, 0xFF);
        EXPECT_EQ(rig.MemoryAt(kSelectorData, 0x16000, 1024), padded);
        const auto writes = rig.Writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].param1, 0x160u);
        EXPECT_EQ(writes[0].param2, 4u);
        EXPECT_EQ(writes[0].selector, kSelectorData);
        // A scrambled write carries the unpadded length 1000 and the scrambled sum over all 1024
        // bytes; a plain one carries length 0 and the byte sum of the padded bytes.
        EXPECT_EQ(writes[0].dataLength, scramble ? 1000u : 0u);
        std::uint32_t plainSum = 0;
        for (const std::uint8_t b : padded) plainSum += b;
        EXPECT_EQ(writes[0].dataSum, scramble ? ScrambledSum(padded.data(), 1024, 1000) : plainSum);
        EXPECT_EQ(rig.bytesDone, 1024u) << "whole blocks are counted";
    }
}

TEST(WriteArea, RefusesWithoutDeviceOrWithoutTheBytes) {
    WriterRig rig;
    const std::vector<std::uint8_t> file = Pattern(1000, 3);
    // 900 + 101 = 1001 passes the end of the 1000-byte file by one byte.
    EXPECT_FALSE(rig.Area(file, 900, 101, 0, true, kSelectorParam, true)) << "past the end";
    rig.link.hid.Close();
    EXPECT_FALSE(rig.Area(file, 0, 100, 0, true, kSelectorParam, true)) << "not connected";
    EXPECT_TRUE(rig.link.tap.written.empty());
}

// Firmware before 1008 takes a write whose reply is missing or unreadable (-2) as done, in one
// attempt, but not one whose reply refuses the data; later firmware needs the full count, with up
// to ten attempts where retry is asked.
TEST(WriteArea, AttemptsByFirmwareAndRetryFlag) {
    struct Case {
        std::uint32_t firmware;
        sim::SimFaults faults;
        bool retry;
        bool ok;
        int attempts;
    };
    const auto stalled = Faults([](auto& f) { f.stalled = true; });
    const auto noReply = Faults([](auto& f) { f.noReplyToCommand = 1; });
    const auto garbled = Faults([](auto& f) { f.corruptReplyToCommand = 1; });
    const auto refused = Faults([](auto& f) { f.failWrite = 1; });
    // Firmware 1007 returns true after a single write whether the reply is missing, stalled or
    // garbled, but false when the write is refused. From 1008 on, a missing reply fails unless
    // retry is asked, and with retry a stalled device gets ten attempts. 1011 recovers from a
    // single refusal on the second attempt.
    const Case cases[] = {
        {1007, noReply, false, true, 1},  {1007, noReply, true, true, 1},
        {1007, stalled, true, true, 1},   {1007, garbled, true, true, 1},
        {1007, refused, true, false, 1},  {1007, refused, false, false, 1},
        {1008, noReply, false, false, 1}, {1008, noReply, true, true, 2},
        {1008, stalled, false, false, 1}, {1008, stalled, true, false, 10},
        {1008, refused, false, false, 1}, {1011, refused, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.firmware << " retry " << c.retry << " stalled " << c.faults.stalled
                     << " noReply " << c.faults.noReplyToCommand << " garbled "
                     << c.faults.corruptReplyToCommand << " failWrite " << c.faults.failWrite);
        WriterRig rig(DeviceConfig(c.firmware));
        rig.link.device.SetFaults(c.faults);
        rig.writePhase = kPhaseArea1;
        EXPECT_EQ(rig.Area(Pattern(600, 4), 0, 600, 0xDE000, false, kSelectorData, c.retry), c.ok);
        EXPECT_EQ(static_cast<int>(rig.Writes().size()), c.attempts);
    }
}

// Before each further attempt the progress goes back to where the region began, so the shown
// percentage drops and rises again.
TEST(WriteArea, RetrySetsProgressBack) {
    struct Case {
        sim::SimFaults faults;
        bool ok;
        int attempts;
    };
    const Case cases[] = {
        {Faults([](auto& f) { f.failWrite = 1; }), true, 2},
        {Faults([](auto& f) { f.stalled = true; }), false, 10},
    };
    for (const Case& c : cases) {
        WriterRig rig(DeviceConfig(1008));
        rig.link.device.SetFaults(c.faults);
        rig.writePhase = kPhaseArea0;
        rig.bytesDone = 5000;
        // 512 bytes, two blocks, written from a starting count of 5000.
        EXPECT_EQ(rig.Area(Pattern(512, 5), 0, 512, 0, true, kSelectorParam, true), c.ok);

        // One attempt raises bytesDone by 64 per report, from 5064 to 5512 over eight reports.
        // Every attempt repeats the same values because the count is set back to 5000 before it.
        std::vector<std::uint32_t> oneAttempt;
        for (std::uint32_t done = 5064; done <= 5512; done += 64) oneAttempt.push_back(done);
        std::vector<std::uint32_t> expected;
        for (int i = 0; i < c.attempts; ++i) {
            expected.insert(expected.end(), oneAttempt.begin(), oneAttempt.end());
        }
        EXPECT_EQ(rig.progress, expected) << c.attempts << " attempts";
        // Even after ten failed attempts, the count ends where the last attempt left it, 5000 +
        // 512.
        EXPECT_EQ(rig.bytesDone, 5512u);
    }
}

TEST(BuildModelHeader, TagLengthUnpaddedChecksumThenErasedBytes) {
    const std::vector<std::uint8_t> image = Pattern(1001, 6);
    const Block header = BuildModelHeader(image);
    EXPECT_EQ(U32At(&header[0]), 0x12345678u);
    EXPECT_EQ(U32At(&header[4]), 1001u);
    // The sum is scrambled with the image's own length, 1001, over the unpadded bytes.
    EXPECT_EQ(U32At(&header[8]), ScrambledSum(image.data(), image.size(), image.size()));
    EXPECT_TRUE(std::all_of(header.begin() + 12, header.end(), [](auto b) { return b == 0xFF; }));
}

TEST(WriteModelImage, HeaderAt0x8000ThenImageAt0x9000) {
    WriterRig rig;
    std::vector<std::uint8_t> file = Pattern(3000, 7);
    // The model image is the 1001 bytes at offset 500 of the file.
    ASSERT_TRUE(rig.Model(file, {500, 1001}));

    const std::vector<std::uint8_t> image(file.begin() + 500, file.begin() + 1501);
    const Block header = BuildModelHeader(image);
    EXPECT_EQ(rig.MemoryAt(kSelectorData, 0x8000, 256), Bytes(header));
    std::vector<std::uint8_t> padded = image;
    padded.resize(1024, 0xFF);
    EXPECT_EQ(rig.MemoryAt(kSelectorData, 0x9000, 1024), padded);

    const auto writes = rig.Writes();
    ASSERT_EQ(writes.size(), 2u);
    // The header goes as one block at 0x80 with a plain sum; the image goes as four blocks at 0x90
    // with its unpadded length 1001.
    EXPECT_EQ(writes[0].param1, 0x80u);
    EXPECT_EQ(writes[0].param2, 1u);
    EXPECT_EQ(writes[0].dataLength, 0u);
    EXPECT_EQ(writes[0].selector, kSelectorData);
    EXPECT_EQ(writes[0].dataSum, SumOf(header, 0, 256));
    EXPECT_EQ(writes[1].param1, 0x90u);
    EXPECT_EQ(writes[1].param2, 4u);
    EXPECT_EQ(writes[1].dataLength, 1001u);
    EXPECT_EQ(writes[1].selector, kSelectorData);
    // The header holds the sum of the image alone; the write adds the 23 padding bytes.
    EXPECT_EQ(writes[1].dataSum, U32At(&header[8]) + 255u * 23u);
    EXPECT_EQ(rig.bytesDone, 1024u) << "the header block is not counted";
    EXPECT_EQ(rig.writePhase, kPhaseModelImage);
}

TEST(WriteModelImage, BothWritesRetryFromFirmware1008) {
    struct Case {
        std::uint32_t firmware;
        sim::SimFaults faults;
        bool ok;
        std::vector<std::uint32_t> blocks;  // first block of each write sent
    };
    const std::vector<std::uint32_t> tenHeaders(10, 0x80);
    // failWrite 1 refuses the header and failWrite 2 the image, and from 1008 on either is written
    // again before going on. A stalled 1008 device gets ten header attempts and the image is never
    // sent. Firmware 1007 counts the stalled replies as done and sends each write once, but stops
    // at the first refused write.
    const Case cases[] = {
        {1008, Faults([](auto& f) { f.failWrite = 1; }), true, {0x80, 0x80, 0x90}},
        {1008, Faults([](auto& f) { f.failWrite = 2; }), true, {0x80, 0x90, 0x90}},
        {1008, Faults([](auto& f) { f.stalled = true; }), false, tenHeaders},
        {1007, Faults([](auto& f) { f.stalled = true; }), true, {0x80, 0x90}},
        {1007, Faults([](auto& f) { f.failWrite = 1; }), false, {0x80}},
        {1007, Faults([](auto& f) { f.failWrite = 2; }), false, {0x80, 0x90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firmware << " failWrite " << c.faults.failWrite);
        WriterRig rig(DeviceConfig(c.firmware));
        rig.link.device.SetFaults(c.faults);
        EXPECT_EQ(rig.Model(Pattern(2000, 8), {0, 700}), c.ok);
        std::vector<std::uint32_t> blocks;
        for (const CommandFrame& f : rig.Writes()) blocks.push_back(f.param1);
        EXPECT_EQ(blocks, c.blocks);
    }
}

TEST(WriteModelImage, ImageBeyondTheFileSendsNothing) {
    WriterRig rig;
    // 500 + 501 = 1001 ends one byte past the 1000-byte file, so nothing is sent.
    EXPECT_FALSE(rig.Model(Pattern(1000, 9), {500, 501}));
    EXPECT_TRUE(rig.link.tap.written.empty());
}

}  // namespace
}  // namespace veltro::test
