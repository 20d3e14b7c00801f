/*
 * Checks the HID report descriptor reader against descriptors built by hand. ParseReportDescriptor
 * either refuses the bytes or returns whether reports are numbered and how many input and output
 * bits they declare. DeclaresLinkReports says whether that result is the device's link shape:
 * unnumbered, with 512 bits each way. IsLinkInterface also requires the device's vendor and
 * product ids, and accepts such an interface when its descriptor is empty. Each descriptor is
 * joined from small pieces, so every case differs from kLink in one point.
 */
#include "device/report_descriptor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "device/hid_transport.h"

namespace veltro {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pieces of descriptors, each a whole item or a few.
const Bytes kVendorCollection{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
// Closes the collection that kVendorCollection opens; a descriptor that never reaches it is
// refused as left open.
const Bytes kEnd{0xC0};
const Bytes kBytes{0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08};  // logical 0..255, 8-bit fields
// A one-byte report count. Bits declared are count times the 8-bit size from kBytes, so Count(64)
// gives 64 × 8 = 512.
Bytes Count(std::uint8_t n) {
    return {0x95, n};
}
// Each of these three uses the size and count in force. The cases show that only input and output
// items add to the declaration.
const Bytes kInput{0x09, 0x01, 0x81, 0x02};
const Bytes kOutput{0x09, 0x01, 0x91, 0x02};
const Bytes kFeature{0x09, 0x01, 0xB1, 0x02};

// Concatenates the pieces in the order given, so each case reads left to right as the descriptor
// it builds.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// The device's own: one collection, 64 bytes in, 64 bytes out, no report IDs.
const Bytes kLink = Join({kVendorCollection, kBytes, Count(64), kInput, Count(64), kOutput, kEnd});

struct Case {
    const char* name;
    Bytes descriptor;
    // Holds the same three values that ParseReportDescriptor would return for a well-formed
    // descriptor.
    std::optional<ReportDeclaration> declared;  // nullopt: malformed
    // The expected answer of DeclaresLinkReports for the same bytes.
    bool link;
};

TEST(ReportDescriptor, DeclarationsAndTheLinkShape) {
    // Unnumbered, 64 fields of 8 bits in each direction: 64 × 8 = 512 bits in and 512 bits out.
    const ReportDeclaration link{false, 512, 512};
    // Worked totals: two input items of 32 fields each give 32×8 + 32×8 = 512. The four-byte count
    // stores 64 low byte first. A push keeps size 8, the size is then set to 1, and the pop
    // restores 8 before any input, so the totals stay 512. An empty descriptor parses to a default
    // declaration, not a refusal.
    const std::vector<Case> cases{
        {"the device's link interface", kLink, link, true},
        {"input declared in two halves",
         Join({kVendorCollection, kBytes, Count(32), kInput, kInput, Count(64), kOutput, kEnd}),
         link, true},
        {"a feature report beside them does not count",
         Join({kVendorCollection, kBytes, Count(64), kInput, kOutput, Count(8), kFeature, kEnd}),
         link, true},
        {"report count in four bytes",
         Join({kVendorCollection, kBytes, {0x97, 0x40, 0x00, 0x00, 0x00}, kInput, kOutput, kEnd}),
         link, true},
        {"numbered reports of the same size",
         Join({kVendorCollection, {0x85, 0x01}, kBytes, Count(64), kInput, kOutput, kEnd}),
         ReportDeclaration{true, 512, 512}, false},
        {"32-byte reports", Join({kVendorCollection, kBytes, Count(32), kInput, kOutput, kEnd}),
         ReportDeclaration{false, 256, 256}, false},
        {"input only", Join({kVendorCollection, kBytes, Count(64), kInput, kEnd}),
         ReportDeclaration{false, 512, 0}, false},
        {"push keeps the size, pop brings it back",
         Join({kVendorCollection,
               kBytes,
               Count(64),
               {0xA4},
               {0x75, 0x01},
               {0xB4},
               kInput,
               kOutput,
               kEnd}),
         link, true},
        {"a long item is read over",
         Join({kVendorCollection,
               {0xFE, 0x02, 0x10, 0xAA, 0xBB},
               kBytes,
               Count(64),
               kInput,
               kOutput,
               kEnd}),
         link, true},
        {"empty", {}, ReportDeclaration{}, false},
        {"item cut short", Join({kVendorCollection, kBytes, {0x95}}), std::nullopt, false},
        {"long item cut short", Join({kLink, {0xFE, 0x05, 0x10, 0x01}}), std::nullopt, false},
        {"collection left open", Join({kVendorCollection, kBytes, Count(64), kInput, kOutput}),
         std::nullopt, false},
        {"end without collection", Join({kLink, kEnd}), std::nullopt, false},
        {"pop without push", Join({kLink, {0xB4}}), std::nullopt, false},
        {"report ID 0", Join({kVendorCollection, {0x85, 0x00}, kBytes, kEnd}), std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto declared = ParseReportDescriptor(c.descriptor.data(), c.descriptor.size());
        // An ASSERT here ends the test on a mismatch, so the lines below read c.declared only when
        // both sides hold a value.
        ASSERT_EQ(declared.has_value(), c.declared.has_value()) << c.name;
        if (declared) {
            EXPECT_EQ(declared->numbered, c.declared->numbered) << c.name;
            EXPECT_EQ(declared->inputBits, c.declared->inputBits) << c.name;
            EXPECT_EQ(declared->outputBits, c.declared->outputBits) << c.name;
        }
        // Checked for refused descriptors too, where the answer must be false.
        EXPECT_EQ(DeclaresLinkReports(c.descriptor.data(), c.descriptor.size()), c.link) << c.name;
    }
}

// Huge sizes and counts, deep pushes, any byte: every prefix of such a descriptor is read to
// its end or refused, never past it.
TEST(ReportDescriptor, HostileBytesAreReadWithinTheirLength) {
    // The size and count take all-ones four-byte values, and nothing closes the collection. The
    // full product of the two values, times two input items, is past 2^64. So the bound below can
    // hold only if the parser limits or refuses such totals.
    Bytes hostile = Join({kVendorCollection,
                          {0x77, 0xFF, 0xFF, 0xFF, 0xFF},
                          {0x97, 0xFF, 0xFF, 0xFF, 0xFF},
                          kInput,
                          kInput,
                          kOutput});
    // Forty pushes, then a lone long-item lead byte with none of its following bytes.
    for (int i = 0; i < 40; ++i) hostile.push_back(0xA4);
    hostile.push_back(0xFE);
    // Runs from the empty prefix up to and including the whole buffer, so each cut point, mid-item
    // ones included, is tried.
    for (std::size_t length = 0; length <= hostile.size(); ++length) {
        // The cast is needed for iterator arithmetic, which takes a signed difference.
        const Bytes prefix(hostile.begin(), hostile.begin() + static_cast<std::ptrdiff_t>(length));
        const auto declared = ParseReportDescriptor(prefix.data(), prefix.size());
        if (declared) {
            EXPECT_LE(declared->inputBits, std::uint64_t{1} << 40) << length;
        }
        // No prefix closes the collection, so none may be taken for the link shape.
        EXPECT_FALSE(DeclaresLinkReports(prefix.data(), prefix.size())) << length;
    }
    // A null pointer with a non-zero length must be refused.
    EXPECT_FALSE(ParseReportDescriptor(nullptr, 4).has_value());
}

TEST(ReportDescriptor, TheLinkInterfaceIsTheDevicesWithTheLinkShapeOrOneThatCannotBeRead) {
    // Numbered reports, eight input bytes and one output byte: a shape that does not match the
    // link.
    const Bytes keyboard = Join(
        {kVendorCollection, {0x85, 0x01}, {0x75, 0x08}, Count(8), kInput, Count(1), kOutput, kEnd});
    struct Interface {
        HidInterfaceInfo info;
        bool link;
    };
    // Only the first entry has the device's ids together with the link descriptor. The empty
    // descriptor is still taken, as one that cannot be read. Another vendor and product with the
    // very same descriptor is not.
    const Interface interfaces[] = {
        {{"/dev/hidraw1", kVendorId, kProductId, 1, kLink}, true},
        {{"/dev/hidraw0", kVendorId, kProductId, 0, keyboard}, false},
        {{"/dev/hidraw2", kVendorId, kProductId, 0, {}}, true},
        {{"/dev/hidraw3", 0x046D, 0xC077, 0, kLink}, false},
    };
    for (const Interface& i : interfaces) {
        EXPECT_EQ(IsLinkInterface(i.info), i.link) << i.info.path;
    }
}

}  // namespace
}  // namespace veltro
