/*
 * Tests the folder that keeps a simulated device between runs: device.json holds its
 * configuration, and param.bin and data.bin hold its two memories. Opening a missing folder
 * creates it with the factory state. Save writes back only the files whose contents changed, and
 * reopening gives back the saved memory and configuration. A folder whose files have the wrong
 * size or bad JSON is refused with an error, and those files are left as they were.
 */
#include "sim/sim_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/sim_link.h"

namespace veltro::sim {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the temp dir, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::random_device random;
        // A random number in the name keeps separate runs apart. create_directories leaves an
        // existing folder as it is.
        path = fs::temp_directory_path() / ("veltro-sim-test-" + std::to_string(random()));
        fs::create_directories(path);
    }
    ~TempDir() {
        // Errors from removal are ignored so that the destructor never throws.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

void WriteText(const fs::path& path, const std::string& text) {
    // Binary mode writes the bytes exactly, with no line-end translation.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file. A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SimStateFolderTest, NewFolderHoldsTheFactoryState) {
    TempDir temp;
    const fs::path dir = temp.path / "device";  // created on the way
    std::string error;
    auto folder = SimStateFolder::Open(dir, &error);
    ASSERT_NE(folder, nullptr) << error;
    ASSERT_TRUE(folder->Save(&error)) << error;
    EXPECT_TRUE(fs::exists(dir / "device.json"));
    // Both memory files take the factory capacity, 8 MiB.
    EXPECT_EQ(fs::file_size(dir / "param.bin"), 0x800000u);
    EXPECT_EQ(fs::file_size(dir / "data.bin"), 0x800000u);

    const SimulatedDevice factory{SimConfig{}};
    EXPECT_TRUE(FileBytes(dir / "param.bin") == factory.Memory(kSelectorParam));
    EXPECT_TRUE(FileBytes(dir / "data.bin") == factory.Memory(kSelectorData));
    EXPECT_EQ(folder->Device().Config().firmwareVersion, 1011u);
}

TEST(SimStateFolderTest, SavedMemoryComesBack) {
    TempDir temp;
    std::string error;
    std::vector<std::uint8_t> param, data;
    {
        auto folder = SimStateFolder::Open(temp.path, &error);
        ASSERT_NE(folder, nullptr) << error;
        // Changed the way the program changes it: through the link.
        SimHidBackend backend(folder->Device());
        DeviceLink hid(backend, 30);
        ASSERT_TRUE(hid.FindAndOpen());
        const std::vector<std::uint8_t> block = test::Pattern(512, 4);
        // A write command followed by two 256-byte blocks of pattern data, changing param memory
        // the way the program does.
        ASSERT_TRUE(hid.SendCommand(CMD_WRITE, 0x160, 2, 0, kSelectorParam, ByteSum(block)));
        ASSERT_EQ(hid.WriteBlocks(2, block.data()), 512);
        folder->Device().Poke(kSelectorData, 0x7FFFFC, {1, 2, 3, 4});  // the last bytes too
        // These copies, taken before Save, are what the reopened folder must give back.
        param = folder->Device().Memory(kSelectorParam);
        data = folder->Device().Memory(kSelectorData);
        ASSERT_TRUE(folder->Save(&error)) << error;
    }
    // The first folder is out of scope, so this open reads only what Save put on disk.
    auto reopened = SimStateFolder::Open(temp.path, &error);
    ASSERT_NE(reopened, nullptr) << error;
    EXPECT_TRUE(reopened->Device().Memory(kSelectorParam) == param);
    EXPECT_TRUE(reopened->Device().Memory(kSelectorData) == data);
}

TEST(SimStateFolderTest, ConfigurationIsReadAndKept) {
    TempDir temp;
    // Every field is one the configuration keeps; capacity 4194304 is 0x400000, which is 4 MiB.
    WriteText(temp.path / "device.json",
              R"({"firmwareVersion": 1010, "capacity": 4194304,
                  "timing": {"reportDelayUs": 1000},
                  "keepsTransferAcrossOpens": true,
                  "faults": {"failWrite": 2, "stalled": true}})");
    std::string error;
    auto folder = SimStateFolder::Open(temp.path, &error);
    ASSERT_NE(folder, nullptr) << error;
    const SimConfig config = folder->Device().Config();
    EXPECT_EQ(config.firmwareVersion, 1010u);
    EXPECT_EQ(config.capacity, 0x400000u);
    EXPECT_EQ(config.timing.reportDelayUs, 1000u);
    EXPECT_EQ(config.faults.failWrite, 2u);
    EXPECT_TRUE(config.faults.stalled);
    EXPECT_TRUE(config.keepsTransferAcrossOpens);
    ASSERT_TRUE(folder->Save(&error)) << error;
    // The memory files follow the configured capacity, not the 8 MiB default.
    EXPECT_EQ(fs::file_size(temp.path / "param.bin"), 0x400000u);

    // What Save writes back reads the same again.
    SimConfig again;
    // Serialising, parsing and serialising again must give the same text.
    ASSERT_TRUE(SimConfigFromJson(SimConfigToJson(config), &again, &error)) << error;
    EXPECT_EQ(SimConfigToJson(again), SimConfigToJson(config));
}

