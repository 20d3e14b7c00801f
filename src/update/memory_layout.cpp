#include "update/memory_layout.h"

#include <algorithm>

#include "device/byte_order.h"
#include "identity/device_identity.h"
#include "texts/texts.h"
#include "update/region_checksum.h"

namespace veltro {

namespace {

std::uint32_t Field(const Block& b, std::size_t at) {
    return GetU32LE(&b[at]);
}
void SetField(Block& b, std::size_t at, std::uint32_t v) {
    PutU32LE(&b[at], v);
}

// Slots of the info block in the order their regions are laid out and fitted.
struct Slot {
    std::size_t at;
    std::uint32_t RoundedLengths::*r;
};
constexpr Slot kSlots[] = {
    {layout_at::kArea1, &RoundedLengths::r1},
    {layout_at::kArea2, &RoundedLengths::r2},
    {layout_at::kArea3, &RoundedLengths::r3},
    {layout_at::kArea4, &RoundedLengths::r4},
};

// Regions one after another from the end of the reserved region.
void FullLayout(Block& b, const RoundedLengths& r) {
    std::uint32_t address =
        Field(b, layout_at::kReservedStart) + Field(b, layout_at::kReservedLength);
    for (const Slot& slot : kSlots) {
        SetField(b, slot.at, address);
        SetField(b, slot.at + 4, r.*slot.r);
        address += r.*slot.r;
    }
    SetField(b, layout_at::kEnd, address);
}

// Lays out afresh from the reserved region; false when the end passes the capacity. The end is
// also judged in 64 bits, so lengths that wrap the block's 32-bit fields cannot pass.
bool FreshLayout(Block& b, const RoundedLengths& r, std::uint32_t reservedSize) {
    SetField(b, layout_at::kReservedStart, kReservedStart);
    SetField(b, layout_at::kReservedLength, reservedSize);
    FullLayout(b, r);
    const std::uint64_t end =
        std::uint64_t{kReservedStart} + reservedSize + r.r1 + r.r2 + r.r3 + r.r4;
    return end <= Field(b, layout_at::kCapacity) &&
           Field(b, layout_at::kEnd) <= Field(b, layout_at::kCapacity);
}

RegionAddresses FixedAddresses() {
    return {kFixedArea1, kFixedArea2, kFixedArea3, kNoPlace};
}

RegionAddresses InfoAddresses(const Block& b) {
    return {Field(b, layout_at::kArea1), Field(b, layout_at::kArea2), Field(b, layout_at::kArea3),
            Field(b, layout_at::kArea4)};
}

void ClearInfoBody(Block& b) {
    std::fill(b.begin() + info::kSumFrom, b.begin() + 235, 0);
}

bool DataAreaMissing(const UpdateTrailer& t) {
    return t.area1.length == 0 || t.area2.length == 0 || t.area3.length == 0;
}

bool FullCountOrLenient(std::uint32_t firmware, std::int32_t result, std::uint32_t expected) {
    if (result == static_cast<std::int32_t>(expected)) return true;
    return firmware < kFirmwareStrictWrites && result == kNoValidReply;
}

// One write command with its data; the transfer's result, or -1 when the frame did not go out.
std::int32_t WriteOnce(FlashContext& c, std::uint32_t block, std::uint32_t blocks,
                       std::uint32_t dataLength, std::uint8_t selector, std::uint32_t sum,
                       const std::uint8_t* data) {
    if (!SameDevice(c)) return kFrameNotSent;
    if (!c.hid.SendCommand(CMD_WRITE, block, blocks, dataLength, selector, sum)) {
        return kFrameNotSent;
    }
    return c.hid.WriteBlocks(blocks, data);
}

// A write of one whole parameter block, judged by the firmware rule.
bool WriteParamBlock(FlashContext& c, std::uint32_t block, const Block& data) {
    const std::int32_t r =
        WriteOnce(c, block, 1, 0, kSelectorParam, ByteSum(data.data(), data.size()), data.data());
    return FullCountOrLenient(c.device.firmwareVersion, r, kBlockSize);
}

bool WriteInfoBlock(FlashContext& c) {
    Block& b = c.device.infoBlock;
    SetField(b, info::kChecksum, ByteSum(&b[info::kSumFrom], info::kSumLength));
    return WriteParamBlock(c, kInfoBlockNumber, b);
}

bool EraseInfoSector(FlashContext& c) {
    if (!SameDevice(c) || !c.hid.SendCommand(CMD_ERASE, kInfoSector, 1, 0, kSelectorParam, 0)) {
        return false;
    }
    return c.hid.ReceiveReply(nullptr);
}

// Sends one padded buffer with the attempt rule of its firmware; retries set the progress back.
bool SendWithAttempts(FlashContext& c, std::uint32_t address, const std::vector<std::uint8_t>& data,
                      std::uint32_t dataLength, std::uint8_t selector, std::uint32_t sum,
                      bool retry) {
    const auto padded = static_cast<std::uint32_t>(data.size());
    const bool strict = c.device.firmwareVersion >= kFirmwareStrictWrites;
    const int attempts = strict && retry ? kWriteAttempts : 1;
    const std::uint32_t doneBefore = c.bytesDone;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) c.bytesDone = doneBefore;
        const std::int32_t r = WriteOnce(c, address / kBlockSize, padded / kBlockSize, dataLength,
                                         selector, sum, data.data());
        if (FullCountOrLenient(c.device.firmwareVersion, r, padded)) return true;
        // A cancelled transfer (the window is closing) and a device that has gone are not
        // tried again.
        if (c.cancel.stop_requested() || !SameDevice(c)) return false;
    }
    return false;
}

