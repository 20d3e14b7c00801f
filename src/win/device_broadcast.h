#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <dbt.h>

#include <optional>

#include "device/device_monitor.h"

namespace veltro::win {

// The controller's event for a WM_DEVICECHANGE the window received: the arrival or removal of a
// HID class interface (its path as SetupAPI lists it, with the IDs its name carries) or of a
// volume (the eject pass). Nothing for any other change.
std::optional<DeviceEvent> DeviceEventFrom(WPARAM change, const DEV_BROADCAST_HDR* broadcast);

// Asks for the arrival and removal of HID class interfaces at window; volumes are announced to
// every top-level window without asking. Null when the system refused.
HDEVNOTIFY RegisterHidNotifications(HWND window);

}  // namespace veltro::win
