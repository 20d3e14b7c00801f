/*
 * Builds the ordered JSON of a device record: the plain fields first, then the brand converted
 * from GBK unless its block is blank, and, only when a settings layout is known, the model key and
 * program version read through a SettingsView.
 */
#include "cli/device_record_json.h"

#include <algorithm>

#include "identity/device_identity.h"
#include "identity/gbk_text.h"
#include "identity/settings_record.h"

namespace veltro::cli {

nlohmann::ordered_json DeviceRecordJson(const DeviceInfo& device) {
    nlohmann::ordered_json j;
    j["firmwareVersion"] = device.firmwareVersion;
    j["capacity"] = device.capacity;
    j["infoValid"] = device.infoValid != 0;
    j["settingsLayout"] = device.settingsLayout;
    j["settingsVersion"] = device.settingsVersion;
    j["dataVersion"] = device.dataVersion;
    j["brand"] =
        BrandBlockIsBlank(device.brandBlock) ? std::string() : GbkToUtf8(device.brandBlock);
    if (device.settingsLayout > 0) {
        Block record = device.settingsBlock;
        const SettingsView view(record, device.settingsLayout);
        std::string key = view.ModelKey();
        // Bytes outside printable ASCII become '?'; for example, a key holding a zero byte shows
        // '?' in its place.
        std::replace_if(
            key.begin(), key.end(), [](char c) { return c < 0x20 || c > 0x7e; }, '?');
        j["modelKey"] = key;
        j["programVersion"] = view.ProgramVersion();
    }
    return j;
}

}  // namespace veltro::cli
