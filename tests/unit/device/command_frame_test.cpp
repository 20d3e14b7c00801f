#include "device/command_frame.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "support/checksum_builds.h"
#include "support/sim_link.h"

namespace veltro {
namespace {

// ---- Frame layout ------------------------------------------------------------------------------

struct FrameExample {
    const char* name;
    std::uint8_t code;
    std::uint32_t param1;
    std::uint32_t param2;
    std::uint32_t dataLength;
    std::uint8_t selector;
    std::uint32_t dataSum;
    FrameBytes bytes;
    std::uint32_t checksum;
};

void PrintTo(const FrameExample& ex, std::ostream* os) {
    *os << ex.name;
}

const FrameExample kFrameExamples[] = {
    {"DetachAllZero",
     0xFA,
     0,
     0,
     0,
     0,
     0,
     {0xfa, 0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x49, 0x44, 0x43, 0x29, 0x02, 0x00, 0x00},
     0x229},
    {"ReadBlock0x160",
     0xF2,
     0x160,
     1,
     0,
     0,
     0,
     {0xf2, 0x17, 0x60, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x48, 0x49, 0x44, 0x43, 0x83, 0x02, 0x00, 0x00},
     0x283},
    // Every field set, so that a swapped or shifted field shows.
    {"EveryFieldSet",
     0xF3,
     0x04030201,
     0x08070605,
     0x0C0B0A09,
     0x01,
     0x100F0E0D,
     {0xf3, 0x17, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c,
      0x01, 0x0d, 0x0e, 0x0f, 0x10, 0x48, 0x49, 0x44, 0x43, 0xab, 0x02, 0x00, 0x00},
     0x2ab},
};

class FrameExampleTest : public ::testing::TestWithParam<FrameExample> {};

TEST_P(FrameExampleTest, FrameHasTheDocumentedBytes) {
    const FrameExample& ex = GetParam();
    const CommandFrame frame =
        CommandFrame::Make(ex.code, ex.param1, ex.param2, ex.dataLength, ex.selector, ex.dataSum);
    EXPECT_EQ(frame.Bytes(), ex.bytes);
    EXPECT_EQ(frame.checksum, ex.checksum);
    EXPECT_TRUE(frame.IsWellFormed());
}

TEST_P(FrameExampleTest, ParseReadsBackEveryField) {
    const FrameExample& ex = GetParam();
    const CommandFrame frame = CommandFrame::Parse(ex.bytes.data());
    EXPECT_EQ(frame.code, ex.code);
    EXPECT_EQ(frame.length, 0x17);
    EXPECT_EQ(frame.param1, ex.param1);
    EXPECT_EQ(frame.param2, ex.param2);
    EXPECT_EQ(frame.dataLength, ex.dataLength);
    EXPECT_EQ(frame.selector, ex.selector);
    EXPECT_EQ(frame.dataSum, ex.dataSum);
    EXPECT_EQ(frame.checksum, ex.checksum);
    EXPECT_TRUE(frame.HasMagic());
}

// The report as SendCommand puts it on the wire: ID 0, the frame, 37 bytes 0xCC.
TEST_P(FrameExampleTest, SendCommandWritesTheFrameInOneFilledReport) {
    const FrameExample& ex = GetParam();
    Report expected{};
    expected[0] = 0x00;
    std::copy(ex.bytes.begin(), ex.bytes.end(), expected.begin() + 1);
    std::fill(expected.begin() + 28, expected.end(), 0xCC);
    ASSERT_EQ(expected.size(), 65u);
    ASSERT_EQ(std::count(expected.begin() + 28, expected.end(), 0xCC), 37);

    EXPECT_EQ(BuildCommandReport(CommandFrame::Make(ex.code, ex.param1, ex.param2, ex.dataLength,
                                                    ex.selector, ex.dataSum)),
              expected);

    test::SimLink link;
    ASSERT_TRUE(link.hid.connected);
    ASSERT_TRUE(link.hid.SendCommand(ex.code, ex.param1, ex.param2, ex.dataLength, ex.selector,
                                     ex.dataSum));
    ASSERT_EQ(link.tap.written.size(), 1u);
    EXPECT_EQ(link.tap.written[0], expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, FrameExampleTest, ::testing::ValuesIn(kFrameExamples),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- ByteSum -----------------------------------------------------------------------------------

TEST(ByteSumTest, SmallRanges) {
    EXPECT_EQ(ByteSum(nullptr, 0), 0u);
    const std::uint8_t high[] = {0x80, 0xFF};  // unsigned, never sign-extended
    EXPECT_EQ(ByteSum(high, 2), 0x17Fu);
    const std::uint8_t frameStart[] = {0xFA, 0x17, 'H', 'I', 'D', 'C'};
    EXPECT_EQ(ByteSum(frameStart, sizeof frameStart), 0xFAu + 0x17u + 0x118u);
}

struct LongSum {
    const char* name;
    std::size_t length;
    std::uint32_t expected;
};

void PrintTo(const LongSum& c, std::ostream* os) {
    *os << c.name;
}

class ByteSumWrapTest : public ::testing::TestWithParam<LongSum> {};

// 16843009 bytes of 0xFF sum to exactly 0xFFFFFFFF; every further 0xFF wraps.
TEST_P(ByteSumWrapTest, WrapsModulo2To32) {
    const std::vector<std::uint8_t> data(GetParam().length, 0xFF);
    EXPECT_EQ(ByteSum(data), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(LongData, ByteSumWrapTest,
                         ::testing::Values(LongSum{"UpToTheLimit", 16843009, 0xFFFFFFFFu},
                                           LongSum{"OnePast", 16843010, 254u},
                                           LongSum{"TwoPast", 16843011, 509u}),
                         [](const auto& info) { return std::string(info.param.name); });

// One byte at a time, as the checksum is defined.
std::uint32_t ReferenceByteSum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum += data[i];
    return sum;
}

std::vector<std::uint8_t> RandomBytes(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Every length up to 1 KiB from every start offset within a 64-bit word: the word and vector
// loads, the runs between folds and the byte tail must cover each byte exactly once.
class ByteSumBuildTest : public test::OnEachChecksumBuild {};

TEST_P(ByteSumBuildTest, EveryLengthAndOffsetUpTo1024) {
    const std::vector<std::uint8_t> data = RandomBytes(1024 + 8, 21);
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t length = 0; length <= 1024; ++length) {
            ASSERT_EQ(Build().byteSum(data.data() + offset, length),
                      ReferenceByteSum(data.data() + offset, length))
                << "offset " << offset << " length " << length;
        }
    }
}

// Megabytes of high bytes (the lanes' worst case) and of random bytes, at unaligned starts.
TEST_P(ByteSumBuildTest, LargeBuffersAtUnalignedStarts) {
    std::vector<std::uint8_t> high = RandomBytes((4u << 20) + 64, 22);
    for (auto& b : high) b |= 0xF0;
    for (const auto& data : {RandomBytes((4u << 20) + 64, 23), high}) {
        for (std::size_t offset : {0u, 1u, 3u, 7u, 13u}) {
            const std::size_t length = (4u << 20) + 41 - offset;
            EXPECT_EQ(Build().byteSum(data.data() + offset, length),
                      ReferenceByteSum(data.data() + offset, length))
                << "offset " << offset;
        }
    }
}

VELTRO_ON_EACH_CHECKSUM_BUILD(ByteSumBuildTest);

// ---- Reply validation --------------------------------------------------------------------------

// A valid reply to CMD_GET_VERSION (status 0, result 1011); the bytes after the frame are junk,
// because nothing promises what a device puts there.
Report ValidReply() {
    Report report;
    report.fill(0x5A);
    report[0] = 0x00;
    const FrameBytes frame = CommandFrame::Make(0xF7, 0, 1011, 0, 0, 0).Bytes();
    std::copy(frame.begin(), frame.end(), report.begin() + 1);
    return report;
}

// Stores the checksum over report bytes 1..23 again, so that only the edited field is wrong.
void Reseal(Report& report) {
    std::uint32_t sum = 0;
    for (int i = 1; i <= 23; ++i) sum += report[i];
    for (int i = 0; i < 4; ++i) report[24 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
}

struct ReplyCase {
    const char* name;
    std::function<void(Report&)> edit;
    std::uint32_t transferred;
    bool readOk;
    bool accepted;
    bool frameCopied;  // out holds the frame (missing bytes zero) rather than zeros
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

const ReplyCase kReplyCases[] = {
    {"Valid", [](Report&) {}, 65, true, true, true},
    {"WrongLengthByte", [](Report& r) { r[2] = 0x18, Reseal(r); }, 65, true, false, false},
    {"WrongMagic", [](Report& r) { r[23] = 'c', Reseal(r); }, 65, true, false, false},
    {"WrongChecksum", [](Report& r) { ++r[24]; }, 65, true, false, false},
    {"Status3", [](Report& r) { r[3] = 3, Reseal(r); }, 65, true, false, true},
    {"OtherCodeThanSent", [](Report& r) { r[1] = 0x11, Reseal(r); }, 65, true, true, true},
    {"ReadFailed", [](Report&) {}, 65, false, false, false},
    {"NothingTransferred", [](Report&) {}, 0, true, false, false},
    {"OnlyReportId", [](Report&) {}, 1, true, false, false},
    // The buffer still holds the right checksum bytes, but they did not arrive with this read.
    {"CutInsideChecksum", [](Report&) {}, 25, true, false, false},
    {"FrameExactly", [](Report&) {}, 28, true, true, true},
    // A frame's checksum never exceeds 23 x 255, so its top two bytes are 0: a report that ends
    // before them is accepted only if the missing bytes count as zero, not as what the buffer
    // held from before.
    {"MissingBytesAreZero", [](Report& r) { r[26] = r[27] = 0xEE; }, 26, true, true, true},
};

class ReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTest, ValidateReply) {
    const ReplyCase& c = GetParam();
    Report report = ValidReply();
    c.edit(report);

    FrameBytes expectedOut{};
    if (c.frameCopied) {
        const std::size_t n = std::min<std::size_t>(c.transferred - 1, kFrameSize);
        std::copy_n(report.begin() + 1, n, expectedOut.begin());
    }
    CommandFrame out = CommandFrame::Make(0x99, 7, 7, 7, 1, 7);  // must be overwritten
    EXPECT_EQ(ValidateReply(report.data(), c.transferred, c.readOk, &out), c.accepted);
    EXPECT_EQ(out.Bytes(), expectedOut);
    EXPECT_EQ(ValidateReply(report.data(), c.transferred, c.readOk, nullptr), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyTest, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ReceiveReply over the link: the status of a refusal reaches out, a short report is cut.
TEST(ReceiveReplyTest, RefusalKeepsTheFrameInOut) {
    test::SimLink link;
    ASSERT_TRUE(link.hid.SendCommand(CMD_GET_VERSION, 0, 0, 0, 0, 0));  // no guard pair
    CommandFrame out;
    EXPECT_FALSE(link.hid.ReceiveReply(&out));
    EXPECT_EQ(out.code, CMD_GET_VERSION);
    EXPECT_NE(out.param1, 0u);
    EXPECT_TRUE(out.IsWellFormed());
}

TEST(ReceiveReplyTest, ShortReportIsRejected) {
    test::SimLink link;
    link.tap.shortenReadsTo = 24;
    EXPECT_EQ(link.hid.GetVersion(), kNoValidReply);
    link.tap.shortenReadsTo = 28;
    EXPECT_EQ(link.hid.GetVersion(), 1011);
}

}  // namespace
}  // namespace veltro
