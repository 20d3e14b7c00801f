/*
 * Lists HID interfaces and opens them for overlapped report transfers. Enumerate describes each
 * interface of the HID class through a handle opened for no access, so this works while another
 * program holds the device; Open takes the interface exclusively, checks its report sizes and
 * wraps the handle in a HidClassConnection. A connection keeps one read and one write, each with
 * its own OVERLAPPED block, event and buffer sized to the device's reports; a third event wakes a
 * waiting read when its CancelToken is stopped. Each failure is recorded as a kind and a text,
 * which LastError returns.
 */
#include "platform/windows/hid_class_backend.h"

#include <windows.h>
// After windows.h, which they need; the HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <stop_token>

#include "device/hid_transport.h"
#include "platform/windows/device_interfaces.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

namespace veltro::platform {

namespace {

// 64 bytes of data behind report ID 0, both ways.
constexpr USHORT kLinkReportBytes = 65;
// How long a cancelled transfer may take to hand its buffer back.
constexpr DWORD kCancelBoundMs = 1000;
// The bound of a write that is given none.
constexpr DWORD kDefaultWriteBoundMs = 5000;

struct Capabilities {
    USHORT input = 0;
    USHORT output = 0;
};

bool ReadCapabilities(HANDLE device, Capabilities* caps) {
    PHIDP_PREPARSED_DATA parsed = nullptr;
    // The preparsed data is freed whether or not the caps could be read, and caps is written only
    // on success.
    if (!HidD_GetPreparsedData(device, &parsed)) return false;
    HIDP_CAPS hidCaps{};
    const bool read = HidP_GetCaps(parsed, &hidCaps) == HIDP_STATUS_SUCCESS;
    HidD_FreePreparsedData(parsed);
    if (read) *caps = {hidCaps.InputReportByteLength, hidCaps.OutputReportByteLength};
    return read;
}

// The interface's IDs and serial number, asked without opening it for reading or writing, so
// that a device another program holds is still listed.
bool Describe(const std::wstring& path, HidInterfaceInfo* info) {
    const Handle device(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!device.Valid()) return false;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(device.value, &attributes)) return false;
    info->path = Narrow(path);
    info->vendorId = attributes.VendorID;
    info->productId = attributes.ProductID;
    // An interface that is not the device's is listed with its IDs alone; the device's own
    // interface must have 65-byte reports both ways or it is left out.
    if (!IsDeviceInterface(*info)) return true;
    Capabilities caps;
    if (!ReadCapabilities(device.value, &caps) || caps.input != kLinkReportBytes ||
        caps.output != kLinkReportBytes) {
        return false;
    }
    std::array<wchar_t, 128> serial{};
    // The size is given in bytes, 256 for 128 wide characters; the last character is forced to a
    // terminator so that an unterminated string cannot run on.
    if (HidD_GetSerialNumberString(device.value, serial.data(),
                                   static_cast<ULONG>(serial.size() * sizeof(wchar_t)))) {
        serial.back() = L'\0';
        info->serialNumber = Narrow(serial.data());
    }
    return true;
}

HidIoErrorKind KindOf(DWORD error) {
    // Errors meaning the device has gone map to Disconnected, an aborted transfer maps to
    // Cancelled, and every other error maps to IoError.
    switch (error) {
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
            return HidIoErrorKind::Disconnected;
        case ERROR_OPERATION_ABORTED:
            return HidIoErrorKind::Cancelled;
        default:
            return HidIoErrorKind::IoError;
    }
}

class HidClassConnection final : public HidConnection {
  public:
    HidClassConnection(HANDLE device, Capabilities caps)
        : device(device), readBuffer(caps.input), writeBuffer(caps.output) {
        // Each OVERLAPPED block signals its own manual-reset event when its transfer completes.
        readDone.hEvent = readEvent.value;
        writeDone.hEvent = writeEvent.value;
    }

    // A read still under way is called back before its buffer goes.
    ~HidClassConnection() override {
        // Only a read can still be under way here, because a write always ends, by completion or
        // by EndTransfer, before Write returns.
        if (reading) EndTransfer(&readDone);
    }

    // The device handle is not checked here; Open checks it before constructing the connection.
    bool Valid() const { return readEvent.Valid() && writeEvent.Valid() && cancelEvent.Valid(); }

    // Windows takes exactly the output report's size: a shorter report is padded with zeros.
    bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
               int timeoutMs) override {
        if (transferred) *transferred = 0;
        if (length > writeBuffer.size()) {
            return Fail(HidIoErrorKind::IoError, "report longer than the device's");
        }
        std::fill(writeBuffer.begin(), writeBuffer.end(), 0);
        std::memcpy(writeBuffer.data(), report, length);
        ResetEvent(writeEvent.value);
        DWORD written = 0;
        if (!WriteFile(device.value, writeBuffer.data(), static_cast<DWORD>(writeBuffer.size()),
                       nullptr, &writeDone) &&
            GetLastError() != ERROR_IO_PENDING) {
            return Fail(GetLastError());
        }
        // A zero or negative timeout means the default bound of 5000 ms, never an unbounded wait.
        const DWORD bound = timeoutMs > 0 ? static_cast<DWORD>(timeoutMs) : kDefaultWriteBoundMs;
        if (WaitForSingleObject(writeEvent.value, bound) != WAIT_OBJECT_0) {
            // The write is called back so that writeBuffer and writeDone are free again before the
            // next Write.
            EndTransfer(&writeDone);
            return Fail(HidIoErrorKind::Timeout, {});
        }
        if (!GetOverlappedResult(device.value, &writeDone, &written, FALSE)) {
            return Fail(GetLastError());
        }
        if (transferred)
            *transferred = static_cast<std::uint32_t>(std::min<DWORD>(written, length));
        return true;
    }

