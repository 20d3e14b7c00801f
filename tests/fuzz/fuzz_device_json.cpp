// Feeds arbitrary text to the reader of a simulated device's device.json, which a user edits by
// hand: whatever it holds is either refused with a reason or read into a configuration that
// writes back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/sim_state.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltro::sim;
    const std::string text(reinterpret_cast<const char*>(data), size);
    SimConfig config;
    std::string error;
    if (!SimConfigFromJson(text, &config, &error)) {
        Require(!error.empty());
        return 0;
    }
    Require(config.capacity != 0 && config.capacity % 4096 == 0 && config.capacity <= 64u << 20);
    SimConfig again;
    Require(SimConfigFromJson(SimConfigToJson(config), &again, &error));
    Require(SimConfigToJson(again) == SimConfigToJson(config));
    return 0;
}
