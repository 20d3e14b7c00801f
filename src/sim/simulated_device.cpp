/*
 * Models the device firmware behind a report-based link. HostWrite takes one report at a time and
 * either parses it as a command frame for HandleFrame or, during a write phase, feeds it to
 * TakeWriteData. Every answer, data or reply, is queued in the outbox with the time it becomes
 * readable, and HostRead waits on a condition variable until the front report is due. One mutex
 * guards all state, and PaceLink releases it while sleeping, so callers recheck plugged and the
 * generation afterwards. Unplugging bumps the generation, which makes handles opened before it
 * fail.
 */
#include "sim/simulated_device.h"

#include <algorithm>
#include <thread>

#include "build_settings.h"
#include "device/device_link.h"
#include "sim/factory_state.h"
#include "update/region_checksum.h"

namespace veltro::sim {

// ResetToFactory sizes both memories from config.capacity, so each holds exactly capacity bytes
// from the start.
SimulatedDevice::SimulatedDevice(const SimConfig& config) : config(config) {
    ResetToFactory();
}

void SimulatedDevice::ResetToFactory() {
    std::lock_guard lock(mutex);
    // Erased flash is all 0xFF. Changing counts this as a change, so a fresh device never matches
    // a saved count of ~0.
    Changing(kSelectorParam).assign(config.capacity, 0xFF);
    Changing(kSelectorData).assign(config.capacity, 0xFF);
    ApplyFactoryContent(paramMemory, dataMemory);
}

// Any selector other than kSelectorParam maps to the data memory; the command handlers check
// selector <= kSelectorData before getting here.
std::vector<std::uint8_t>& SimulatedDevice::MemoryRef(std::uint8_t selector) {
    return selector == kSelectorParam ? paramMemory : dataMemory;
}

std::vector<std::uint8_t>& SimulatedDevice::Changing(std::uint8_t selector) {
    // Counted before the caller writes, so the count also grows when the written bytes equal the
    // old ones.
    ++changes[selector == kSelectorParam ? 0 : 1];
    return MemoryRef(selector);
}

std::uint64_t SimulatedDevice::Changes(std::uint8_t selector) const {
    std::lock_guard lock(mutex);
    return changes[selector == kSelectorParam ? 0 : 1];
}

bool SimulatedDevice::InRange(std::uint64_t address, std::uint64_t length) const {
    // Written as a subtraction so that address + length cannot overflow. Example with capacity
    // 0x800000: address 0x7FFF00 with length 0x100 passes and length 0x101 fails; address ==
    // capacity passes only with length 0.
    return address <= config.capacity && length <= config.capacity - address;
}

void SimulatedDevice::OpenSession() {
    std::lock_guard lock(mutex);
    detached = false;
    // With the transfer kept, a half-done write phase and reports queued in the last session
    // survive; detached is cleared either way.
    if (config.keepsTransferAcrossOpens) return;
    outbox.clear();
    hasWritePhase = false;
    write = {};
}

void SimulatedDevice::Plug() {
    std::lock_guard lock(mutex);
    plugged = true;
    // The unplugAfterReports fault counts from each plug.
    reports = 0;
}

void SimulatedDevice::Unplug() {
    {
        std::lock_guard lock(mutex);
        plugged = false;
        // Handles hold the generation they were opened in; bumping it makes their HostWrite and
        // HostRead fail even after a later Plug.
        ++generation;
        outbox.clear();
        hasWritePhase = false;
    }
    // Notified after the lock is released, so readers waiting in HostRead wake, find the device
    // gone and return false.
    readable.notify_all();
}

bool SimulatedDevice::IsPlugged() const {
    std::lock_guard lock(mutex);
    return plugged;
}

std::uint64_t SimulatedDevice::Generation() const {
    std::lock_guard lock(mutex);
    return generation;
}

SimConfig SimulatedDevice::Config() const {
    std::lock_guard lock(mutex);
    return config;
}

void SimulatedDevice::SetFaults(const SimFaults& faults) {
    std::lock_guard lock(mutex);
    config.faults = faults;
    // Every fault count restarts from this call: with noReplyToCommand 2, the second command frame
    // handled after SetFaults gets no reply.
    commands = writes = reports = 0;
}

void SimulatedDevice::SetTiming(const SimTiming& timing) {
    std::lock_guard lock(mutex);
    config.timing = timing;
}

std::vector<std::uint8_t> SimulatedDevice::Memory(std::uint8_t selector) const {
    std::lock_guard lock(mutex);
    return selector == kSelectorParam ? paramMemory : dataMemory;
}

void SimulatedDevice::SetMemory(std::uint8_t selector, std::vector<std::uint8_t> bytes) {
    std::lock_guard lock(mutex);
    // Short data is padded with erased 0xFF bytes and long data is cut to capacity, so a memory
    // always keeps capacity bytes.
    bytes.resize(config.capacity, 0xFF);
    Changing(selector) = std::move(bytes);
}

void SimulatedDevice::Poke(std::uint8_t selector, std::uint32_t address,
                           const std::vector<std::uint8_t>& bytes) {
    std::lock_guard lock(mutex);
    // An out-of-range poke changes nothing, not even its in-range part.
    if (!InRange(address, bytes.size())) return;
    std::copy(bytes.begin(), bytes.end(), Changing(selector).begin() + address);
}

std::uint32_t SimulatedDevice::CommandsSeen() const {
    std::lock_guard lock(mutex);
    return commands;
}

std::uint32_t SimulatedDevice::ReportsSeen() const {
    std::lock_guard lock(mutex);
    return reports;
}

// Counts one report on the link; false once the unplug fault has pulled the device.
bool SimulatedDevice::CountReport() {
    const std::uint32_t limit = config.faults.unplugAfterReports;
    // Called with the mutex held, so it repeats Unplug's steps inline instead of calling Unplug,
    // which would lock the mutex again. Example with limit 3: reports 1 to 3 pass, and the fourth
    // finds reports == 3 and pulls the device.
    if (limit != 0 && reports >= limit) {
        plugged = false;
        ++generation;
        outbox.clear();
        hasWritePhase = false;
        readable.notify_all();
        return false;
    }
    ++reports;
    return true;
}

// The link moves one report per reportDelayUs, to a schedule that starts with each command
// frame: data report k of the transfer is due k report times later, so a host that falls behind
// catches up instead of stretching the transfer. Time the link stood idle before a frame (the
// device busy erasing, the host between commands) earns no credit.
void SimulatedDevice::PaceLink(std::unique_lock<std::mutex>& lock, bool startsTransfer) {
    // linkFree is the time at which the link can carry its next report.
    const auto delay = std::chrono::microseconds(config.timing.reportDelayUs);
    if (delay.count() == 0) return;
    const auto now = Clock::now();
    // Only a command frame moves the schedule, and only forward. Example with 1000 us: a frame at
    // t=0 sets linkFree to 1 ms, and the next two reads are due at 2 ms and 3 ms. A host first
    // reading at 10 ms finds those times passed and does not sleep.
    if (startsTransfer && now > linkFree) linkFree = now;
    linkFree += delay;
    const auto until = linkFree;
    // The mutex is released for the sleep so plug, unplug and the other direction can proceed,
    // which means state may have changed on return.
    lock.unlock();
    std::this_thread::sleep_until(until);
    lock.lock();
}

bool SimulatedDevice::HostWrite(const std::uint8_t* report, std::size_t length,
                                std::uint32_t* transferred, std::uint64_t sessionGeneration) {
    std::unique_lock lock(mutex);
    if (!plugged || sessionGeneration != generation) return false;
    // Any report outside a write phase is a command frame and starts a new schedule; write data
    // continues the current one.
    PaceLink(lock, !hasWritePhase);
    // Rechecked because PaceLink released the lock, and the device may have been pulled meanwhile.
    if (!plugged || sessionGeneration != generation || !CountReport()) return false;
    // The host sees every report as fully sent, even one the device ignores below.
    if (transferred) *transferred = static_cast<std::uint32_t>(length);
    if (length < 1 + kFrameSize) return true;  // too short to mean anything
    // A shorter report reads as if zero-filled, never past what the host gave.
    Report whole{};
    // Byte 0 is the report ID, and the frame starts at byte 1.
    std::copy_n(report, std::min(length, whole.size()), whole.begin());
    // Write data goes to the open write phase before stalled or detached are considered, so a
    // phase begun earlier still completes.
    if (hasWritePhase) {
        TakeWriteData(whole.data() + 1);
        return true;
    }
    if (config.faults.stalled || detached) return true;
    // commands counts only the frames the device acts on; the noReply and corruptReply faults
    // compare against it.
    ++commands;
    HandleFrame(CommandFrame::Parse(whole.data() + 1));
    return true;
}

bool SimulatedDevice::HostRead(std::uint8_t* report, std::size_t capacity,
                               std::uint32_t* transferred, int timeoutMs,
                               std::uint64_t sessionGeneration, const CancelToken& cancel) {
    if (transferred) *transferred = 0;
    std::unique_lock lock(mutex);
    // The deadline is taken after the mutex was acquired, so time spent waiting for it does not
    // count toward the timeout.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!plugged || sessionGeneration != generation || cancel.stop_requested()) return false;
        const auto now = Clock::now();
        // A queued report that is not yet due, such as a busy reply, stays unreadable until its
        // readyAt.
        if (!outbox.empty() && outbox.front().readyAt <= now) break;
        if (now >= deadline) return false;
        // Sleeps until the timeout or the front report's readyAt, whichever comes first.
        auto wakeAt = deadline;
        if (!outbox.empty()) wakeAt = std::min(wakeAt, outbox.front().readyAt);
        // Woken early by a pull, by a report due before wakeAt, or by the cancellation.
        readable.wait_until(lock, cancel, wakeAt, [&] {
            return !plugged || sessionGeneration != generation ||
                   (!outbox.empty() && outbox.front().readyAt < wakeAt);
        });
    }
    const Report bytes = outbox.front().bytes;
    outbox.pop_front();
    // Each read report also takes a report time on the link, continuing the schedule set by the
    // last command frame.
    PaceLink(lock, false);
    if (!plugged || sessionGeneration != generation || !CountReport()) return false;
    // A buffer smaller than a report gets the first capacity bytes, and the rest of the report is
    // dropped.
    const std::size_t n = std::min(capacity, bytes.size());
    std::copy_n(bytes.begin(), n, report);
    if (transferred) *transferred = static_cast<std::uint32_t>(n);
    return true;
}

