#include "platform/device_lock.h"

#include <gtest/gtest.h>
#include <process.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace veltro::test {
namespace {

namespace fs = std::filesystem;

class Folder {
  public:
    Folder() {
        std::random_device random;
        path = fs::temp_directory_path() / ("veltro-lock-test-" + std::to_string(random()));
        fs::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// A byte-range lock belongs to the handle: two takes in one process are two programs to it.
TEST(DeviceLockOnWindows, ASecondTakeIsInUseAndNamesTheHolderUntilTheFirstGoes) {
    Folder work;
    const std::string file = (work.path / "node").string();
    std::ofstream(file) << "x";
    const DeviceHolder self{"test_platform_windows", _getpid()};

    for (const std::string& path : {file, work.path.string()}) {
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
    Folder work;
    for (const fs::path& missing : {work.path / "gone", work.path / "gone" / "deeper"}) {
        HidOpenError error;
        EXPECT_FALSE(platform::DeviceLock::Take(missing.string(), &error).has_value());
        EXPECT_EQ(error.kind, HidOpenErrorKind::NotFound) << missing.string();
    }
}

// A folder with a name outside ASCII is found: the path goes to the system as UTF-16.
TEST(DeviceLockOnWindows, TakesAFolderWithAChineseName) {
    Folder work;
    const fs::path chinese = work.path / fs::path(u8"设备");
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
