// config show lists every band box by an ASCII key beside its label, and config set takes every
// name it lists (key, label without its range, whole label) in each settings layout, changing that
// box and no other.

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "integration/cli_run.h"
#include "integration/cli_sim_device.h"
#include "unit/identity/device_blocks.h"

namespace veltro::test {
namespace {

struct BandNames {
    std::string key;
    std::string bareLabel;  // the label without its range
};

struct LayoutCase {
    const char* name;
    Block record;
    std::vector<BandNames> bands;  // as config show must list them
    std::string foreignKey;        // a key of another layout, which this device does not have
};

// Test names and failures name the layout, not the record's bytes.
void PrintTo(const LayoutCase& layout, std::ostream* out) {
    *out << layout.name;
}

void PutU16(Block& r, std::size_t at, std::uint16_t v) {
    r[at] = static_cast<std::uint8_t>(v);
    r[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Bands start mixed, so that both directions of a change are seen.
Block PerBandRecord() {
    Block r = Short72Record();
    for (std::size_t i = 11; i < 23; ++i) r[i] = static_cast<std::uint8_t>(i % 2);
    PutU32(&r[0], SumOf(r, 4, 72));
    return r;
}

// The Ka group starts off, so that its label alone (KA频段=on) turns it on.
Block FiveGroupRecord() {
    Block r = Short72Record();
    std::memcpy(&r[28], "W74 ", 4);
    for (std::size_t i = 17; i < 22; ++i) r[i] = 0;
    PutU32(&r[0], SumOf(r, 4, 72));
    return r;
}

// Two X bands, one Ku, four K, five Ka and two lasers; two of them carry a range.
Block NumberedLongRecord() {
    Block r = LongRecord();
    const std::uint8_t counts[5] = {2, 1, 4, 5, 2};
    std::memcpy(&r[19], counts, 5);
    for (std::size_t i = 24; i < 24 + 14; ++i) r[i] = static_cast<std::uint8_t>(i % 3 != 0);
    PutU32(&r[0], SumOf(r, 4, 59));
    PutU16(r, 63, 10500);  // band 0, outside the checksum
    PutU16(r, 65, 10550);
    PutU16(r, 63 + 4 * 9, 34200);  // band 9, Ka3
    PutU16(r, 65 + 4 * 9, 34600);
    return r;
}

std::vector<LayoutCase> Layouts() {
    return {
        {"PerBand",
         PerBandRecord(),
         {{"x", "X频段"},
          {"ku", "KU频段"},
          {"k1", "K1频段"},
          {"k2", "K2频段"},
          {"k3", "K3频段"},
          {"k4", "K4频段"},
          {"ka1", "KA1频段"},
          {"ka2", "KA2频段"},
          {"ka3", "KA3频段"},
          {"ka4", "KA4频段"},
          {"ka5", "KA5频段"},
          {"laser", "雷射频段"}},
         "ka"},
        {"FiveGroups",
         FiveGroupRecord(),
         {{"x", "X频段"},
          {"ku", "KU频段"},
          {"k", "K频段"},
          {"ka", "KA频段"},
          {"laser", "雷射频段"}},
         "k1"},
        {"LongNumbered",
         NumberedLongRecord(),
         {{"x1", "X1频段"},
          {"x2", "X2频段"},
          {"ku", "Ku频段"},
          {"k1", "K1频段"},
          {"k2", "K2频段"},
          {"k3", "K3频段"},
          {"k4", "K4频段"},
          {"ka1", "Ka1频段"},
          {"ka2", "Ka2频段"},
          {"ka3", "Ka3频段"},
          {"ka4", "Ka4频段"},
          {"ka5", "Ka5频段"},
          {"laser1", "雷射1频段"},
          {"laser2", "雷射2频段"}},
         "x"},
    };
}

class CliConfigNames : public ::testing::TestWithParam<LayoutCase> {
  protected:
    void SetUp() override {
        if (CliProgram().empty()) GTEST_SKIP() << "veltro-cli is not built";
        ASSERT_TRUE(device.Make());
        device.SetSettingsRecord(GetParam().record);
    }

    nlohmann::json ShownBands() const {
        const CliRun run = RunCli(device.Sim() + "--json config show", {}, device.Errors());
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        const nlohmann::json form = nlohmann::json::parse(run.output, nullptr, false);
        if (form.is_discarded() || !form.contains("bands")) return nlohmann::json::array();
        return form["bands"];
    }

    CliRun Set(const std::string& name, bool on) const {
        return RunCli(device.Sim() + "config set '" + name + (on ? "=on'" : "=off'"), {},
                      device.Errors());
    }

    SimDevice device;
};

TEST_P(CliConfigNames, ShowListsEachBandByKeyBesideItsLabel) {
    const LayoutCase& layout = GetParam();
    const nlohmann::json bands = ShownBands();
    ASSERT_EQ(bands.size(), layout.bands.size()) << bands.dump();
    for (std::size_t i = 0; i < bands.size(); ++i) {
        EXPECT_EQ(bands[i]["key"], layout.bands[i].key);
        EXPECT_TRUE(bands[i]["label"].get<std::string>().starts_with(layout.bands[i].bareLabel))
            << bands[i].dump();
        EXPECT_TRUE(bands[i]["on"].is_boolean());
    }

    const CliRun plain = RunCli(device.Sim() + "config show", {}, device.Errors());
    ASSERT_EQ(plain.exitCode, 0) << plain.errors;
    for (const auto& band : bands) {
        const std::string key = band["key"].get<std::string>();
        const std::string label = band["label"].get<std::string>();
        const std::string state = band["on"].get<bool>() ? "on" : "off";
        bool listed = false;
        std::istringstream lines(plain.output);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string first, second;
            words >> first >> second;
            listed =
                listed || (first == key && second == state && line.ends_with("(" + label + ")"));
        }
        EXPECT_TRUE(listed) << key << " " << label << " in\n" << plain.output;
    }
}

TEST_P(CliConfigNames, EveryListedNameSetsExactlyItsBox) {
    const LayoutCase& layout = GetParam();
    nlohmann::json before = ShownBands();
    ASSERT_EQ(before.size(), layout.bands.size()) << before.dump();
    for (std::size_t i = 0; i < before.size(); ++i) {
        // The bare label first: on the five-group device that is KA频段=on.
        const std::string label = before[i]["label"].get<std::string>();
        std::vector<std::string> names{layout.bands[i].bareLabel,
                                       before[i]["key"].get<std::string>()};
        if (label != layout.bands[i].bareLabel) names.push_back(label);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const bool on = !before[i]["on"].get<bool>();
            const CliRun set = Set(name, on);
            ASSERT_EQ(set.exitCode, 0) << set.output << set.errors;
            const nlohmann::json after = ShownBands();
            ASSERT_EQ(after.size(), before.size());
            for (std::size_t j = 0; j < after.size(); ++j) {
                EXPECT_EQ(after[j]["on"], j == i ? nlohmann::json(on) : before[j]["on"])
                    << after[j]["key"];
            }
            before = after;
        }
    }
}

// A key some other layout shows passes the check before the device is opened, but this device
// has no such box: refused, and nothing is written.
TEST_P(CliConfigNames, AnotherLayoutsKeyIsRefusedByThisDevice) {
    const nlohmann::json before = ShownBands();
    const CliRun set = Set(GetParam().foreignKey, true);
    EXPECT_EQ(set.exitCode, 1);
    EXPECT_NE(set.errors.find(GetParam().foreignKey + " is not a band of this device"),
              std::string::npos)
        << set.errors;
    EXPECT_EQ(ShownBands(), before);
}

INSTANTIATE_TEST_SUITE_P(Layouts, CliConfigNames, ::testing::ValuesIn(Layouts()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltro::test
