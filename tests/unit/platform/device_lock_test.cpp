/*
 * Tests FlockHolderPid over lock-table text and DeviceLock::Take on real paths. The first test
 * checks which lines may name a holder. The second checks that a second Take of a held path fails
 * as InUse and names this process. The third checks that a missing path reports NotFound.
 */
#include "platform/linux/device_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/temp_dir.h"

namespace veltro::test {
namespace {

TEST(FlockHolderPid, FindsTheFlockOnTheFileAndNothingElse) {
    const std::string locks =
        "1: POSIX  ADVISORY  WRITE 900 00:1a:77 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 1234 00:1a:77 0 EOF\n"
        "2: -> FLOCK  ADVISORY  WRITE 1300 00:1a:77 0 EOF\n"
        "3: FLOCK  ADVISORY  WRITE 555 103:05:77 0 EOF\n"
        "4: FLOCK  ADVISORY  WRITE -1 00:1b:9 0 EOF\n"
        "5: FLOCK  ADVISORY  WRITE 42 00:1c:notanumber 0 EOF\n"
        "garbage\n";
    struct Case {
        const char* name;
        unsigned major, minor;
        std::uint64_t inode;
        std::int32_t pid;
    };
    // Device numbers are read as hex, so 103:05 is major 0x103 and minor 0x05. A holder pid of -1
    // gives 0, the same as no lock at all.
    const Case cases[] = {
        {"a POSIX lock before it is passed over", 0x00, 0x1a, 77, 1234},
        {"device numbers are hex", 0x103, 0x05, 77, 555},
        {"another inode", 0x00, 0x1a, 78, 0},
        {"a process in another PID namespace", 0x00, 0x1b, 9, 0},
        {"no such file", 0x08, 0x01, 12, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::FlockHolderPid(locks, c.major, c.minor, c.inode), c.pid) << c.name;
    }
    EXPECT_EQ(platform::FlockHolderPid("", 0, 0x1a, 77), 0);
}

// Two takes in one process are two programs to the kernel: a flock belongs to the open file.
TEST(DeviceLock, ASecondTakeIsInUseAndNamesTheHolderUntilTheFirstGoes) {
    auto work = platform::TempDir::Create();
    ASSERT_TRUE(work);
    const std::string node = work->PathFor("node");
    std::ofstream(node) << "x";
    // The expected holder name is this process's own comm, read the same way the lock code would
    // report it.
    std::ifstream comm("/proc/self/comm");
    std::string self;
    std::getline(comm, self);

    // Both a regular file and a directory are taken, so Take must not depend on the path being a
    // device node.
    for (const std::string& path : {node, work->Path()}) {
        HidOpenError error;
        auto first = platform::DeviceLock::Take(path, &error);
        ASSERT_TRUE(first.has_value()) << path;
        EXPECT_EQ(error.kind, HidOpenErrorKind::None);

        EXPECT_FALSE(platform::DeviceLock::Take(path, &error).has_value()) << path;
        EXPECT_EQ(error.kind, HidOpenErrorKind::InUse) << path;
        EXPECT_EQ(error.holder, (DeviceHolder{self, static_cast<std::int32_t>(::getpid())}));

        // Releasing the first lock lets the third take succeed. Clearing error keeps the InUse
        // from above from carrying over.
        first.reset();
        error = {};
        EXPECT_TRUE(platform::DeviceLock::Take(path, &error).has_value()) << path;
    }
}

TEST(DeviceLock, AMissingNodeIsNotFound) {
    HidOpenError error;
    EXPECT_FALSE(platform::DeviceLock::Take("/nonexistent/hidraw9", &error).has_value());
    EXPECT_EQ(error.kind, HidOpenErrorKind::NotFound);
}

}  // namespace
}  // namespace veltro::test
