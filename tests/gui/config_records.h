#pragma once

// Settings records for the configuration dialog's tests.

#include <algorithm>
#include <array>
#include <cstdint>

#include "identity/config_form.h"
#include "sim/factory_state.h"

namespace veltro::test {

// A short-72 record as a new device holds it (every band on, time zone 8), for the model key.
struct Record {
    explicit Record(const char* modelKey = "W73 ") {
        const auto factory = sim::FactorySettingsRecord();
        std::copy(factory.begin(), factory.end(), record.begin());
        std::copy_n(modelKey, 4, record.begin() + 28);
        inputs.captionPrefix = "配置";
        inputs.firmwareVersion = 1011;
        inputs.settingsLayout = kLayoutShort72;
        inputs.brandBlock = &brand;
        inputs.record = &record;
    }
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // A long record with these band counts (X, Ku, K, Ka, laser), every band off, shown per
    // band with the frequency box.
    void MakeLong(const std::array<int, 5>& counts) {
        inputs.settingsLayout = kLayoutLong;
        record.fill(0);
        record[48] = 5;  // feature level: per band, with the frequency box
        record[52] = 1;
        record[16] = 0x80;
        record[18] = 8;
        record[50] = 7;
        record[51] = 19;
        for (int g = 0; g < 5; ++g) record[19 + g] = static_cast<std::uint8_t>(counts[g]);
    }

    Block record{};
    Block brand{};
    ConfigInputs inputs;
};

}  // namespace veltro::test
