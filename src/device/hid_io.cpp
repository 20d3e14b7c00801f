/*
 * Finds the device among the backend's HID interfaces and keeps two connections to it, one for
 * reads and one for writes. An interface matches by vendor and product ID, or by a path that
 * contains the lower-case vid_XXXX&pid_XXXX pattern. The handles are swapped under a mutex and
 * handed out as shared pointers, so a report call in progress keeps its connection alive while
 * Close or a new open replaces them.
 */
#include "device/hid_io.h"

#include <cctype>
#include <cstdio>

#include "device/ascii_text.h"
#include "device/command_frame.h"

namespace veltro {

namespace {

// %04x writes lower-case hex, which matches the path after LowerAscii.
std::string DevicePattern() {
    char pattern[32];
    std::snprintf(pattern, sizeof pattern, "vid_%04x&pid_%04x", kVendorId, kProductId);
    return pattern;
}

}  // namespace

bool IsDevicePath(std::string_view path) {
    static const std::string pattern = DevicePattern();
    return LowerAscii(path).find(pattern) != std::string::npos;
}

bool IsDeviceInterface(const HidInterfaceInfo& info) {
    return (info.vendorId == kVendorId && info.productId == kProductId) || IsDevicePath(info.path);
}

CHidIO::CHidIO(HidBackend& backend, int waitMs) : backend(backend), waitMs(waitMs) {}

CHidIO::~CHidIO() {
    Close();
}

// The first matching interface that opens wins; a match that fails to open is skipped in favour of
// the next one.
bool CHidIO::FindAndOpen() {
    for (const HidInterfaceInfo& info : backend.Enumerate()) {
        if (IsDeviceInterface(info) && OpenPath(info.path)) return true;
    }
    return false;
}

// Both connections are opened before either is installed. When the second open fails, the first is
// released, no handles remain, and lastOpenError holds the failing open's error.
bool CHidIO::OpenPath(const std::string& path) {
    Close();
    lastOpenError = HidOpenError::None;
    std::shared_ptr<HidConnection> reader = backend.Open(path, &lastOpenError);
    if (!reader) return false;
    std::shared_ptr<HidConnection> writer = backend.Open(path, &lastOpenError);
    if (!writer) return false;
    std::lock_guard lock(handleMutex);
    readHandle = std::move(reader);
    writeHandle = std::move(writer);
    return true;
}

bool CHidIO::IsOpen() const {
    std::lock_guard lock(handleMutex);
    return readHandle != nullptr && writeHandle != nullptr;
}

std::shared_ptr<HidConnection> CHidIO::Handle(bool forWriting) const {
    std::lock_guard lock(handleMutex);
    return forWriting ? writeHandle : readHandle;
}

// transferred is zeroed first, so a call without an open handle reports 0 bytes.
bool CHidIO::ReadReport(std::uint8_t* buffer, std::uint32_t* transferred) {
    if (transferred) *transferred = 0;
    const auto handle = Handle(false);
    if (!handle) return false;
    std::uint32_t n = 0;
    const bool ok = handle->Read(buffer, kReportSize, &n, waitMs);
    if (transferred) *transferred = n;
    return ok;
}

bool CHidIO::WriteReport(const std::uint8_t* buffer, std::uint32_t* transferred) {
    if (transferred) *transferred = 0;
    const auto handle = Handle(true);
    if (!handle) return false;
    std::uint32_t n = 0;
    const bool ok = handle->Write(buffer, kReportSize, &n, waitMs);
    if (transferred) *transferred = n;
    return ok;
}

void CHidIO::Close() {
    std::shared_ptr<HidConnection> reader, writer;
    {
        std::lock_guard lock(handleMutex);
        reader = std::move(readHandle);
        writer = std::move(writeHandle);
    }
    // Released outside the lock: closing a real device may take a moment.
}

}  // namespace veltro
