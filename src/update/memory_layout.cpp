#include "update/memory_layout.h"

#include <algorithm>
#include <memory>
#include <span>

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
    std::uint32_t RoundedLengths::*length;
};
constexpr Slot kSlots[] = {
    {info::kArea1, &RoundedLengths::area1},
    {info::kArea2, &RoundedLengths::area2},
    {info::kArea3, &RoundedLengths::area3},
    {info::kArea4, &RoundedLengths::area4},
};

// Regions one after another from the end of the reserved region.
void FullLayout(Block& b, const RoundedLengths& rounded) {
    std::uint32_t address = Field(b, info::kReservedStart) + Field(b, info::kReservedLength);
    for (const Slot& slot : kSlots) {
        SetField(b, slot.at, address);
        SetField(b, slot.at + info::kLength, rounded.*slot.length);
        address += rounded.*slot.length;
    }
    SetField(b, info::kEnd, address);
}

// Lays out afresh from the reserved region; false when the end passes the capacity. The end is
// also judged in 64 bits, so lengths that wrap the block's 32-bit fields cannot pass.
bool FreshLayout(Block& b, const RoundedLengths& rounded, std::uint32_t reservedSize) {
    SetField(b, info::kReservedStart, kReservedStart);
    SetField(b, info::kReservedLength, reservedSize);
    FullLayout(b, rounded);
    const std::uint64_t end = std::uint64_t{kReservedStart} + reservedSize + rounded.area1 +
                              rounded.area2 + rounded.area3 + rounded.area4;
    return end <= Field(b, info::kCapacity) && Field(b, info::kEnd) <= Field(b, info::kCapacity);
}

RegionAddresses FixedAddresses() {
    return {kFixedArea1, kFixedArea2, kFixedArea3Address, kNoPlace};
}

RegionAddresses InfoAddresses(const Block& b) {
    return {Field(b, info::kArea1), Field(b, info::kArea2), Field(b, info::kArea3),
            Field(b, info::kArea4)};
}

void ClearInfoBody(Block& b) {
    std::fill(b.begin() + info::kSumFrom, b.begin() + info::kSumEnd, 0);
}

bool DataAreaMissing(const UpdateTrailer& trailer) {
    return trailer.area1.length == 0 || trailer.area2.length == 0 || trailer.area3.length == 0;
}

// Firmware before 1008 may leave a write unanswered, so there a write whose data all went out
// counts as done when its reply is missing or unreadable. A reply frame that carries a status is
// no missing reply: the device checked the data and did not take them, on every firmware.
bool WriteDone(const FlashContext& context, std::int32_t result, std::uint32_t expected) {
    if (result == static_cast<std::int32_t>(expected)) return true;
    return context.device.firmwareVersion < kFirmwareStrictWrites && result == kNoValidReply &&
           context.hid.LastFault().kind != LinkFaultKind::Refused;
}

// Counts a write's reports into the update's progress, in the phases that progress counts; it
// runs on the thread that writes, so the count is always the writer's own.
class PhaseMeter final : public WriteMeter {
  public:
    explicit PhaseMeter(FlashContext& context) : context(context) { context.hid.meter = this; }
    ~PhaseMeter() { context.hid.meter = nullptr; }
    PhaseMeter(const PhaseMeter&) = delete;
    PhaseMeter& operator=(const PhaseMeter&) = delete;

    void Written(std::uint32_t bytes) override {
        if (IsCountedPhase(context.writePhase)) {
            context.bytesDone.fetch_add(bytes, std::memory_order_relaxed);
        }
    }

  private:
    FlashContext& context;
};

// One write command with its data, on the device the update started on.
std::int32_t WriteOnce(FlashContext& context, std::uint32_t block, std::uint32_t blocks,
                       std::uint32_t dataLength, std::uint8_t selector, std::uint32_t sum,
                       const std::uint8_t* data) {
    if (!SameDevice(context) || !BeginWriting(context)) return kFrameNotSent;
    const PhaseMeter meter(context);
    return context.hid.WriteFrameAndBlocks(block, blocks, dataLength, selector, sum, data);
}

// A write of one whole parameter block, judged by the firmware rule.
bool WriteParamBlock(FlashContext& context, std::uint32_t block, const Block& data) {
    const std::int32_t result = WriteOnce(context, block, 1, 0, kSelectorParam,
                                          ByteSum(data.data(), data.size()), data.data());
    return WriteDone(context, result, kBlockSize);
}

