#include "device/hid_io.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "device/ascii_text.h"
#include "device/command_frame.h"

namespace veltro {

namespace {

constexpr ClassGuid MakeGuid(std::uint32_t d1, std::uint16_t d2, std::uint16_t d3,
                             std::array<std::uint8_t, 8> d4) {
    // The in-memory order of a GUID: the first three fields little-endian, then eight bytes.
    ClassGuid g;
    for (int i = 0; i < 4; ++i) g.bytes[i] = static_cast<std::uint8_t>(d1 >> (8 * i));
    for (int i = 0; i < 2; ++i) g.bytes[4 + i] = static_cast<std::uint8_t>(d2 >> (8 * i));
    for (int i = 0; i < 2; ++i) g.bytes[6 + i] = static_cast<std::uint8_t>(d3 >> (8 * i));
    for (int i = 0; i < 8; ++i) g.bytes[8 + i] = d4[i];
    return g;
}

std::string DevicePattern() {
    char pattern[32];
    std::snprintf(pattern, sizeof pattern, "vid_%04x&pid_%04x", kVendorId, kProductId);
    return pattern;
}

}  // namespace

const std::array<ClassGuid, 5> kDeviceClassTable{
    MakeGuid(0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}),
    MakeGuid(0x53F5630D, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}),
    MakeGuid(0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}),
    MakeGuid(0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}),
    MakeGuid(0xAD498944, 0x762F, 0x11D0, {0x8D, 0xCB, 0x00, 0xC0, 0x4F, 0xC3, 0x35, 0x8C}),
};

int ClassIndexOf(const ClassGuid& guid) {
    const auto it = std::find(kDeviceClassTable.begin(), kDeviceClassTable.end(), guid);
    return it == kDeviceClassTable.end() ? kClassNone
                                         : static_cast<int>(it - kDeviceClassTable.begin()) + 1;
}

const ClassGuid& ClassGuidAt(int position) {
    return kDeviceClassTable.at(position - 1);
}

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

bool CHidIO::FindAndOpen() {
    for (const HidInterfaceInfo& info : backend.Enumerate()) {
        if (IsDeviceInterface(info) && OpenPath(info.path)) return true;
    }
    return false;
}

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
