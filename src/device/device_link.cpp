/*
 * Carries out the device's commands over the HID transport. Each operation sends one command frame
 * with SendCommand, moves any block data in 65-byte reports through the shared report buffer, and
 * ends by reading the reply with ReceiveReply. Failures come back as kFrameNotSent or
 * kNoValidReply, or, for a block transfer cut short, as the byte count reached, with the cause and
 * progress kept in the fault that LastFault returns. The connected flag guards opening and
 * closing, and each successful open increments the session counter.
 */
#include "device/device_link.h"

#include <algorithm>
#include <cstring>

namespace veltro {

// The wait bound in milliseconds goes to the transport; ReadBlock passes it back as the time-out
// of each report read.
DeviceLink::DeviceLink(HidBackend& backend, int waitMs) : io(backend, waitMs) {}

DeviceLink::~DeviceLink() {
    Close();
}

// Returns false without touching the transport while a device is open, so a second call cannot
// replace a live connection; the session count rises only when an open succeeds.
bool DeviceLink::FindAndOpen() {
    if (connected) return false;
    connected = io.FindAndOpen() ? 1 : 0;
    if (connected) ++sessions;
    return connected != 0;
}

bool DeviceLink::OpenArrived(const std::string& path) {
    if (connected) return false;
    connected = io.OpenListed(path) ? 1 : 0;
    if (connected) ++sessions;
    return connected != 0;
}

// Only an open link is closed, so the destructor's call after an explicit Close does nothing.
void DeviceLink::Close() {
    if (!connected) return;
    io.Close();
    connected = 0;
}

// Sends the command with the two guard parameters and no data, and returns the reply's param2 (its
// result) reinterpreted as signed.
std::int32_t DeviceLink::SimpleQuery(std::uint8_t code) {
    if (!SendCommand(code, settings::kGuard1, settings::kGuard2, 0, 0, 0)) return kFrameNotSent;
    CommandFrame reply;
    if (!ReceiveReply(&reply)) return kNoValidReply;
    return static_cast<std::int32_t>(reply.param2);
}

std::int32_t DeviceLink::GetVersion() {
    return SimpleQuery(CMD_GET_VERSION);
}

std::int32_t DeviceLink::GetCapacity() {
    return SimpleQuery(CMD_GET_CAPACITY);
}

// Returns 1 on a valid reply; the reply's content is not kept.
std::int32_t DeviceLink::Finish() {
    if (!SendCommand(CMD_FINISH, settings::kGuard1, settings::kGuard2, 0, 0, 0)) {
        return kFrameNotSent;
    }
    return ReceiveReply(nullptr) ? 1 : kNoValidReply;
}

// Records the kind of failure and how many bytes had moved, then passes result through so that
// each failure path returns in one statement.
std::int32_t DeviceLink::TransferFailed(LinkFaultKind kind, std::uint64_t bytesDone,
                                        std::int32_t result) {
    fault.kind = kind;
    fault.bytesDone = bytesDone;
    return result;
}

// Asks for one block and gathers kBlockSize bytes from input reports. Byte 0 of each report is the
// report ID, so a transfer of t bytes carries t - 1 data bytes; four full 65-byte reports give 4 x
// 64 = 256. Returns the bytes received after a valid reply, 0 on cancellation, or the bytes
// received so far when the transfer falls short.
std::int32_t DeviceLink::ReadBlock(std::uint8_t selector, std::uint32_t block,
                                   std::uint8_t* destination) {
    if (!SendCommand(CMD_READ, block, 1, 0, selector, 0)) return kFrameNotSent;
    // The handle is taken once and used for every report of the block.
    const auto held = io.Hold();
    std::uint32_t received = 0;
    while (received < kBlockSize) {
        std::uint32_t transferred = 0;
        const bool read = io.ReadOn(held.get(), report.data(), &transferred, io.WaitMs(), cancel);
        // A transfer of 0 bytes gives n 0 instead of wrapping below zero.
        const std::uint32_t n = transferred > 0 ? transferred - 1 : 0;
        // A cancelled read counts as a cancellation with result 0, not as a short transfer.
        if (!read && io.LastIoError().kind == HidIoErrorKind::Cancelled) {
            return TransferFailed(LinkFaultKind::Cancelled, received, 0);
        }
        // A report without payload would never advance the transfer; a device that sends
        // such reports is treated as one that failed to deliver.
        if (!read || n == 0) {
            if (!read) fault.io = io.LastIoError();
            return TransferFailed(LinkFaultKind::ShortTransfer, received,
                                  static_cast<std::int32_t>(received));
        }
        // The copy is clipped at the block's end, so a report carrying more than the block still
        // needs writes nothing past kBlockSize.
        std::memcpy(destination + received, report.data() + 1, std::min(n, kBlockSize - received));
        received += n;
        // Cancellation is checked after each report, so a transfer stops at the next report
        // boundary.
        if (cancel.stop_requested()) return TransferFailed(LinkFaultKind::Cancelled, received, 0);
    }
    return ReceiveReply(nullptr) ? static_cast<std::int32_t>(received) : kNoValidReply;
}

// Sends count blocks as data reports after a CMD_WRITE frame has gone out, and returns the bytes
// sent once a valid reply arrives. The total is computed in 64 bits; count 2 gives 512 bytes,
// which is 8 full payloads.
std::int32_t DeviceLink::WriteBlocks(std::uint32_t count, const std::uint8_t* source) {
    const std::uint64_t total = std::uint64_t{count} * kBlockSize;
    const auto held = io.Hold();
    // The fill and report ID are set once here; LoadDataReport relies on them staying in place
    // between reports.
    report.fill(kReportFill);
    report[0] = 0x00;
    std::uint64_t sent = 0;
    while (sent < total) {
        // Payloads start at sent, so when the device took only part of a report, the next report
        // resends from where it stopped.
        LoadDataReport(source + sent, total - sent);
        std::uint32_t transferred = 0;
        const bool written = io.WriteOn(held.get(), report.data(), &transferred);
        const std::uint32_t n = transferred > 0 ? transferred - 1 : 0;
        // Same guard as in ReadBlock: no progress means the write failed.
        if (!written || n == 0) {
            if (!written) fault.io = io.LastIoError();
            return TransferFailed(LinkFaultKind::ShortTransfer, sent,
                                  static_cast<std::int32_t>(sent));
        }
        // The meter counts the data bytes the transport reports as written, not the payload size
        // offered.
        if (meter) meter->Written(n);
        sent += n;
        if (cancel.stop_requested()) return TransferFailed(LinkFaultKind::Cancelled, sent, 0);
    }
    return ReceiveReply(nullptr) ? static_cast<std::int32_t>(sent) : kNoValidReply;
}

// The report ID stays 0 from the start of the transfer, and a whole payload overwrites all the
// rest, so only a short last payload needs the fill behind it. A device that took part of a
// report shifts the rest, so the last payload may be short; it is never read past the source.
void DeviceLink::LoadDataReport(const std::uint8_t* data, std::uint64_t left) {
    if (left >= kReportPayload) {
        std::memcpy(report.data() + 1, data, kReportPayload);
        return;
    }
    const auto n = static_cast<std::size_t>(left);
    std::memcpy(report.data() + 1, data, n);
    // With 20 bytes left, indices 1 to 20 get data and indices 21 to 64 get 0xCC again.
    std::fill(report.begin() + 1 + n, report.end(), kReportFill);
}

std::int32_t DeviceLink::WriteFrameAndBlocks(std::uint32_t block, std::uint32_t count,
                                             std::uint32_t dataLength, std::uint8_t selector,
                                             std::uint32_t dataSum, const std::uint8_t* source) {
    if (!SendCommand(CMD_WRITE, block, count, dataLength, selector, dataSum)) return kFrameNotSent;
    return WriteBlocks(count, source);
}

bool DeviceLink::Detach() {
    // The frame boundary is judged from the fault the previous command left, before the detach
    // frame goes out.
    const bool atFrameBoundary = !fault.LeavesLinkMidTransfer();
    if (!SendCommand(CMD_DETACH, 0, 0, 0, 0, 0)) return false;
    // The reply's outcome is ignored: the return value only tells that the frame went out.
    if (atFrameBoundary) ReceiveReply(nullptr);
    return true;
}

}  // namespace veltro