bool WriteInfoBlock(FlashContext& context) {
    Block& b = context.device.infoBlock;
    SetField(b, info::kChecksum, ByteSum(&b[info::kSumFrom], info::kSumLength));
    return WriteParamBlock(context, kInfoBlockNumber, b);
}

bool EraseInfoSector(FlashContext& context) {
    if (!SameDevice(context) || !BeginWriting(context) ||
        !context.hid.SendCommand(CMD_ERASE, kInfoSector, 1, 0, kSelectorParam, 0)) {
        return false;
    }
    return context.hid.ReceiveReply(nullptr);
}

// Sends one padded buffer with the attempt rule of its firmware; retries set the progress back.
bool SendWithAttempts(FlashContext& context, std::uint32_t address,
                      std::span<const std::uint8_t> data, std::uint32_t dataLength,
                      std::uint8_t selector, std::uint32_t sum, bool retry) {
    const auto padded = static_cast<std::uint32_t>(data.size());
    const bool strict = context.device.firmwareVersion >= kFirmwareStrictWrites;
    const int attempts = strict && retry ? kWriteAttempts : 1;
    const std::uint32_t doneBefore = context.bytesDone;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) context.bytesDone = doneBefore;
        const std::int32_t result = WriteOnce(context, address / kBlockSize, padded / kBlockSize,
                                              dataLength, selector, sum, data.data());
        if (WriteDone(context, result, padded)) return true;
        // A cancelled transfer (the window is closing), a device that has gone and an update
        // that may not write are not tried again.
        if (context.cancel.stop_requested() || !SameDevice(context) || !context.notBegun.empty()) {
            return false;
        }
    }
    return false;
}

int CommitBackToFixed(FlashContext& context, const RoundedLengths& rounded, RegionAddresses* out) {
    *out = FixedAddresses();
    if (rounded.area1 > kFixedArea1Room || rounded.area2 > kFixedArea2Room ||
        rounded.area3 > kFixedArea3Room) {
        return kLayoutTooLarge;
    }
    if (!WriteParamBlock(context, kBrandBlockFixed, context.device.brandBlock))
        return kLayoutWriteFailed;
    if (!EraseInfoSector(context)) return kLayoutWriteFailed;
    ClearInfoBody(context.device.infoBlock);
    return kLayoutReady;
}

// The info block keeps the capacity for every later update to judge against, so a value that
// stands for a lost reply must never get into it. Identification may have lost the reply; the
// device is asked once more.
bool CapacityReported(FlashContext& context) {
    if (!IsQueryFailure(static_cast<std::int32_t>(context.device.capacity))) return true;
    if (!SameDevice(context)) return false;
    const std::int32_t asked = context.hid.GetCapacity();
    if (IsQueryFailure(asked)) return false;
    context.device.capacity = static_cast<std::uint32_t>(asked);
    return true;
}

// The firmware version decides which write results count as done, so a value that stands for a
// lost reply would pick the rule by chance. Identification may have lost the reply; the device is
// asked once more.
bool FirmwareReported(FlashContext& context) {
    if (!IsQueryFailure(static_cast<std::int32_t>(context.device.firmwareVersion))) return true;
    if (!SameDevice(context)) return false;
    const std::int32_t asked = context.hid.GetVersion();
    if (IsQueryFailure(asked)) return false;
    context.device.firmwareVersion = static_cast<std::uint32_t>(asked);
    // A lost version counts as new firmware, so identification asked the memory size; older
    // firmware is not asked and has the fixed size.
    if (context.device.firmwareVersion < kFirmwareCapacity) {
        context.device.capacity = kDefaultCapacity;
    }
    return true;
}

int CommitNewInfoBlock(FlashContext& context, const UpdateTrailer& trailer,
                       const RoundedLengths& rounded, RegionAddresses* out) {
    Block& b = context.device.infoBlock;
    ClearInfoBody(b);
    SetField(b, info::kMagic, kInfoMagic);
    b[info::kCreated] = 1;
    SetField(b, info::kCapacity, context.device.capacity);
    if (!FreshLayout(b, rounded, trailer.reservedSize)) return kLayoutTooLarge;
    *out = InfoAddresses(b);
    if (!WriteParamBlock(context, kBrandBlockWithInfo, context.device.brandBlock))
        return kLayoutWriteFailed;
    if (!WriteInfoBlock(context)) return kLayoutWriteFailed;
    return kLayoutReady;
}