// A run that changes nothing writes nothing, and one that changes a memory writes that memory
// alone: a 64 MiB device is not written back twice over for a probe.
TEST(SimStateFolderTest, SaveWritesOnlyWhatChanged) {
    TempDir temp;
    std::string error;
    {
        auto folder = SimStateFolder::Open(temp.path, &error);
        ASSERT_NE(folder, nullptr) << error;
        ASSERT_TRUE(folder->Save(&error)) << error;
    }
    // Modification times show which files a Save rewrote.
    const auto stamp = [&](const char* name) { return fs::last_write_time(temp.path / name); };
    // Far in the past, so that any write shows; in whole seconds, which every file system keeps
    // as they are (the clock's zero is before what Windows' file times can hold).
    const fs::file_time_type past = std::chrono::floor<std::chrono::seconds>(
        fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 10));
    // Every file is stamped in the past, so that any rewrite moves its time.
    for (const char* name : {"device.json", "param.bin", "data.bin"}) {
        fs::last_write_time(temp.path / name, past);
    }
    auto folder = SimStateFolder::Open(temp.path, &error);
    ASSERT_NE(folder, nullptr) << error;
    ASSERT_TRUE(folder->Save(&error)) << error;
    // Nothing changed since the open, so Save must leave all three files untouched.
    for (const char* name : {"device.json", "param.bin", "data.bin"}) {
        EXPECT_EQ(stamp(name), past) << name << " was written unchanged";
    }
    // Poking data memory changes it alone: data.bin is rewritten and param.bin keeps its old time.
    folder->Device().Poke(kSelectorData, 0, {1, 2, 3});
    ASSERT_TRUE(folder->Save(&error)) << error;
    EXPECT_NE(stamp("data.bin"), past);
    EXPECT_EQ(stamp("param.bin"), past);
    // The poke's third byte, value 3, reached the file.
    EXPECT_EQ(FileBytes(temp.path / "data.bin")[2], 3);
}

struct BadFolderCase {
    const char* name;
    const char* file;
    std::string content;
    // Text the error must contain: the file at fault, a field or its rule.
    const char* errorMentions;
};

// Prints the case name only; otherwise content of up to 8 MiB would be dumped into gtest's output.
void PrintTo(const BadFolderCase& c, std::ostream* os) {
    *os << c.name;
}

class BadFolderTest : public ::testing::TestWithParam<BadFolderCase> {};

// Each case writes one bad file into an otherwise empty folder. Open must fail, name the problem,
// and leave that file byte for byte as it was written.
TEST_P(BadFolderTest, RefusedWithAnError) {
    const BadFolderCase& c = GetParam();
    TempDir temp;
    WriteText(temp.path / c.file, c.content);
    std::string error;
    EXPECT_EQ(SimStateFolder::Open(temp.path, &error), nullptr);
    EXPECT_NE(error.find(c.errorMentions), std::string::npos) << error;
    // Nothing was written over what the user has.
    EXPECT_EQ(FileBytes(temp.path / c.file),
              std::vector<std::uint8_t>(c.content.begin(), c.content.end()));
}

// 1000 bytes is far short of the 8 MiB default, and 0x800001 is one byte over it. 5000 is not a
// whole number of sectors, and 4294967296 is 2^32, one past the largest 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Folders, BadFolderTest,
    ::testing::Values(
        BadFolderCase{"ParamTooShort", "param.bin", std::string(1000, '\0'), "param.bin"},
        BadFolderCase{"DataOneByteLong", "data.bin", std::string(0x800001, 'x'), "data.bin"},
        BadFolderCase{"JsonNotAnObject", "device.json", "[1, 2]", "device.json"},
        BadFolderCase{"JsonBroken", "device.json", "{\"capacity\": ", "device.json"},
        BadFolderCase{"CapacityNotSectors", "device.json", R"({"capacity": 5000})", "capacity"},
        BadFolderCase{"CapacityWrongType", "device.json", R"({"capacity": "big"})", "device.json"},
        // Out of range is refused, not wrapped or cut: -1 would be a fault on the 4294967295th
        // command, 1.5 the first, 2^32 none at all.
        BadFolderCase{"NegativeCount", "device.json", R"({"faults": {"failWrite": -1}})",
                      "failWrite must be a whole number"},
        BadFolderCase{"FractionalDelay", "device.json", R"({"timing": {"reportDelayUs": 1.5}})",
                      "reportDelayUs must be a whole number"},
        BadFolderCase{"TooLarge", "device.json", R"({"firmwareVersion": 4294967296})",
                      "firmwareVersion must be a whole number"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltro::sim
