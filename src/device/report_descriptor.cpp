#include "device/report_descriptor.h"

#include <algorithm>
#include <vector>

#include "device/command_frame.h"

namespace veltro {

namespace {

// Item types and tags of the HID class definition (6.2.2).
enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
constexpr std::uint8_t kLongItem = 0xFE;
constexpr std::uint8_t kTagInput = 0x8;
constexpr std::uint8_t kTagOutput = 0x9;
constexpr std::uint8_t kTagCollection = 0xA;
constexpr std::uint8_t kTagEndCollection = 0xC;
constexpr std::uint8_t kTagReportSize = 0x7;
constexpr std::uint8_t kTagReportId = 0x8;
constexpr std::uint8_t kTagReportCount = 0x9;
constexpr std::uint8_t kTagPush = 0xA;
constexpr std::uint8_t kTagPop = 0xB;

// The kernel keeps four global states on its stack; a few more cost nothing and stay bounded.
constexpr std::size_t kMaxPushDepth = 16;
// Sums stop growing here, far above any real report and far below overflow.
constexpr std::uint64_t kBitsCap = std::uint64_t{1} << 40;

struct GlobalState {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
};

struct Item {
    std::uint8_t type = 0;
    std::uint8_t tag = 0;
    std::uint32_t data = 0;
};

std::uint32_t LittleEndian(const std::uint8_t* bytes, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i > 0; --i) value = (value << 8) | bytes[i - 1];
    return value;
}

// Reads the item at offset and moves past it; false when it runs past the end. A long item is
// read over and reported with a type no rule looks at.
bool NextItem(const std::uint8_t* bytes, std::size_t length, std::size_t* offset, Item* item) {
    const std::uint8_t prefix = bytes[*offset];
    if (prefix == kLongItem) {
        if (length - *offset < 3) return false;
        const std::size_t dataSize = bytes[*offset + 1];
        if (length - *offset - 3 < dataSize) return false;
        *offset += 3 + dataSize;
        *item = {0xFF, 0, 0};
        return true;
    }
    static constexpr std::size_t kSizes[] = {0, 1, 2, 4};
    const std::size_t size = kSizes[prefix & 0x03];
    if (length - *offset - 1 < size) return false;
    *item = {static_cast<std::uint8_t>((prefix >> 2) & 0x03),
             static_cast<std::uint8_t>(prefix >> 4), LittleEndian(bytes + *offset + 1, size)};
    *offset += 1 + size;
    return true;
}

class Reader {
  public:
    bool Take(const Item& item) {
        if (item.type == kGlobal) return TakeGlobal(item);
        if (item.type == kMain) return TakeMain(item);
        return true;  // local items and long items name usages, which do not size reports
    }
    // A push left without its pop does no harm; a collection left open is a broken descriptor.
    bool Balanced() const { return collections == 0; }
    const ReportDeclaration& Declaration() const { return declaration; }

  private:
    bool TakeGlobal(const Item& item) {
        switch (item.tag) {
            case kTagReportSize:
                global.reportSize = item.data;
                return true;
            case kTagReportCount:
                global.reportCount = item.data;
                return true;
            case kTagReportId:
                declaration.numbered = true;
                return item.data != 0;  // ID 0 is reserved for unnumbered reports
            case kTagPush:
                if (stack.size() == kMaxPushDepth) return false;
                stack.push_back(global);
                return true;
            case kTagPop:
                if (stack.empty()) return false;
                global = stack.back();
                stack.pop_back();
                return true;
            default:
                return true;
        }
    }

    bool TakeMain(const Item& item) {
        const std::uint64_t bits = std::uint64_t{global.reportSize} * global.reportCount;
        switch (item.tag) {
            case kTagInput:
                Add(&declaration.inputBits, bits);
                return true;
            case kTagOutput:
                Add(&declaration.outputBits, bits);
                return true;
            case kTagCollection:
                ++collections;
                return true;
            case kTagEndCollection:
                if (collections == 0) return false;
                --collections;
                return true;
            default:
                return true;  // feature reports do not carry the link
        }
    }

    static void Add(std::uint64_t* sum, std::uint64_t bits) {
        *sum = std::min(*sum + std::min(bits, kBitsCap), kBitsCap);
    }

    GlobalState global;
    std::vector<GlobalState> stack;
    std::size_t collections = 0;
    ReportDeclaration declaration;
};

}  // namespace

std::optional<ReportDeclaration> ParseReportDescriptor(const std::uint8_t* bytes,
                                                       std::size_t length) {
    if (bytes == nullptr && length != 0) return std::nullopt;
    Reader reader;
    for (std::size_t offset = 0; offset < length;) {
        Item item;
        if (!NextItem(bytes, length, &offset, &item) || !reader.Take(item)) return std::nullopt;
    }
    if (!reader.Balanced()) return std::nullopt;
    return reader.Declaration();
}

bool DeclaresLinkReports(const std::uint8_t* bytes, std::size_t length) {
    constexpr std::uint64_t kPayloadBits = (kReportSize - 1) * 8;
    const auto declared = ParseReportDescriptor(bytes, length);
    return declared && !declared->numbered && declared->inputBits == kPayloadBits &&
           declared->outputBits == kPayloadBits;
}

}  // namespace veltro
