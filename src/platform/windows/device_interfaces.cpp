/*
 * Lists the present interfaces of one device interface class through SetupAPI, hands each
 * interface's path and device instance to a callback, and frees the list after the last one.
 */
#include "platform/windows/device_interfaces.h"

// After windows.h, which it needs.
#include <setupapi.h>

#include <cstdint>
#include <vector>

namespace veltro::platform {

void ForEachInterface(const GUID& interfaceClass,
                      const std::function<void(const std::wstring& path, DEVINST device)>& visit) {
    const HDEVINFO set = SetupDiGetClassDevsW(&interfaceClass, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVICE_INTERFACE_DATA entry{};
    entry.cbSize = sizeof entry;
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &entry);
         ++index) {
        DWORD size = 0;
        // This first call, with no buffer, only reports the size needed; it fails by design, so
        // its result is not checked.
        SetupDiGetDeviceInterfaceDetailW(set, &entry, nullptr, 0, &size, nullptr);
        // A size below the fixed header leaves no room for a path, so that interface is skipped.
        if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
        std::vector<std::uint8_t> buffer(size);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // cbSize holds the size of the fixed struct, not of the whole buffer.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (SetupDiGetDeviceInterfaceDetailW(set, &entry, detail, size, nullptr, &device)) {
            visit(detail->DevicePath, device.DevInst);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
}

}  // namespace veltro::platform
