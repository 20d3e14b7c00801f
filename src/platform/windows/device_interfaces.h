#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <cfgmgr32.h>

#include <functional>
#include <string>

namespace veltro::platform {

// Calls visit with the path of each present device interface of the class and the device
// instance it belongs to.
void ForEachInterface(const GUID& interfaceClass,
                      const std::function<void(const std::wstring& path, DEVINST device)>& visit);

}  // namespace veltro::platform