int PrepareBackToFixed(FlashContext& c, const UpdateTrailer& t, const RoundedLengths& r,
                       RegionAddresses* out) {
    if (DataAreaMissing(t) && !c.ask(texts::kDataLossQuestionCan)) return kLayoutDeclined;
    *out = FixedAddresses();
    if (r.r1 > kFixedArea1Room || r.r2 > kFixedArea2Room || r.r3 > kFixedArea3Room) {
        return kLayoutTooLarge;
    }
    if (!WriteParamBlock(c, kBrandBlockFixed, c.device.brandBlock)) return kLayoutWriteFailed;
    if (!EraseInfoSector(c)) return kLayoutWriteFailed;
    ClearInfoBody(c.device.infoBlock);
    return kLayoutReady;
}

int PrepareNewInfoBlock(FlashContext& c, const UpdateTrailer& t, const RoundedLengths& r,
                        RegionAddresses* out) {
    if (DataAreaMissing(t) && !c.ask(texts::kDataLossQuestionCan)) return kLayoutDeclined;
    Block& b = c.device.infoBlock;
    ClearInfoBody(b);
    SetField(b, layout_at::kMagic, kInfoMagic);
    b[layout_at::kCreated] = 1;
    SetField(b, layout_at::kCapacity, c.device.capacity);
    if (!FreshLayout(b, r, t.reservedSize)) return kLayoutTooLarge;
    *out = InfoAddresses(b);
    if (!WriteParamBlock(c, kBrandBlockWithInfo, c.device.brandBlock)) return kLayoutWriteFailed;
    if (!WriteInfoBlock(c)) return kLayoutWriteFailed;
    return kLayoutReady;
}

int PrepareKeptInfoBlock(FlashContext& c, const UpdateTrailer& t, const RoundedLengths& r,
                         RegionAddresses* out) {
    const std::uint64_t needed =
        std::uint64_t{r.r1} + r.r2 + r.r3 + r.r4 + t.reservedSize + kReservedStart;
    if (needed > c.device.capacity) return kLayoutTooLarge;
    Block& b = c.device.infoBlock;
    if (FitLayout(b, r, t.reservedSize) < 0) {
        if (!c.ask(texts::kDataLossQuestionMay)) return kLayoutDeclined;
        if (!FreshLayout(b, r, t.reservedSize)) return kLayoutTooLarge;
    }
    if (!WriteInfoBlock(c)) return kLayoutWriteFailed;
    *out = InfoAddresses(b);
    return kLayoutReady;
}

}  // namespace

bool SameDevice(const FlashContext& c) {
    return c.hid.connected && c.hid.Session() == c.session;
}

std::uint32_t RoundUpToSector(std::uint32_t length) {
    const std::uint64_t rounded =
        (std::uint64_t{length} + kSectorSize - 1) / kSectorSize * kSectorSize;
    // A length that no memory can hold stays too large instead of wrapping to nothing.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rounded, 0xFFFFFFFFu));
}

RoundedLengths RoundedRegionLengths(const UpdateTrailer& t) {
    return {RoundUpToSector(t.area1.length), RoundUpToSector(t.area2.length),
            RoundUpToSector(t.area3.length), RoundUpToSector(t.area4.length)};
}

