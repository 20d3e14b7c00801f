#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "device/cancellation.h"
#include "device/command_frame.h"

namespace veltro::sim {

// Delays of the timing model; 0 switches a delay off.
struct SimTiming {
    std::uint32_t reportDelayUs = 0;        // per report, either direction (1000 = full-speed USB)
    std::uint32_t eraseSectorDelayUs = 0;   // per erased 4096-byte sector
    std::uint32_t programBlockDelayUs = 0;  // per programmed 256-byte block
};

// Injected faults; each count is 1-based and 0 switches the fault off.
struct SimFaults {
    std::uint32_t unplugAfterReports = 0;     // pulled after this many reports in either direction
    std::uint32_t noReplyToCommand = 0;       // the Nth command frame gets no reply
    std::uint32_t corruptReplyToCommand = 0;  // the Nth command's reply has a bad checksum
    std::uint32_t failWrite = 0;              // the Nth CMD_WRITE is refused with status 5
    bool stalled = false;                     // the device takes reports but never answers
};

struct SimConfig {
    std::uint32_t firmwareVersion = 1011;
    std::uint32_t capacity = 0x800000;
    // A real device never sees the host open or close its node: a transfer that a killed program
    // left half done still waits for its data at the next open, and only pulling the device ends
    // it. Off, each open starts the protocol afresh, which most tests want.
    bool keepsTransferAcrossOpens = false;
    SimTiming timing;
    SimFaults faults;
};

// Reply statuses of the model; the host only distinguishes 0 from the rest.
enum SimStatus : std::uint32_t {
    kStatusOk = 0,
    kStatusBadFrame = 1,
    kStatusBadGuard = 2,
    kStatusBadSum = 3,
    kStatusOutOfRange = 4,
    kStatusInjectedFailure = 5,
};

// A model of the device firmware: two memories, the command set, the write check and the timing
// and fault models. Thread-safe: the host's I/O and plug/unplug may come from different threads.
class SimulatedDevice {
  public:
    explicit SimulatedDevice(const SimConfig& config);

    // Erased memories, then the state a new device leaves the factory with.
    void ResetToFactory();

    // Host side of the link, for a handle opened in plug generation sessionGeneration. Both
    // fail at once while the device is unplugged or after it was pulled under the handle; a read
    // also fails as soon as cancel is cancelled.
    bool HostWrite(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
                   std::uint64_t sessionGeneration);
    bool HostRead(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred,
                  int timeoutMs, std::uint64_t sessionGeneration, const CancelToken& cancel = {});
    // A new handle was opened: the protocol starts from a clean state, unless the device keeps
    // its transfer across opens.
    void OpenSession();
    // Grows with every unplug, so that handles from before it stay dead.
    std::uint64_t Generation() const;

    void Plug();
    void Unplug();
    bool IsPlugged() const;

    SimConfig Config() const;
    void SetFaults(const SimFaults& faults);
    void SetTiming(const SimTiming& timing);

    // Copies of and direct access to the memories (selector 0 parameter, 1 data).
    std::vector<std::uint8_t> Memory(std::uint8_t selector) const;
    void SetMemory(std::uint8_t selector, std::vector<std::uint8_t> bytes);
    // Counts the changes to a memory, so that an owner can tell whether it needs saving.
    std::uint64_t Changes(std::uint8_t selector) const;
    void Poke(std::uint8_t selector, std::uint32_t address, const std::vector<std::uint8_t>& bytes);

    std::uint32_t CommandsSeen() const;
    std::uint32_t ReportsSeen() const;

  private:
    using Clock = std::chrono::steady_clock;
    struct PendingReport {
        Report bytes;
        Clock::time_point readyAt;
    };
    struct WritePhase {
        CommandFrame frame;
        std::uint32_t number = 0;  // counts CMD_WRITE frames, for the failWrite fault
        std::uint64_t expected = 0;
        std::uint64_t received = 0;
        bool inRange = false;
        std::vector<std::uint8_t> data;
    };

    bool CountReport();
    void PaceLink(std::unique_lock<std::mutex>& lock, bool startsTransfer);
    void HandleFrame(const CommandFrame& frame);
    void HandleRead(const CommandFrame& frame);
    void TakeWriteData(const std::uint8_t* payload);
    std::uint32_t CheckWrite() const;
    void FinishWrite();
    void HandleErase(const CommandFrame& frame);
    void QueueData(const std::uint8_t* payload);
    void QueueReply(const CommandFrame& request, std::uint32_t status, std::uint32_t result,
                    Clock::duration busy = {});
    bool InRange(std::uint64_t address, std::uint64_t length) const;
    std::vector<std::uint8_t>& MemoryRef(std::uint8_t selector);
    // The memory about to be changed; counts the change.
    std::vector<std::uint8_t>& Changing(std::uint8_t selector);

    mutable std::mutex mutex;
    std::condition_variable_any readable;
    SimConfig config;
    std::vector<std::uint8_t> paramMemory;
    std::vector<std::uint8_t> dataMemory;
    std::array<std::uint64_t, 2> changes{};
    std::deque<PendingReport> outbox;
    bool hasWritePhase = false;
    WritePhase write;
    bool plugged = true;
    std::uint64_t generation = 0;
    bool detached = false;
    std::uint32_t commands = 0;
    std::uint32_t writes = 0;
    std::uint32_t reports = 0;
    Clock::time_point linkFree{};
};

}  // namespace veltro::sim