// The whole size is judged before the fit, which may redo the layout from the reserved region
// once the outgrown layout's question was answered Yes.
LayoutPlan PlanKeptInfoBlock(const FlashContext& context, const UpdateTrailer& trailer,
                             const RoundedLengths& rounded) {
    const std::uint64_t needed = std::uint64_t{rounded.area1} + rounded.area2 + rounded.area3 +
                                 rounded.area4 + trailer.reservedSize + kReservedStart;
    if (needed > context.device.capacity) return {kLayoutTooLarge, LayoutKind::KeptInfoBlock};
    Block fitted = context.device.infoBlock;
    const bool outgrown = FitLayout(fitted, rounded, trailer.reservedSize) < 0;
    return {kLayoutReady, LayoutKind::KeptInfoBlock,
            outgrown ? texts::kDataLossQuestionMay : nullptr};
}

int CommitKeptInfoBlock(FlashContext& context, const UpdateTrailer& trailer,
                        const RoundedLengths& rounded, RegionAddresses* out) {
    Block& b = context.device.infoBlock;
    if (FitLayout(b, rounded, trailer.reservedSize) < 0 &&
        !FreshLayout(b, rounded, trailer.reservedSize)) {
        return kLayoutTooLarge;
    }
    if (!WriteInfoBlock(context)) return kLayoutWriteFailed;
    *out = InfoAddresses(b);
    return kLayoutReady;
}

}  // namespace

bool IsCountedPhase(std::uint8_t phase) {
    switch (phase) {
        case kPhaseModelImage:
        case kPhaseArea1:
        case kPhaseArea2:
        case kPhaseArea3:
        case kPhaseArea0:
        case kPhaseArea4:
            return true;
        default:
            return false;
    }
}

bool SameDevice(const FlashContext& context) {
    return context.hid.connected && context.hid.Session() == context.session;
}

bool BeginWriting(FlashContext& context) {
    if (context.writingBegun) return true;
    if (!context.notBegun.empty()) return false;
    if (context.beginWriting) context.notBegun = context.beginWriting();
    context.writingBegun = context.notBegun.empty();
    return context.writingBegun;
}

std::uint32_t RoundUpToSector(std::uint32_t length) {
    const std::uint64_t rounded =
        (std::uint64_t{length} + kSectorSize - 1) / kSectorSize * kSectorSize;
    // A length that no memory can hold stays too large instead of wrapping to nothing.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(rounded, 0xFFFFFFFFu));
}

RoundedLengths RoundedRegionLengths(const UpdateTrailer& trailer) {
    return {RoundUpToSector(trailer.area1.length), RoundUpToSector(trailer.area2.length),
            RoundUpToSector(trailer.area3.length), RoundUpToSector(trailer.area4.length)};
}

int FitLayout(Block& b, const RoundedLengths& rounded, std::uint32_t reservedSize) {
    const bool fileHoldsAll =
        std::all_of(std::begin(kSlots), std::end(kSlots), [&](const Slot& slot) {
            return Field(b, slot.at + info::kLength) == 0 || rounded.*slot.length != 0;
        });
    if (fileHoldsAll) return FreshLayout(b, rounded, reservedSize) ? kFitFresh : kFitBeyondCapacity;

    for (const Slot& slot : kSlots) {
        const std::uint32_t held = Field(b, slot.at + info::kLength), wanted = rounded.*slot.length;
        if (held == 0 || wanted == 0) continue;
        const std::uint32_t address = Field(b, slot.at);
        if (std::uint64_t{address} + held == Field(b, info::kEnd)) {
            SetField(b, slot.at + info::kLength, wanted);
            const std::uint64_t end = std::uint64_t{address} + wanted;
            if (end > Field(b, info::kCapacity)) return kFitBeyondCapacity;
            SetField(b, info::kEnd, static_cast<std::uint32_t>(end));
        } else if (wanted > held) {
            return kFitOutgrown;
        }
    }
    for (const Slot& slot : kSlots) {
        const std::uint32_t wanted = rounded.*slot.length;
        if (wanted == 0 || Field(b, slot.at + info::kLength) != 0) continue;
        const std::uint32_t end = Field(b, info::kEnd);
        SetField(b, slot.at, end);
        SetField(b, slot.at + info::kLength, wanted);
        const std::uint64_t newEnd = std::uint64_t{end} + wanted;
        if (newEnd > Field(b, info::kCapacity)) return kFitBeyondCapacity;
        SetField(b, info::kEnd, static_cast<std::uint32_t>(newEnd));
    }
    return kFitKept;
}

