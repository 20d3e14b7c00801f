#pragma once

#include <string>

#include "device/device_link.h"
#include "identity/device_info.h"
#include "identity/settings_record.h"

namespace veltro {

// Why a device's settings cannot be configured: the refusal's text, or empty when they can.
std::string ConfigureRefusal(bool connected, const DeviceInfo& device);

// A long record whose radar has never been connected holds defaults; the user must confirm.
bool NeedsRadarConfirmation(const DeviceInfo& device, const Block& record);

// Writes a sealed settings record to its block and ends with CMD_FINISH (which is sent even
// when the write frame was not). True only when the device took both; else cause (when given)
// tells what went wrong first.
bool WriteSettingsRecord(DeviceLink& hid, const Block& record, std::string* cause = nullptr);

}  // namespace veltro