    // A read that times out stays under way, and the next call waits on for the same report:
    // a report that comes late is not lost. Only a cancelled read is called back.
    bool Read(std::uint8_t* report, std::size_t capacity, std::uint32_t* transferred, int timeoutMs,
              const CancelToken& cancel) override {
        if (transferred) *transferred = 0;
        if (cancel.stop_requested()) return Fail(HidIoErrorKind::Cancelled, {});
        // A read left pending by an earlier timeout is reused rather than started again.
        if (!reading) {
            ResetEvent(readEvent.value);
            if (!ReadFile(device.value, readBuffer.data(), static_cast<DWORD>(readBuffer.size()),
                          nullptr, &readDone) &&
                GetLastError() != ERROR_IO_PENDING) {
                return Fail(GetLastError());
            }
            reading = true;
        }
        // The event is reset before the callback is registered, so a stop that arrives during the
        // wait is not cleared.
        ResetEvent(cancelEvent.value);
        DWORD waited = 0;
        {
            // A stop that came after the check above makes std::stop_callback run at once on
            // construction, so the wait returns immediately; the callback is removed when the
            // block ends.
            const std::stop_callback wakeUp(cancel, [this] { SetEvent(cancelEvent.value); });
            const HANDLE events[] = {readEvent.value, cancelEvent.value};
            // A negative timeout becomes zero, which only polls.
            waited = WaitForMultipleObjects(2, events, FALSE,
                                            static_cast<DWORD>(std::max(timeoutMs, 0)));
        }
        if (waited == WAIT_TIMEOUT) return Fail(HidIoErrorKind::Timeout, {});
        if (waited != WAIT_OBJECT_0) {
            // The error is taken before EndTransfer can change it; WAIT_OBJECT_0 + 1, the cancel
            // event, leaves ERROR_SUCCESS and so reports Cancelled.
            const DWORD failure = waited == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS;
            EndTransfer(&readDone);
            reading = false;
            if (failure != ERROR_SUCCESS) return Fail(failure);
            return Fail(HidIoErrorKind::Cancelled, {});
        }
        reading = false;
        DWORD read = 0;
        if (!GetOverlappedResult(device.value, &readDone, &read, FALSE)) {
            return Fail(GetLastError());
        }
        // The report comes whole, report ID first, as the link expects it.
        if (read != capacity) {
            // With capacity 65, only a 65-byte read succeeds; a 64-byte read fails as ShortReport.
            return Fail(HidIoErrorKind::ShortReport, "read " + std::to_string(read) + " of " +
                                                         std::to_string(capacity) + " bytes");
        }
        std::memcpy(report, readBuffer.data(), read);
        if (transferred) *transferred = read;
        return true;
    }

    HidIoError LastError() const override { return lastError; }

  private:
    // Calls a transfer back and waits, boundedly, until the system has let its buffer go.
    void EndTransfer(OVERLAPPED* transfer) {
        CancelIoEx(device.value, transfer);
        DWORD ignored = 0;
        // Waits at most 1000 ms for the cancelled transfer to finish, and its result is not used.
        GetOverlappedResultEx(device.value, transfer, &ignored, kCancelBoundMs, FALSE);
    }

    bool Fail(DWORD error) { return Fail(KindOf(error), SystemErrorText(error)); }
    bool Fail(HidIoErrorKind kind, std::string text) {
        lastError = {kind, std::move(text)};
        return false;
    }

    Handle device;
    Handle readEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    Handle writeEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    Handle cancelEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED readDone{};
    OVERLAPPED writeDone{};
    std::vector<std::uint8_t> readBuffer;
    std::vector<std::uint8_t> writeBuffer;
    bool reading = false;
    HidIoError lastError;
};

HidOpenErrorKind OpenFailure(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
            return HidOpenErrorKind::NotFound;
        // Opened without sharing: another program's open refuses ours at once.
        case ERROR_SHARING_VIOLATION:
            return HidOpenErrorKind::InUse;
        case ERROR_ACCESS_DENIED:
            return HidOpenErrorKind::AccessDenied;
        default:
            return HidOpenErrorKind::Other;
    }
}

}  // namespace

std::vector<HidInterfaceInfo> HidClassBackend::Enumerate() {
    std::vector<HidInterfaceInfo> found;
    GUID hidClass{};
    HidD_GetHidGuid(&hidClass);
    // Interfaces that Describe refuses are left out.
    ForEachInterface(hidClass, [&found](const std::wstring& path, DEVINST) {
        HidInterfaceInfo info;
        if (Describe(path, &info)) found.push_back(std::move(info));
    });
    return found;
}

std::unique_ptr<HidConnection> HidClassBackend::Open(const std::string& path, HidOpenError* error) {
    // Share mode 0 takes the interface exclusively, and the overlapped flag is what lets reads and
    // writes wait with a bound.
    const HANDLE device = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        if (error) *error = {OpenFailure(GetLastError())};
        return nullptr;
    }
    Capabilities caps;
    // A device without input or output reports cannot serve a connection.
    if (!ReadCapabilities(device, &caps) || caps.input == 0 || caps.output == 0) {
        CloseHandle(device);
        if (error) *error = {HidOpenErrorKind::Other};
        return nullptr;
    }
    // From here on the connection owns the handle, so if its events could not be created,
    // destroying the connection closes the device.
    auto connection = std::make_unique<HidClassConnection>(device, caps);
    if (!connection->Valid()) {
        if (error) *error = {HidOpenErrorKind::Other};
        return nullptr;
    }
    return connection;
}

}  // namespace veltro::platform
