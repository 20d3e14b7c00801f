/*
 * Finds the device's link interface through a HidBackend and moves fixed-size reports over a
 * single shared connection. Matching narrows in steps: IsDevicePath or the reported IDs pick the
 * device, then IsLinkInterface checks its report descriptor, and both listing and opening go
 * through that check. The open handle and the info it was listed with sit behind handleMutex, and
 * every report call takes its own shared_ptr reference through Handle. A Close on another thread
 * therefore only drops the transport's reference. After a false return, callers read the cause
 * from lastOpenError or lastIoError.
 */
#include "device/hid_transport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "device/ascii_text.h"
#include "device/command_frame.h"
#include "device/report_descriptor.h"

namespace veltro {

namespace {

// %04x writes lower-case hex, which matches the lower-cased path that IsDevicePath searches; the
// 17 characters and the terminator fit in 32 bytes.
std::string DevicePattern() {
    char pattern[32];
    std::snprintf(pattern, sizeof pattern, "vid_%04x&pid_%04x", kVendorId, kProductId);
    return pattern;
}

}  // namespace

bool IsDevicePath(std::string_view path) {
    // Built once, on the first call; initialising a function-local static is thread-safe in C++11.
    static const std::string pattern = DevicePattern();
    return LowerAscii(path).find(pattern) != std::string::npos;
}

bool IsDeviceInterface(const HidInterfaceInfo& info) {
    return (info.vendorId == kVendorId && info.productId == kProductId) || IsDevicePath(info.path);
}

bool IsLinkInterface(const HidInterfaceInfo& info) {
    if (!IsDeviceInterface(info)) return false;
    const auto& descriptor = info.reportDescriptor;
    return descriptor.empty() || DeclaresLinkReports(descriptor.data(), descriptor.size());
}

std::vector<HidInterfaceInfo> ListLinkInterfaces(HidBackend& backend) {
    std::vector<HidInterfaceInfo> found;
    for (HidInterfaceInfo& info : backend.Enumerate()) {
        // hidapi lists a node once per top-level collection of its descriptor.
        const bool listed = std::any_of(found.begin(), found.end(),
                                        [&](const auto& seen) { return seen.path == info.path; });
        // Only the first listing of each path is kept, so a node with several top-level
        // collections appears once; the entry is moved out of the enumerated list rather than
        // copied.
        if (IsLinkInterface(info) && !listed) found.push_back(std::move(info));
    }
    return found;
}

HidTransport::HidTransport(HidBackend& backend, int waitMs) : backend(backend), waitMs(waitMs) {}

HidTransport::~HidTransport() {
    Close();
}

bool HidTransport::FindAndOpen() {
    // Each OpenInterface call overwrites this. So after a loop in which candidates failed to open,
    // the error is the last candidate's (for example a refused access right); NotFound remains
    // only when no interface matched.
    lastOpenError = {HidOpenErrorKind::NotFound};
    for (const HidInterfaceInfo& info : backend.Enumerate()) {
        // A candidate that fails to open, for example because it is busy, does not end the search;
        // the next one is tried.
        if (IsLinkInterface(info) && OpenInterface(info)) return true;
    }
    return false;
}

bool HidTransport::OpenListed(const std::string& path) {
    for (const HidInterfaceInfo& info : backend.Enumerate()) {
        // Only the first entry with this path is tried, and its open result is returned as is.
        if (info.path == path && IsLinkInterface(info)) return OpenInterface(info);
    }
    lastOpenError = {HidOpenErrorKind::NotFound};
    return false;
}

bool HidTransport::OpenPath(const std::string& path) {
    // Every field except the path keeps its default, so Opened() afterwards reports just the path.
    return OpenInterface(HidInterfaceInfo{path});
}

bool HidTransport::OpenInterface(const HidInterfaceInfo& info) {
    // Any earlier handle is released first, so a failed open leaves the transport closed, not on
    // the old node.
    Close();
    lastOpenError = {};
    // Opened outside the lock; the backend fills lastOpenError when it returns null.
    std::shared_ptr<HidConnection> opened = backend.Open(info.path, &lastOpenError);
    if (!opened) return false;
    // Handle and info change together under the lock, so Path and Opened never see one without the
    // other.
    std::lock_guard lock(handleMutex);
    handle = std::move(opened);
    handleInfo = info;
    return true;
}

bool HidTransport::IsOpen() const {
    return Handle() != nullptr;
}

std::string HidTransport::Path() const {
    std::lock_guard lock(handleMutex);
    return handleInfo.path;
}

HidInterfaceInfo HidTransport::Opened() const {
    std::lock_guard lock(handleMutex);
    return handleInfo;
}

// Returns a copy of the pointer; the caller's reference keeps the connection alive even if Close
// runs meanwhile.
std::shared_ptr<HidConnection> HidTransport::Handle() const {
    std::lock_guard lock(handleMutex);
    return handle;
}

// Always returns false, so a caller can end with `ok || Failed(connection)`; a null connection is
// reported as Disconnected.
bool HidTransport::Failed(const HidConnection* failed) {
    lastIoError = failed ? failed->LastError()
                         : HidIoError{HidIoErrorKind::Disconnected, "the device is not open"};
    return false;
}

std::shared_ptr<HidConnection> HidTransport::Hold() const {
    return Handle();
}

bool HidTransport::ReadReport(std::uint8_t* buffer, std::uint32_t* transferred) {
    // The temporary shared_ptr lives until the end of the full expression, which keeps the
    // connection alive for the whole ReadOn call.
    return ReadOn(Handle().get(), buffer, transferred, waitMs);
}

bool HidTransport::ReadReport(std::uint8_t* buffer, std::uint32_t* transferred, int timeoutMs,
                              const CancelToken& cancel) {
    return ReadOn(Handle().get(), buffer, transferred, timeoutMs, cancel);
}

bool HidTransport::WriteReport(const std::uint8_t* buffer, std::uint32_t* transferred) {
    return WriteOn(Handle().get(), buffer, transferred);
}

bool HidTransport::ReadOn(HidConnection* connection, std::uint8_t* buffer,
                          std::uint32_t* transferred, int timeoutMs, const CancelToken& cancel) {
    // Zeroed first, so a missing handle reports 0 bytes moved.
    if (transferred) *transferred = 0;
    if (!connection) return Failed(nullptr);
    std::uint32_t n = 0;
    // Always exactly kReportSize bytes, so buffer must hold at least that many.
    const bool ok = connection->Read(buffer, kReportSize, &n, timeoutMs, cancel);
    // Set even on failure, so a short read still shows how far it got.
    if (transferred) *transferred = n;
    return ok || Failed(connection);
}

bool HidTransport::WriteOn(HidConnection* connection, const std::uint8_t* buffer,
                           std::uint32_t* transferred) {
    if (transferred) *transferred = 0;
    if (!connection) return Failed(nullptr);
    std::uint32_t n = 0;
    // Writes use the transport's waitMs; they take no per-call timeout or cancel token.
    const bool ok = connection->Write(buffer, kReportSize, &n, waitMs);
    if (transferred) *transferred = n;
    return ok || Failed(connection);
}

void HidTransport::Close() {
    std::shared_ptr<HidConnection> closing;
    {
        std::lock_guard lock(handleMutex);
        // Moving the handle out leaves it null, so IsOpen turns false at once; the connection is
        // destroyed only after the last reference held by a transfer ends.
        closing = std::move(handle);
        // Cleared so Path returns empty while the transport is closed.
        handleInfo = {};
    }
    // Released outside the lock: closing a real device may take a moment.
}

}  // namespace veltro
