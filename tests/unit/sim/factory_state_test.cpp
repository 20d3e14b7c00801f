/*
 * Checks the simulated device's factory state as the program sees it through the link. Both
 * memories hold 8 MiB on firmware 1011. Param block 0x70 holds the build brand, param block 0x110
 * a short settings record, and data offset 0x2DE000 a stamp, while block 0x160 is erased.
 * Everything else is erased to 0xFF, and a final test checks that ResetToFactory restores param
 * memory after pokes.
 */
#include "sim/factory_state.h"

#include <gtest/gtest.h>

#include <vector>

#include "build_settings.h"
#include "device/byte_order.h"
#include "support/sim_link.h"

namespace veltro::sim {
namespace {

using test::SimLink;

// What identification reads: every block through the link, as the program would.
std::vector<std::uint8_t> ReadBlock(SimLink& link, std::uint8_t selector, std::uint32_t block) {
    // Filled with 0xAA first, so a byte the read never set cannot pass for an erased 0xFF or a
    // zero.
    std::vector<std::uint8_t> bytes(256, 0xAA);
    EXPECT_EQ(link.hid.ReadBlock(selector, block, bytes.data()), 256);
    return bytes;
}

TEST(FactoryStateTest, Firmware1011With8MiB) {
    SimLink link;
    EXPECT_EQ(link.hid.GetVersion(), 1011);
    EXPECT_EQ(link.hid.GetCapacity(), 0x800000);
    EXPECT_EQ(link.device.Memory(kSelectorParam).size(), 0x800000u);
    EXPECT_EQ(link.device.Memory(kSelectorData).size(), 0x800000u);
}

TEST(FactoryStateTest, BrandBlockHoldsTheBuildBrand) {
    SimLink link;
    const std::vector<std::uint8_t> brand = ReadBlock(link, kSelectorParam, 0x70);
    const std::size_t n = settings::kBuildBrand.size();
    EXPECT_TRUE(
        std::equal(settings::kBuildBrand.begin(), settings::kBuildBrand.end(), brand.begin()));
    // After the brand's bytes, the rest of the 256-byte block is zeros.
    EXPECT_EQ(std::count(brand.begin() + n, brand.end(), 0x00), static_cast<long>(256 - n));
}

TEST(FactoryStateTest, SettingsRecordIsShort72ForModelW73) {
    SimLink link;
    const std::vector<std::uint8_t> record = ReadBlock(link, kSelectorParam, 0x110);
    EXPECT_EQ(std::string(record.begin() + 28, record.begin() + 32), "W73 ");
    std::uint32_t sum72 = 0;
    // The first four bytes hold the little-endian sum of the 72 bytes at offsets 4 to 75.
    for (int i = 4; i < 4 + 72; ++i) sum72 += record[i];
    EXPECT_EQ(GetU32LE(&record[0]), sum72);
    EXPECT_NE(sum72, 0u);
    // Not to be taken for the long layout, which is tested first.
    EXPECT_NE(GetU32LE(&record[59]), 0x12345678u);
    EXPECT_EQ(record, FactorySettingsRecord());
}

TEST(FactoryStateTest, Area3StampIsTheFactoryDate) {
    SimLink link;
    // 0x2DE000 / 256 is block 0x2DE0, which is 11744; the stamp is its first four bytes.
    const std::vector<std::uint8_t> area3 = ReadBlock(link, kSelectorData, 0x2DE000 / 256);
    EXPECT_EQ(GetU32LE(area3.data()), 1371888000u);  // 2013-06-22
}

TEST(FactoryStateTest, NoInfoBlock) {
    SimLink link;
    EXPECT_EQ(ReadBlock(link, kSelectorParam, 0x160), std::vector<std::uint8_t>(256, 0xFF));
}

TEST(FactoryStateTest, EverythingElseIsErased) {
    SimulatedDevice device{SimConfig{}};
    std::vector<std::uint8_t> param = device.Memory(kSelectorParam);
    std::vector<std::uint8_t> data = device.Memory(kSelectorData);
    // This copy has every byte the factory state writes set back to 0xFF: the brand block at
    // 0x7000, the settings record at 0x11000 and the four-byte stamp at 0x2DE000. A full count of
    // 0x800000 erased bytes then shows that nothing else was written.
    std::fill_n(param.begin() + 0x7000, 256, 0xFF);
    std::fill_n(param.begin() + 0x11000, 256, 0xFF);
    std::fill_n(data.begin() + 0x2DE000, 4, 0xFF);
    EXPECT_EQ(std::count(param.begin(), param.end(), 0xFF), 0x800000);
    EXPECT_EQ(std::count(data.begin(), data.end(), 0xFF), 0x800000);
}

TEST(FactoryStateTest, ResetToFactoryUndoesWrites) {
    SimulatedDevice device{SimConfig{}};
    const std::vector<std::uint8_t> factory = device.Memory(kSelectorParam);
    device.Poke(kSelectorParam, 0x7000, std::vector<std::uint8_t>(256, 0x11));
    // 0x16000 is block 0x160, which is erased at the factory. The reset must erase it again, not
    // only restore blocks that hold factory data.
    device.Poke(kSelectorParam, 0x16000, std::vector<std::uint8_t>(256, 0x22));
    device.ResetToFactory();
    EXPECT_TRUE(device.Memory(kSelectorParam) == factory);
}

}  // namespace
}  // namespace veltro::sim
