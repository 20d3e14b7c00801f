// Feeds arbitrary settings records (with an info block and a brand block, as a device could hold
// them) to the layout classification and to the configuration form: laying out the dialog,
// taking its answers and sealing the record must stay inside the 256-byte blocks.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "identity/config_form.h"
#include "identity/device_identity.h"
#include "identity/settings_record.h"

namespace {

using namespace veltro;

void Require(bool condition) {
    if (!condition) std::abort();
}

// Input: settings record, info block, brand block (256 bytes each, zero-filled when short), then
// one byte of choices (info block valid, firmware version high or low).
DeviceInfo DeviceFrom(const std::uint8_t* data, std::size_t size) {
    DeviceInfo device;
    Block* blocks[3] = {&device.settingsBlock, &device.infoBlock, &device.brandBlock};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t from = std::min(size, i * 256);
        const std::size_t n = std::min<std::size_t>(256, size - from);
        std::copy_n(data + from, n, blocks[i]->begin());
    }
    const std::uint8_t choices = size > 768 ? data[768] : 0;
    device.infoValid = (choices & 1) != 0 && IsInfoBlockValid(device.infoBlock) ? 1 : 0;
    device.firmwareVersion = (choices & 2) != 0 ? 1012 : 1005;
    return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DeviceInfo device = DeviceFrom(data, size);
    const SettingsClass found =
        ClassifySettings(device.settingsBlock, device.infoValid != 0, device.infoBlock);
    Require(found.layout == kLayoutNone || found.layout == kLayoutShort24 ||
            found.layout == kLayoutShort72 || found.layout == kLayoutLong);
    if (found.layout == kLayoutNone) return 0;
    device.settingsLayout = found.layout;
    device.settingsVersion = found.version;

    Block record = device.settingsBlock;
    ConfigForm form(ConfigInputsFor(device, &record));
    for (const ConfigForm::BandBox& box : form.Boxes()) {
        Require(box.column == 0 || box.column == 1);
    }
    // Every box turned over and the numbers left as shown, then OK.
    for (ConfigForm::BandBox& box : form.Boxes()) box.checked = !box.checked;
    if (form.Accept().empty()) SealSettings(record, found.layout);
    return 0;
}