void SimulatedDevice::HandleFrame(const CommandFrame& frame) {
    // A malformed frame still gets a reply, so the host receives one reply per frame.
    if (!frame.IsWellFormed()) return QueueReply(frame, kStatusBadFrame, 0);
    const bool guarded = frame.param1 == settings::kGuard1 && frame.param2 == settings::kGuard2;
    switch (frame.code) {
        case CMD_GET_VERSION:
            // An unguarded query is still answered, with kStatusBadGuard and result 0.
            return QueueReply(frame, guarded ? kStatusOk : kStatusBadGuard,
                              guarded ? config.firmwareVersion : 0);
        case CMD_GET_CAPACITY:
            // Older firmware does not know the command.
            if (config.firmwareVersion < kFirmwareCapacity) {
                return QueueReply(frame, kStatusBadFrame, 0);
            }
            return QueueReply(frame, guarded ? kStatusOk : kStatusBadGuard,
                              guarded ? config.capacity : 0);
        case CMD_FINISH:
            return QueueReply(frame, guarded ? kStatusOk : kStatusBadGuard, 0);
        case CMD_READ:
            return HandleRead(frame);
        case CMD_WRITE:
            ++writes;
            // Later reports go to TakeWriteData until param2 blocks have arrived.
            hasWritePhase = true;
            write = {};
            write.frame = frame;
            write.number = writes;
            write.expected = std::uint64_t{frame.param2} * kBlockSize;
            // An out-of-range write still takes its data in without storing it, so the host's data
            // reports are consumed and the reply comes where the host expects it.
            write.inRange = frame.selector <= kSelectorData &&
                            InRange(std::uint64_t{frame.param1} * kBlockSize, write.expected);
            if (write.inRange) write.data.reserve(write.expected);
            // With zero blocks no data reports follow, so the write finishes and its reply is
            // queued at once.
            if (write.expected == 0) FinishWrite();
            return;
        case CMD_ERASE:
            return HandleErase(frame);
        case CMD_DETACH:
            // The reply is queued before detached is set; from then on HostWrite ignores command
            // frames until OpenSession clears the flag.
            QueueReply(frame, kStatusOk, 0);
            detached = true;
            return;
        default:
            return QueueReply(frame, kStatusBadFrame, 0);
    }
}

