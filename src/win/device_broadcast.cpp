#include "win/device_broadcast.h"

#include <dbt.h>
// The HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "platform/windows/wide_text.h"

namespace veltro::win {

namespace {

// The four hex digits after key ("vid_", "pid_") in a lower-case interface path; 0 without them.
std::uint16_t IdAfter(const std::string& path, const std::string& key) {
    const std::size_t at = path.find(key);
    if (at == std::string::npos || path.size() - at - key.size() < 4) return 0;
    const char* first = path.data() + at + key.size();
    std::uint16_t id = 0;
    const auto [end, error] = std::from_chars(first, first + 4, id, 16);
    return error == std::errc() && end == first + 4 ? id : 0;
}

// The system spells an interface's path in its notices with capitals where SetupAPI lists it in
// small letters; both name the same interface, and the controller compares them as text.
std::string LowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c < 0x80 ? std::tolower(c) : c);
    });
    return text;
}

GUID HidClass() {
    GUID guid;
    HidD_GetHidGuid(&guid);
    return guid;
}

}  // namespace

std::optional<DeviceEvent> DeviceEventFrom(WPARAM change, const DEV_BROADCAST_HDR* broadcast) {
    if ((change != DBT_DEVICEARRIVAL && change != DBT_DEVICEREMOVECOMPLETE) || !broadcast) {
        return std::nullopt;
    }
    DeviceEvent event;
    event.arrival = change == DBT_DEVICEARRIVAL;
    if (broadcast->dbch_devicetype == DBT_DEVTYP_VOLUME) {
        event.subsystem = DeviceSubsystem::Block;
        return event;
    }
    if (broadcast->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return std::nullopt;
    const auto* deviceInterface =
        reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(broadcast);
    if (!IsEqualGUID(deviceInterface->dbcc_classguid, HidClass())) return std::nullopt;
    event.subsystem = DeviceSubsystem::Hidraw;
    event.path = LowerAscii(platform::Narrow(deviceInterface->dbcc_name));
    event.vendorId = IdAfter(event.path, "vid_");
    event.productId = IdAfter(event.path, "pid_");
    return event;
}

HDEVNOTIFY RegisterHidNotifications(HWND window) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = HidClass();
    return RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

}  // namespace veltro::win
