#include "platform/device_lock.h"

#include <gtest/gtest.h>
#include <process.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/temp_dir.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;

// A folder of the user's own, removed with what the test left in it.
fs::path Folder(const platform::TempDir& temp) {
    return fs::path(std::u8string(temp.Path().begin(), temp.Path().end()));
}

// A byte-range lock belongs to the handle: two takes in one process are two programs to it.
TEST(DeviceLockOnWindows, ASecondTakeIsInUseAndNamesTheHolderUntilTheFirstGoes) {
    const auto temp = platform::TempDir::Create();
    ASSERT_TRUE(temp);
    const fs::path work = Folder(*temp);
    const std::string file = (work / "node").string();
    std::ofstream(file) << "x";
    const DeviceHolder self{"test_platform_windows", _getpid()};

    for (const std::string& path : {file, work.string()}) {
        HidOpenError error;
        auto first = platform::DeviceLock::Take(path, &error);
        ASSERT_TRUE(first.has_value()) << path;
        EXPECT_EQ(error.kind, HidOpenErrorKind::None);

        EXPECT_FALSE(platform::DeviceLock::Take(path, &error).has_value()) << path;
        EXPECT_EQ(error.kind, HidOpenErrorKind::InUse) << path;
        EXPECT_EQ(error.holder, self) << path;

        // The moved-to lock holds on; only its end lets the path go.
        platform::DeviceLock moved = std::move(*first);
        first.reset();
        EXPECT_FALSE(platform::DeviceLock::Take(path, &error).has_value()) << path;
        { [[maybe_unused]] const platform::DeviceLock gone = std::move(moved); }
        error = {};
        EXPECT_TRUE(platform::DeviceLock::Take(path, &error).has_value()) << path;
        EXPECT_EQ(error.kind, HidOpenErrorKind::None) << path;
    }
}

TEST(DeviceLockOnWindows, AMissingPathIsNotFound) {
    const auto temp = platform::TempDir::Create();
    ASSERT_TRUE(temp);
    const fs::path work = Folder(*temp);
    for (const fs::path& missing : {work / "gone", work / "gone" / "deeper"}) {
        HidOpenError error;
        EXPECT_FALSE(platform::DeviceLock::Take(missing.string(), &error).has_value());
        EXPECT_EQ(error.kind, HidOpenErrorKind::NotFound) << missing.string();
    }
}

// A folder with a name outside ASCII is found: the path goes to the system as UTF-16.
TEST(DeviceLockOnWindows, TakesAFolderWithAChineseName) {
    const auto temp = platform::TempDir::Create();
    ASSERT_TRUE(temp);
    const fs::path chinese = Folder(*temp) / fs::path(u8"设备");
    fs::create_directories(chinese);
    HidOpenError error;
    const std::string utf8(reinterpret_cast<const char*>(chinese.u8string().c_str()));
    auto lock = platform::DeviceLock::Take(utf8, &error);
    ASSERT_TRUE(lock.has_value());
    EXPECT_FALSE(platform::DeviceLock::Take(utf8, &error).has_value());
    EXPECT_EQ(error.kind, HidOpenErrorKind::InUse);
}

}  // namespace
}  // namespace veltro::test
