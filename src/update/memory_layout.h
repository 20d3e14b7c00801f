#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "device/device_link.h"
#include "identity/device_info.h"
#include "identity/settings_record.h"
#include "update/update_file.h"
#include "update/update_file_reader.h"

namespace veltro {

// PrepareLayout results.
inline constexpr int kLayoutReady = 0;
inline constexpr int kLayoutDeclined = 1;
inline constexpr int kLayoutWriteFailed = -1;
inline constexpr int kLayoutTooLarge = -2;
inline constexpr int kLayoutCapacityUnknown = -3;  // the device would not tell its memory size
inline constexpr int kLayoutFirmwareUnknown = -4;  // the device would not tell its firmware version

// FitLayout results.
inline constexpr int kFitFresh = 1;
inline constexpr int kFitKept = 0;
inline constexpr int kFitOutgrown = -1;
inline constexpr int kFitBeyondCapacity = -2;

// Fixed places when no info block describes the memory.
inline constexpr std::uint32_t kFixedArea2 = 0x16000, kFixedArea2Room = 0xC8000;
inline constexpr std::uint32_t kFixedArea1 = 0xDE000, kFixedArea1Room = 0x200000;
// area3 starts at kFixedArea3Address, where identification also looks for its stamp.
inline constexpr std::uint32_t kFixedArea3Room = 0x522000;
inline constexpr std::uint32_t kNoPlace = 0xFFFFFFFF;
inline constexpr std::uint32_t kReservedStart = 0x19000;
inline constexpr std::uint32_t kModelHeaderBlock = 0x80;
inline constexpr std::uint32_t kModelImageBlock = 0x90;
inline constexpr std::uint32_t kInfoSector = 0x16;
inline constexpr int kWriteAttempts = 10;
inline constexpr std::uint32_t kModelHeaderTag = 0x12345678;

// Write phases: which region is being written (progress counts some of them).
inline constexpr std::uint8_t kPhaseModelHeader = 1;
inline constexpr std::uint8_t kPhaseModelImage = 2;
inline constexpr std::uint8_t kPhaseArea1 = 4;
inline constexpr std::uint8_t kPhaseArea2 = 5;
inline constexpr std::uint8_t kPhaseArea3 = 6;
inline constexpr std::uint8_t kPhaseArea0 = 7;
inline constexpr std::uint8_t kPhaseArea4 = 8;
inline constexpr std::uint8_t kPhaseIdle = 0xFF;

// Write phases whose data count towards the update's progress: not the model header block and
// not the layout's own block writes.
bool IsCountedPhase(std::uint8_t phase);

// Where area1..area4 go for one update.
struct RegionAddresses {
    std::uint32_t area1 = 0, area2 = 0, area3 = 0, area4 = 0;
};

// Lengths rounded up to whole 4096-byte sectors, as a layout holds them.
struct RoundedLengths {
    std::uint32_t area1 = 0, area2 = 0, area3 = 0, area4 = 0;
};
std::uint32_t RoundUpToSector(std::uint32_t length);
RoundedLengths RoundedRegionLengths(const UpdateTrailer& trailer);

// The window state the layout and the writers work on.
struct FlashContext {
    DeviceLink& hid;
    DeviceInfo& device;
    std::atomic<std::uint32_t>& bytesDone;
    std::atomic<std::uint8_t>& writePhase;
    // The device connection the update started on; a device pulled and plugged again since
    // then is not written to.
    std::uint64_t session = 0;
    // The update's cancellation: a cancelled write is not tried again.
    CancelToken cancel;
    // Runs once, before the first change to the device: empty to go on, else why nothing may be
    // written. Whoever keeps a record of the update must have it before the device changes.
    std::function<std::string()> beginWriting;
    bool writingBegun = false;
    std::string notBegun;  // what beginWriting said, when it refused
};

// True while the device is still the one the update started on: every write checks it first.
bool SameDevice(const FlashContext& context);
// True once the device may be changed; the first call runs beginWriting. Every write and erase
// of an update asks it first.
bool BeginWriting(FlashContext& context);

// Which of the device's layouts an update lays its regions out in.
enum class LayoutKind { Fixed, BackToFixed, NewInfoBlock, KeptInfoBlock };

// What an update will do to the device's layout, decided before anything is written: the
// layout, the data-loss question it raises (null for none), or the failure that ends the
// update first (a kLayout* result other than kLayoutReady).
struct LayoutPlan {
    int failure = kLayoutReady;
    LayoutKind kind = LayoutKind::Fixed;
    const char* question = nullptr;
};

// Decides the layout, writing nothing: the device is asked again only for what identification
// lost (the firmware version, the memory size) and the layout needs.
LayoutPlan PlanLayout(FlashContext& context, const UpdateTrailer& trailer);
// Places the regions as planned, rewriting the device's info and brand blocks when the layout
// changes. Called only once the plan's question, if it raised one, was answered Yes.
int CommitLayout(FlashContext& context, const UpdateTrailer& trailer, const LayoutPlan& plan,
                 RegionAddresses* out);
// Fits the rounded lengths into the info block in memory (which it may change).
int FitLayout(Block& infoBlock, const RoundedLengths& rounded, std::uint32_t reservedSize);

bool WriteArea(FlashContext& context, UpdateFileReader& file, std::uint32_t fileOffset,
               std::uint32_t length, std::uint32_t address, bool scramble, std::uint8_t selector,
               bool retry);
bool WriteModelImage(FlashContext& context, UpdateFileReader& file, const UpdateTrailer& trailer);

// The 256-byte block written before the model image.
Block BuildModelHeader(const std::vector<std::uint8_t>& image);

}  // namespace veltro
