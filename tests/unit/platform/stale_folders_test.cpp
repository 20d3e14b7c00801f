// Private folders left by runs that were killed.

#include "platform/linux/stale_folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/remove_tree.h"

namespace veltro {
namespace {

namespace fs = std::filesystem;

class StaleFolders : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "stale-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        base = pattern;
        outside = base / "outside";
        fs::create_directory(outside);
        std::ofstream(outside / "canary") << "keep";
    }
    void TearDown() override { platform::RemoveTree(base.string()); }

    // A folder whose owner file holds this stamp, with a file in it.
    fs::path Folder(const std::string& name, const std::string& stamp) {
        const fs::path folder = base / name;
        fs::create_directories(folder / "Tmp");
        std::ofstream(folder / "Tmp" / "package.zip") << "partial";
        if (!stamp.empty()) std::ofstream(folder / platform::kOwnerFileName) << stamp << '\n';
        return folder;
    }

    // The stamp of a process that has ended.
    static std::string EndedProcessStamp() {
        const pid_t child = fork();
        if (child == 0) _exit(0);
        waitpid(child, nullptr, 0);
        return std::to_string(child) + " 1";
    }

    fs::path base;
    fs::path outside;
};

TEST_F(StaleFolders, OnlyFoldersOfEndedOwnersGo) {
    const std::string ended = EndedProcessStamp();
    // The pid of a live process with a start time it never had: a reused pid.
    const std::string reused = std::to_string(getpid()) + " 1";
    const fs::path gone = Folder("veltro-gone", ended);
    const fs::path reusedPid = Folder("veltro-reused", reused);
    const fs::path unmarked = Folder("veltro-unmarked", "");
    const fs::path garbled = Folder("veltro-garbled", "not a stamp");
    const fs::path notOurs = Folder("other-gone", ended);
    const fs::path kept = Folder("veltro-kept", ended);
    const fs::path live = Folder("veltro-live", "");
    ASSERT_TRUE(platform::MarkOwner(live.string()));
    // A link named like a private folder, to a folder whose owner is gone: neither it nor what
    // it points at is touched.
    std::ofstream(outside / platform::kOwnerFileName) << ended << '\n';
    fs::create_directory_symlink(outside, base / "veltro-link");
    // Nested past PATH_MAX, which only a removal relative to directory descriptors can empty.
    int dir = open(gone.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < 400 && dir >= 0; ++level) {
        const std::string name(12, 'd');
        ASSERT_EQ(mkdirat(dir, name.c_str(), 0700), 0) << level;
        const int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(dir);
        dir = next;
    }
    ASSERT_GE(dir, 0);
    close(dir);

    EXPECT_EQ(platform::RemoveStaleFolders(base.string(), kept.string()), 2);

    EXPECT_FALSE(fs::exists(gone));
    EXPECT_FALSE(fs::exists(reusedPid));
    for (const fs::path& stays : {unmarked, garbled, notOurs, kept, live}) {
        EXPECT_TRUE(fs::exists(stays / "Tmp" / "package.zip")) << stays;
    }
    EXPECT_TRUE(fs::is_symlink(base / "veltro-link"));
    EXPECT_TRUE(fs::exists(outside / "canary"));
}

}  // namespace
}  // namespace veltro