int FitLayout(Block& b, const RoundedLengths& r, std::uint32_t reservedSize) {
    const bool fileHoldsAll = std::all_of(std::begin(kSlots), std::end(kSlots), [&](const Slot& s) {
        return Field(b, s.at + 4) == 0 || r.*s.r != 0;
    });
    if (fileHoldsAll) return FreshLayout(b, r, reservedSize) ? kFitFresh : kFitBeyondCapacity;

    for (const Slot& s : kSlots) {
        const std::uint32_t held = Field(b, s.at + 4), wanted = r.*s.r;
        if (held == 0 || wanted == 0) continue;
        const std::uint32_t address = Field(b, s.at);
        if (std::uint64_t{address} + held == Field(b, layout_at::kEnd)) {
            SetField(b, s.at + 4, wanted);
            const std::uint64_t end = std::uint64_t{address} + wanted;
            if (end > Field(b, layout_at::kCapacity)) return kFitBeyondCapacity;
            SetField(b, layout_at::kEnd, static_cast<std::uint32_t>(end));
        } else if (wanted > held) {
            return kFitOutgrown;
        }
    }
    for (const Slot& s : kSlots) {
        const std::uint32_t wanted = r.*s.r;
        if (wanted == 0 || Field(b, s.at + 4) != 0) continue;
        const std::uint32_t end = Field(b, layout_at::kEnd);
        SetField(b, s.at, end);
        SetField(b, s.at + 4, wanted);
        const std::uint64_t newEnd = std::uint64_t{end} + wanted;
        if (newEnd > Field(b, layout_at::kCapacity)) return kFitBeyondCapacity;
        SetField(b, layout_at::kEnd, static_cast<std::uint32_t>(newEnd));
    }
    return kFitKept;
}

int PrepareLayout(FlashContext& c, const UpdateTrailer& t, RegionAddresses* out) {
    const RoundedLengths r = RoundedRegionLengths(t);
    const bool infoValid = c.device.infoValid != 0;
    const bool useInfoLayout =
        t.modelTableFormat != kModelTableNone ? t.modelTableFormat > 0 : infoValid;
    if (infoValid && !useInfoLayout) return PrepareBackToFixed(c, t, r, out);
    if (!infoValid && useInfoLayout) return PrepareNewInfoBlock(c, t, r, out);
    if (!infoValid) {
        *out = FixedAddresses();
        ClearInfoBody(c.device.infoBlock);
        return kLayoutReady;
    }
    return PrepareKeptInfoBlock(c, t, r, out);
}

bool WriteArea(FlashContext& c, UpdateFileReader& file, std::uint32_t fileOffset,
               std::uint32_t length, std::uint32_t address, bool scramble, std::uint8_t selector,
               bool retry) {
    if (!c.hid.connected) return false;
    std::vector<std::uint8_t> data;
    if (!file.ReadRange(fileOffset, length, data)) return false;
    PadTo256(data);
    const std::uint32_t sum = scramble ? ScrambledSum(data.data(), data.size(), length)
                                       : ByteSum(data.data(), data.size());
    return SendWithAttempts(c, address, data, scramble ? length : 0, selector, sum, retry);
}

Block BuildModelHeader(const std::vector<std::uint8_t>& image) {
    Block header;
    header.fill(0xFF);
    PutU32LE(&header[0], kModelHeaderTag);
    PutU32LE(&header[4], static_cast<std::uint32_t>(image.size()));
    PutU32LE(&header[8], ScrambledSum(image.data(), image.size(), image.size()));
    return header;
}

bool WriteModelImage(FlashContext& c, UpdateFileReader& file, const UpdateTrailer& t) {
    std::vector<std::uint8_t> image;
    if (!file.ReadRange(t.modelImage.offset, t.modelImage.length, image)) return false;
    const Block header = BuildModelHeader(image);
    c.writePhase = kPhaseModelHeader;
    const std::vector<std::uint8_t> headerData(header.begin(), header.end());
    if (!SendWithAttempts(c, kModelHeaderBlock * kBlockSize, headerData, 0, kSelectorData,
                          ByteSum(header.data(), header.size()), true)) {
        return false;
    }
    const auto length = static_cast<std::uint32_t>(image.size());
    PadTo256(image);
    c.writePhase = kPhaseModelImage;
    return SendWithAttempts(c, kModelImageBlock * kBlockSize, image, length, kSelectorData,
                            ScrambledSum(image.data(), image.size(), length), true);
}

}  // namespace veltro