void SimulatedDevice::HandleRead(const CommandFrame& frame) {
    const std::uint64_t address = std::uint64_t{frame.param1} * kBlockSize;
    const bool ok = frame.selector <= kSelectorData && InRange(address, kBlockSize);
    // An unreadable block still gets its four data reports, so host and device stay in step.
    std::array<std::uint8_t, kBlockSize> block{};
    if (ok) std::copy_n(MemoryRef(frame.selector).begin() + address, kBlockSize, block.begin());
    // Queues kBlockSize / kReportPayload data reports in order, with the reply behind them.
    for (std::uint32_t i = 0; i < kBlockSize; i += kReportPayload) QueueData(block.data() + i);
    QueueReply(frame, ok ? kStatusOk : kStatusOutOfRange, 0);
}

void SimulatedDevice::TakeWriteData(const std::uint8_t* payload) {
    const std::uint64_t n =
        std::min<std::uint64_t>(kReportPayload, write.expected - write.received);
    if (write.inRange) write.data.insert(write.data.end(), payload, payload + n);
    write.received += n;
    if (write.received >= write.expected) FinishWrite();
}

std::uint32_t SimulatedDevice::CheckWrite() const {
    // The injected failure, matched on the write's 1-based number, takes precedence over every
    // real check.
    if (config.faults.failWrite != 0 && write.number == config.faults.failWrite) {
        return kStatusInjectedFailure;
    }
    if (!write.inRange) return kStatusOutOfRange;
    const CommandFrame& f = write.frame;
    // A zero dataSum asks for no check.
    if (f.dataSum == 0) return kStatusOk;
    std::uint32_t sum = 0;
    if (f.dataLength != 0) {
        // A dataLength beyond the received data cannot be checked and fails as a bad sum.
        if (f.dataLength > write.data.size()) return kStatusBadSum;
        sum = ScrambledSum(write.data.data(), write.data.size(), f.dataLength);
    } else {
        sum = ByteSum(write.data.data(), write.data.size());
    }
    return sum == f.dataSum ? kStatusOk : kStatusBadSum;
}

