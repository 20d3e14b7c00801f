#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "device/cancellation.h"
#include "device/command_frame.h"
#include "device/hid_transport.h"
#include "device/link_fault.h"

namespace veltro {

inline constexpr std::uint8_t CMD_ERASE = 0xF1;
inline constexpr std::uint8_t CMD_READ = 0xF2;
inline constexpr std::uint8_t CMD_WRITE = 0xF3;
inline constexpr std::uint8_t CMD_FINISH = 0xF4;
inline constexpr std::uint8_t CMD_GET_VERSION = 0xF7;
inline constexpr std::uint8_t CMD_DETACH = 0xFA;
inline constexpr std::uint8_t CMD_GET_CAPACITY = 0xFB;

// Firmware thresholds, compared unsigned.
inline constexpr std::uint32_t kFirmwareStrictWrites = 1008;  // a write needs its full count
inline constexpr std::uint32_t kFirmwareDetach = 1010;        // CMD_DETACH at program exit
inline constexpr std::uint32_t kFirmwareCapacity = 1011;      // CMD_GET_CAPACITY is asked
inline constexpr std::uint32_t kDefaultCapacity = 0x800000;

inline constexpr std::uint32_t kBlockSize = 256;
inline constexpr std::uint32_t kSectorSize = 4096;
inline constexpr std::uint8_t kSelectorParam = 0;
inline constexpr std::uint8_t kSelectorData = 1;

// Device operation results besides values and byte counts.
inline constexpr std::int32_t kFrameNotSent = -1;
inline constexpr std::int32_t kNoValidReply = -2;
// A query's result that stands for no answer rather than for a value.
inline constexpr bool IsQueryFailure(std::int32_t result) {
    return result == kFrameNotSent || result == kNoValidReply;
}

// Counts the data bytes of a block write as each report goes out, on the thread that writes
// them, so that no report has to cross to another thread to be counted.
class WriteMeter {
  public:
    virtual void Written(std::uint32_t bytes) = 0;

  protected:
    ~WriteMeter() = default;
};

// The one device object of the window: transport, frames and the command set.
// One activity at a time uses it, with its operation's token lent for its length (OperationScope);
// cancelling that token from another thread ends every wait of the activity and stops a block
// transfer at its next report.
class DeviceLink {
  public:
    explicit DeviceLink(HidBackend& backend, int waitMs = settings::kHidWaitMs);
    virtual ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    // Opens the device present at start-up unless one is open already.
    bool FindAndOpen();
    // Opens the device named by an arrival unless one is open already; an arrival of one of
    // its other interfaces opens nothing.
    bool OpenArrived(const std::string& path);
    void Close();
    // Counts the opens of the device: work that started on one connection can tell that the
    // device was pulled and plugged again under it.
    std::uint64_t Session() const { return sessions; }

    // Input reports that are already waiting (a reply that came after its wait ran out) are
    // discarded before the frame goes out, so that a reply can only answer the command sent.
    bool SendCommand(std::uint8_t code, std::uint32_t param1, std::uint32_t param2,
                     std::uint32_t dataLength, std::uint8_t selector, std::uint32_t dataSum);
    // Waits for the last command's reply as long as the work it asked for may take: the base
    // bound plus an allowance per sector erased or block programmed. A device that is gone ends
    // the wait at once, and so does a cancellation of the operation's token.
    bool ReceiveReply(CommandFrame* out);

    std::int32_t GetVersion();
    std::int32_t GetCapacity();
    std::int32_t Finish();
    std::int32_t ReadBlock(std::uint8_t selector, std::uint32_t block, std::uint8_t* destination);
    std::int32_t WriteBlocks(std::uint32_t count, const std::uint8_t* source);
    // A CMD_WRITE frame for count blocks from block, then the blocks: WriteBlocks' result, or
    // kFrameNotSent when the frame did not go out (no block is sent then).
    std::int32_t WriteFrameAndBlocks(std::uint32_t block, std::uint32_t count,
                                     std::uint32_t dataLength, std::uint8_t selector,
                                     std::uint32_t dataSum, const std::uint8_t* source);
    // Sends CMD_DETACH; true when the frame went out. Its reply is read only when the link is at
    // a frame boundary: after a transfer that was cut short the device would take the frame as
    // data, and waiting for a reply that cannot come would only hold up the closing.
    bool Detach();
    // Why the last command did not end well; None after one that did.
    const LinkFault& LastFault() const { return fault; }

    // Lends an operation's token to the link for the scope's life; the link has no token after.
    class OperationScope {
      public:
        OperationScope(DeviceLink& link, CancelToken token) : link(link) {
            link.cancel = std::move(token);
        }
        ~OperationScope() { link.cancel = {}; }
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

      private:
        DeviceLink& link;
    };
    // The token of the operation that uses the link; none outside an OperationScope.
    const CancelToken& Cancel() const { return cancel; }

    Report report{};
    HidTransport io;
    std::atomic<int> connected{0};
    // Set by the work that writes for the length of its writes; null: nothing is counted.
    WriteMeter* meter = nullptr;

  private:
    CancelToken cancel;
    LinkFault fault;
    std::uint64_t replyAllowanceMs = 0;  // of the last command sent
    std::atomic<std::uint64_t> sessions{0};
    void DiscardStaleReports();
    bool ReadReplyReport(std::uint32_t* transferred, HidIoError* error);
    std::int32_t SimpleQuery(std::uint8_t code);
    // Puts the next data payload (at most one report's worth of the left bytes) into report.
    void LoadDataReport(const std::uint8_t* data, std::uint64_t left);
    std::int32_t TransferFailed(LinkFaultKind kind, std::uint64_t bytesDone, std::int32_t result);
};

}  // namespace veltro
