#include "device/command_frame.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "device/byte_order.h"
#include "device/byte_sum_builds.h"
#include "device/device_link.h"

namespace veltro {

namespace {
constexpr std::array<std::uint8_t, 4> kMagic{'H', 'I', 'D', 'C'};
}

namespace {

// Bytes are added two at a time into the four 16-bit lanes of a 64-bit word. A run of 128 words
// adds at most 128 x 2 x 255 = 65280 to a lane, so no lane carries into the next before the run
// is folded; the order of bytes within a word does not matter to their sum.
constexpr std::size_t kRunWords = 128;
constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FFull;

inline std::uint32_t SumRun(const std::uint8_t* p, std::size_t words) {
    std::uint64_t lanes = 0;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t w;
        std::memcpy(&w, p + 8 * i, sizeof w);
        lanes += (w & kEvenBytes) + ((w >> 8) & kEvenBytes);
    }
    lanes = (lanes & 0x0000FFFF0000FFFFull) + ((lanes >> 16) & 0x0000FFFF0000FFFFull);
    return static_cast<std::uint32_t>(lanes) + static_cast<std::uint32_t>(lanes >> 32);
}

std::uint32_t SumBytes(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    constexpr std::size_t kRunBytes = 8 * kRunWords;
    for (; length >= kRunBytes; length -= kRunBytes, data += kRunBytes) {
        sum += SumRun(data, kRunWords);
    }
    sum += SumRun(data, length / 8);
    for (std::size_t i = length / 8 * 8; i < length; ++i) sum += data[i];
    return sum;
}

}  // namespace

std::uint32_t ByteSumPortable(const std::uint8_t* data, std::size_t length) {
    return SumBytes(data, length);
}

#ifdef VELTRO_AVX2_DISPATCH
__attribute__((target("avx2"), flatten)) std::uint32_t ByteSumAvx2(const std::uint8_t* data,
                                                                   std::size_t length) {
    return SumBytes(data, length);
}
#endif

std::uint32_t ByteSum(const std::uint8_t* data, std::size_t length) {
#ifdef VELTRO_AVX2_DISPATCH
    if (CpuHasAvx2()) return ByteSumAvx2(data, length);
#endif
    return SumBytes(data, length);
}

CommandFrame CommandFrame::Make(std::uint8_t code, std::uint32_t param1, std::uint32_t param2,
                                std::uint32_t dataLength, std::uint8_t selector,
                                std::uint32_t dataSum) {
    CommandFrame f;
    f.code = code;
    f.length = kFrameLength;
    f.param1 = param1;
    f.param2 = param2;
    f.dataLength = dataLength;
    f.selector = selector;
    f.dataSum = dataSum;
    f.magic = kMagic;
    f.checksum = f.ComputeChecksum();
    return f;
}

CommandFrame CommandFrame::Parse(const std::uint8_t* b) {
    CommandFrame f;
    f.code = b[0];
    f.length = b[1];
    f.param1 = GetU32LE(b + 2);
    f.param2 = GetU32LE(b + 6);
    f.dataLength = GetU32LE(b + 10);
    f.selector = b[14];
    f.dataSum = GetU32LE(b + 15);
    std::copy_n(b + 19, 4, f.magic.begin());
    f.checksum = GetU32LE(b + 23);
    return f;
}

FrameBytes CommandFrame::Bytes() const {
    FrameBytes b{};
    b[0] = code;
    b[1] = length;
    PutU32LE(&b[2], param1);
    PutU32LE(&b[6], param2);
    PutU32LE(&b[10], dataLength);
    b[14] = selector;
    PutU32LE(&b[15], dataSum);
    std::copy(magic.begin(), magic.end(), b.begin() + 19);
    PutU32LE(&b[23], checksum);
    return b;
}

std::uint32_t CommandFrame::ComputeChecksum() const {
    const FrameBytes b = Bytes();
    return ByteSum(b.data(), kFrameLength);
}

bool CommandFrame::HasMagic() const {
    return magic == kMagic;
}

bool CommandFrame::IsWellFormed() const {
    return length == kFrameLength && HasMagic() && checksum == ComputeChecksum();
}