void SimulatedDevice::FinishWrite() {
    // Cleared first, so the next report is read as a command frame whatever the outcome.
    hasWritePhase = false;
    const std::uint32_t status = CheckWrite();
    Clock::duration busy{};
    // Memory is programmed only on success; an empty write (zero blocks or out of range) never
    // touches it.
    if (status == kStatusOk && !write.data.empty()) {
        const std::uint64_t address = std::uint64_t{write.frame.param1} * kBlockSize;
        std::copy(write.data.begin(), write.data.end(),
                  Changing(write.frame.selector).begin() + address);
        // Example: programBlockDelayUs 100 and param2 16 delay the reply by 1.6 ms beyond the
        // previous queued report.
        busy = std::chrono::microseconds(std::uint64_t{config.timing.programBlockDelayUs} *
                                         write.frame.param2);
    }
    QueueReply(write.frame, status, 0, busy);
    // Reset so this write's data is freed and cannot mix with the next write.
    write = {};
}

void SimulatedDevice::HandleErase(const CommandFrame& frame) {
    const std::uint64_t address = std::uint64_t{frame.param1} * kSectorSize;
    const std::uint64_t length = std::uint64_t{frame.param2} * kSectorSize;
    // Erases are counted in sectors; with eraseSectorDelayUs 2000 and param2 8, the reply is due
    // 16 ms after the previous queued report.
    if (frame.selector > kSelectorData || !InRange(address, length)) {
        return QueueReply(frame, kStatusOutOfRange, 0);
    }
    auto& memory = Changing(frame.selector);
    std::fill_n(memory.begin() + address, length, 0xFF);
    QueueReply(
        frame, kStatusOk, 0,
        std::chrono::microseconds(std::uint64_t{config.timing.eraseSectorDelayUs} * frame.param2));
}

void SimulatedDevice::QueueData(const std::uint8_t* payload) {
    PendingReport pending{};
    // Byte 0, the report ID, stays 0.
    pending.bytes.fill(0);
    std::copy_n(payload, kReportPayload, pending.bytes.begin() + 1);
    // Due no earlier than the last queued report, so data never overtakes a busy reply still
    // waiting in the outbox.
    pending.readyAt = outbox.empty() ? Clock::now() : outbox.back().readyAt;
    outbox.push_back(pending);
    readable.notify_all();
}

void SimulatedDevice::QueueReply(const CommandFrame& request, std::uint32_t status,
                                 std::uint32_t result, Clock::duration busy) {
    // The faults are matched against commands, the number of the frame being answered. A write's
    // reply comes after its data reports, which do not raise commands.
    if (config.faults.noReplyToCommand != 0 && commands == config.faults.noReplyToCommand) return;
    CommandFrame reply = CommandFrame::Make(request.code, status, result, 0, 0, 0);
    if (config.faults.corruptReplyToCommand != 0 &&
        commands == config.faults.corruptReplyToCommand) {
        // XOR with a nonzero constant always changes the checksum, so the host receives a frame
        // that fails its check.
        reply.checksum ^= 0x5A;
    }
    PendingReport pending{};
    pending.bytes.fill(0);
    const FrameBytes frame = reply.Bytes();
    std::copy(frame.begin(), frame.end(), pending.bytes.begin() + 1);
    const auto start = outbox.empty() ? Clock::now() : outbox.back().readyAt;
    // busy models the device working before it answers, and any later reports queue behind this
    // one.
    pending.readyAt = start + busy;
    outbox.push_back(pending);
    readable.notify_all();
}

}  // namespace veltro::sim
