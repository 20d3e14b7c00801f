// Packages nested deeper than any path the system resolves, and removals the system refuses.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/linux/folder_tree.h"
#include "unit/archive/archive_fixtures.h"
#include "update/archive.h"

namespace veltro {
namespace {

namespace fs = test::fs;
using test::ReadFile;
using test::Sandbox;
using test::WriteFile;

constexpr int kDepth = 2100;
constexpr const char* kLevel = "dd";

// Writes a file by descriptor, where its path would be too long to name.
void WriteAt(int folder, const char* name, const std::string& text) {
    const int fd = openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << name << ": " << std::strerror(errno);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

// An unpack folder whose "dd" chain runs kDepth folders down, far past PATH_MAX, with update
// files and links out of the tree at the bottom, beside a shallow folder listed before it.
class DeepPackage : public testing::Test {
  protected:
    void SetUp() override {
        WriteFile(sandbox / "canary", "canary");
        WriteFile(sandbox / "outside/canary.vup", "outside");
        WriteFile(unpack + "/c/shallow.vup", "shallow");
        int fd = open(unpack.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        for (int i = 0; i < kDepth; ++i) {
            ASSERT_EQ(mkdirat(fd, kLevel, 0700), 0) << i << ": " << std::strerror(errno);
            const int next = openat(fd, kLevel, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            ASSERT_GE(next, 0) << i << ": " << std::strerror(errno);
            fd = next;
            bottom += std::string("/") + kLevel;
        }
        // By the choice rule the link is passed over and the first plain file is taken.
        ASSERT_EQ(symlinkat((sandbox / "outside/canary.vup").c_str(), fd, "a.vup"), 0);
        ASSERT_EQ(symlinkat((sandbox / "outside").c_str(), fd, "b"), 0);
        WriteAt(fd, "c.vup", "deep");
        WriteAt(fd, "d.vup", "deeper");
        close(fd);
        ASSERT_GT(bottom.size(), static_cast<std::size_t>(PATH_MAX));
    }

    void ExpectOutsideUntouched() {
        EXPECT_EQ(ReadFile(sandbox / "canary"), "canary");
        EXPECT_EQ(ReadFile(sandbox / "outside/canary.vup"), "outside");
        EXPECT_EQ(test::TreeOf(sandbox.Root()),
                  (std::set<std::string>{"canary", "outside", "outside/canary.vup"}));
    }

    Sandbox sandbox;
    const std::string unpack = sandbox / "TmpTmp";
    std::string bottom = unpack;
    platform::LinuxFolderTree folders;
};

TEST_F(DeepPackage, IsSearchedToTheBottomAndRemovedWithNothingOutsideTouched) {
    EXPECT_EQ(FindUpdateFile(folders, unpack), bottom + "/c.vup");

    EXPECT_EQ(DeleteTree(folders, unpack), "");

    EXPECT_FALSE(fs::exists(fs::symlink_status(unpack)));
    ExpectOutsideUntouched();
}

// Marks a file immutable, which even root can neither remove nor remove anything from when it
// is a folder, and clears the mark again at the end.
class ImmutableFile {
  public:
    explicit ImmutableFile(const std::string& path) : path_(path) { why_ = SetFlag(true); }
    ~ImmutableFile() {
        if (why_.empty()) SetFlag(false);
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    // Empty when the file is immutable now, else why this file system cannot make it so.
    const std::string& WhyNot() const { return why_; }

  private:
    std::string SetFlag(bool on) {
        const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::strerror(errno);
        int flags = 0;
        std::string why;
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            why = std::string("no file flags here: ") + std::strerror(errno);
        } else {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
                why = std::string("cannot mark a file immutable: ") + std::strerror(errno);
            }
        }
        close(fd);
        return why;
    }

    std::string path_;
    std::string why_;
};

TEST(DeleteTree, ReportsWhatTheSystemWouldNotRemoveAndRemovesTheRest) {
    Sandbox sandbox;
    const std::string tree = sandbox / "TmpTmp";
    WriteFile(tree + "/a/b/stuck", "stuck");
    WriteFile(tree + "/a/b/loose", "loose");
    WriteFile(tree + "/a/sibling/file", "gone");
    WriteFile(tree + "/z.vup", "gone");
    const ImmutableFile stuck(tree + "/a/b/stuck");
    if (!stuck.WhyNot().empty()) GTEST_SKIP() << stuck.WhyNot();
    platform::LinuxFolderTree folders;

    const std::string stayed = DeleteTree(folders, tree);

    EXPECT_NE(stayed.find("'stuck'"), std::string::npos) << stayed;
    EXPECT_NE(stayed.find(std::strerror(EPERM)), std::string::npos) << stayed;
    EXPECT_EQ(test::TreeOf(sandbox.Root()),
              (std::set<std::string>{"TmpTmp", "TmpTmp/a", "TmpTmp/a/b", "TmpTmp/a/b/stuck"}));
}

TEST(DeleteTree, ReportsALinkInPlaceOfTheFolderThatItCannotRemove) {
    Sandbox sandbox;
    WriteFile(sandbox / "outside/canary", "canary");
    test::MakeLink(sandbox / "outside", sandbox / "parent/TmpTmp");
    const ImmutableFile parent(sandbox / "parent");
    if (!parent.WhyNot().empty()) GTEST_SKIP() << parent.WhyNot();
    platform::LinuxFolderTree folders;

    const std::string stayed = DeleteTree(folders, sandbox / "parent/TmpTmp");

    EXPECT_NE(stayed.find("TmpTmp"), std::string::npos) << stayed;
    EXPECT_TRUE(fs::is_symlink(sandbox / "parent/TmpTmp"));
    EXPECT_EQ(ReadFile(sandbox / "outside/canary"), "canary");
}

}  // namespace
}  // namespace veltro