Report BuildCommandReport(const CommandFrame& frame) {
    Report report;
    report.fill(kReportFill);
    report[0] = 0x00;
    const FrameBytes bytes = frame.Bytes();
    std::copy(bytes.begin(), bytes.end(), report.begin() + 1);
    return report;
}

bool ValidateReply(const std::uint8_t* report, std::uint32_t transferred, bool readOk,
                   CommandFrame* out) {
    FrameBytes local{};
    if (out) *out = CommandFrame{};
    if (transferred > 1) {
        const std::size_t n = std::min<std::size_t>(transferred - 1, kFrameSize);
        std::memcpy(local.data(), report + 1, n);
    }
    if (!readOk) return false;
    const CommandFrame frame = CommandFrame::Parse(local.data());
    if (frame.length != kFrameLength) return false;
    if (!frame.HasMagic() || frame.checksum != ByteSum(local.data(), kFrameLength)) return false;
    if (out) *out = frame;
    return frame.param1 == 0;
}

namespace {

// More than a hidraw open queues (64 reports): the drain ends even on a device that streams.
constexpr int kMaxStaleReports = 128;

std::uint64_t ReplyAllowanceMs(std::uint8_t code, std::uint32_t count) {
    if (code == CMD_ERASE) return std::uint64_t{count} * settings::kEraseAllowanceMsPerSector;
    if (code == CMD_WRITE) return std::uint64_t{count} * settings::kProgramAllowanceMsPerBlock;
    return 0;
}

}  // namespace

void DeviceLink::DiscardStaleReports() {
    for (int i = 0; i < kMaxStaleReports; ++i) {
        if (!io.ReadReport(report.data(), nullptr, 0)) return;
    }
}

bool DeviceLink::SendCommand(std::uint8_t code, std::uint32_t param1, std::uint32_t param2,
                             std::uint32_t dataLength, std::uint8_t selector,
                             std::uint32_t dataSum) {
    DiscardStaleReports();
    report =
        BuildCommandReport(CommandFrame::Make(code, param1, param2, dataLength, selector, dataSum));
    fault = LinkFault{};
    fault.command = code;
    replyAllowanceMs = ReplyAllowanceMs(code, param2);
    if (io.WriteReport(report.data(), nullptr)) return true;
    fault.kind = LinkFaultKind::NotSent;
    fault.io = io.LastIoError();
    return false;
}

// One wait for the whole bound, which the operation's token ends at once. A read that brought
// nothing is no reply: the wait goes on for what is left of the bound.
bool DeviceLink::ReadReplyReport(std::uint32_t* transferred, HidIoError* error) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::milliseconds;
    const milliseconds bound = milliseconds(std::max(io.WaitMs(), 0)) +
                               milliseconds(static_cast<std::int64_t>(replyAllowanceMs));
    const Clock::time_point deadline = Clock::now() + bound;
    milliseconds left = bound;
    for (;;) {
        const auto now =
            static_cast<int>(std::min<std::int64_t>(left.count(), std::numeric_limits<int>::max()));
        if (!io.ReadReport(report.data(), transferred, now, cancel)) {
            *error = io.LastIoError();
            return false;
        }
        if (*transferred > 1) return true;
        left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            *error = {HidIoErrorKind::Timeout, {}};
            return false;
        }
    }
}

bool DeviceLink::ReceiveReply(CommandFrame* out) {
    std::uint32_t transferred = 0;
    HidIoError readError;
    const bool ok = ReadReplyReport(&transferred, &readError);
    CommandFrame reply;
    if (ValidateReply(report.data(), transferred, ok, &reply)) {
        if (out) *out = reply;
        return true;
    }
    if (out) *out = reply;
    // ValidateReply hands over only a frame whose length, magic and checksum hold: such a frame
    // that was rejected carries a status, and the device refused. Anything else is a reply that
    // never came or could not be read as a frame, which the writers judge differently.
    if (!ok) {
        const bool cancelled =
            readError.kind == HidIoErrorKind::Cancelled || cancel.stop_requested();
        fault.kind = cancelled ? LinkFaultKind::Cancelled : LinkFaultKind::NoReply;
        fault.io = readError;
    } else if (reply.IsWellFormed()) {
        fault.kind = LinkFaultKind::Refused;
        fault.status = reply.param1;
    } else {
        fault.kind = LinkFaultKind::BadReply;
    }
    return false;
}

}  // namespace veltro