LayoutPlan PlanLayout(FlashContext& context, const UpdateTrailer& trailer) {
    if (!FirmwareReported(context)) return {kLayoutFirmwareUnknown};
    const RoundedLengths rounded = RoundedRegionLengths(trailer);
    const bool infoValid = context.device.infoValid != 0;
    const bool useInfoLayout =
        trailer.modelTableFormat != kModelTableNone ? trailer.modelTableFormat > 0 : infoValid;
    const char* dataLoss = DataAreaMissing(trailer) ? texts::kDataLossQuestionCan : nullptr;
    if (infoValid && !useInfoLayout) return {kLayoutReady, LayoutKind::BackToFixed, dataLoss};
    if (!infoValid && useInfoLayout) {
        if (!CapacityReported(context)) {
            return {kLayoutCapacityUnknown, LayoutKind::NewInfoBlock};
        }
        return {kLayoutReady, LayoutKind::NewInfoBlock, dataLoss};
    }
    if (!infoValid) return {kLayoutReady, LayoutKind::Fixed};
    return PlanKeptInfoBlock(context, trailer, rounded);
}

int CommitLayout(FlashContext& context, const UpdateTrailer& trailer, const LayoutPlan& plan,
                 RegionAddresses* out) {
    if (plan.failure != kLayoutReady) return plan.failure;
    const RoundedLengths rounded = RoundedRegionLengths(trailer);
    switch (plan.kind) {
        case LayoutKind::BackToFixed:
            return CommitBackToFixed(context, rounded, out);
        case LayoutKind::NewInfoBlock:
            return CommitNewInfoBlock(context, trailer, rounded, out);
        case LayoutKind::KeptInfoBlock:
            return CommitKeptInfoBlock(context, trailer, rounded, out);
        case LayoutKind::Fixed:
            break;
    }
    *out = FixedAddresses();
    ClearInfoBody(context.device.infoBlock);
    return kLayoutReady;
}

bool WriteArea(FlashContext& context, UpdateFileReader& file, std::uint32_t fileOffset,
               std::uint32_t length, std::uint32_t address, bool scramble, std::uint8_t selector,
               bool retry) {
    if (!context.hid.connected) return false;
    // Regions run to megabytes, all of which the file overwrites: no zero fill before the read.
    const std::size_t padded = PaddedLength(length);
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(padded);
    const std::span<std::uint8_t> data(buffer.get(), padded);
    if (!file.ReadAt(fileOffset, data.first(length))) return false;
    std::fill(data.begin() + length, data.end(), kPadByte);
    const std::uint32_t sum = scramble ? ScrambledSum(data.data(), data.size(), length)
                                       : ByteSum(data.data(), data.size());
    return SendWithAttempts(context, address, data, scramble ? length : 0, selector, sum, retry);
}

Block BuildModelHeader(const std::vector<std::uint8_t>& image) {
    Block header;
    header.fill(0xFF);
    PutU32LE(&header[0], kModelHeaderTag);
    PutU32LE(&header[4], static_cast<std::uint32_t>(image.size()));
    PutU32LE(&header[8], ScrambledSum(image.data(), image.size(), image.size()));
    return header;
}

bool WriteModelImage(FlashContext& context, UpdateFileReader& file, const UpdateTrailer& trailer) {
    std::vector<std::uint8_t> image;
    if (!file.ReadRange(trailer.modelImage.offset, trailer.modelImage.length, image)) return false;
    const Block header = BuildModelHeader(image);
    context.writePhase = kPhaseModelHeader;
    const std::vector<std::uint8_t> headerData(header.begin(), header.end());
    if (!SendWithAttempts(context, kModelHeaderBlock * kBlockSize, headerData, 0, kSelectorData,
                          ByteSum(header.data(), header.size()), true)) {
        return false;
    }
    const auto length = static_cast<std::uint32_t>(image.size());
    PadTo256(image);
    context.writePhase = kPhaseModelImage;
    return SendWithAttempts(context, kModelImageBlock * kBlockSize, image, length, kSelectorData,
                            ScrambledSum(image.data(), image.size(), length), true);
}

}  // namespace veltro
