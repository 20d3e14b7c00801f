// The walk that measures an unpack folder: what it counts, what it never follows, where it
// stops.

#include "platform/linux/folder_usage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "unit/archive/archive_fixtures.h"

namespace veltro {
namespace {

namespace fs = test::fs;
using platform::FolderUsage;
using platform::MeasureFolder;
using test::Sandbox;
using test::WriteFile;

// The same struct serves as caps, with bytes first and entries second as the braces below show;
// maximal values can never be passed.
constexpr FolderUsage kNoCaps{UINT64_MAX, UINT64_MAX};
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// lstat measures a link itself and not its target; st_blocks counts 512-byte units, so this is the
// space allocated and not the file length, and 0 when lstat fails.
std::uint64_t BlocksOf(const fs::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_blocks) * 512 : 0;
}

TEST(MeasureFolder, CountsEveryEntryBelowAndTheirBlocksButFollowsNoLink) {
    Sandbox sandbox;
    const fs::path top = sandbox / "top";
    WriteFile(top / "a.bin", std::string(3 * kMiB, 'a'));
    WriteFile(top / "sub/b.bin", std::string(kMiB, 'b'));
    fs::create_directories(top / "sub/empty");
    // Much lies behind the links, none of it under top.
    WriteFile(sandbox / "outside/big.bin", std::string(8 * kMiB, 'o'));
    for (int i = 0; i < 50; ++i) WriteFile(sandbox / ("outside/f" + std::to_string(i)), "x");
    test::MakeLink(sandbox / "outside", top / "sub/to_folder");
    test::MakeLink(sandbox / "outside/big.bin", top / "to_file");

    const FolderUsage usage = MeasureFolder(top.string(), kNoCaps);

    // top itself is not counted, and nothing behind the links adds an entry.
    EXPECT_EQ(usage.entries, 6u);  // a.bin sub sub/b.bin sub/empty sub/to_folder to_file
    std::uint64_t blocks = 0;
    for (const char* name :
         {"a.bin", "sub", "sub/b.bin", "sub/empty", "sub/to_folder", "to_file"}) {
        blocks += BlocksOf(top / name);
    }
    // The bytes are the sum of the allocated blocks of those same six entries, folders and links
    // included.
    EXPECT_EQ(usage.bytes, blocks);
    EXPECT_GE(usage.bytes, 4 * kMiB);
    // big.bin alone is 8 MiB, so staying below that shows the walk never reached it through
    // to_file.
    EXPECT_LT(usage.bytes, 8 * kMiB);
}

TEST(MeasureFolder, StopsAsSoonAsACapIsPassed) {
    Sandbox sandbox;
    for (int i = 0; i < 40; ++i) {
        // i % 4 spreads 40 files of 64 KiB over d0 to d3, giving 44 entries with the folders.
        WriteFile(sandbox / ("top/d" + std::to_string(i % 4) + "/f" + std::to_string(i)),
                  std::string(64 * 1024, 'x'));
    }
    const std::string top = sandbox / "top";
    const FolderUsage all = MeasureFolder(top, kNoCaps);
    ASSERT_EQ(all.entries, 44u);

    const FolderUsage byCount = MeasureFolder(top, {UINT64_MAX, 10});
    // The walk stops on the entry that passes the cap, so a cap of 10 yields 11.
    EXPECT_EQ(byCount.entries, 11u);

    const FolderUsage bySize = MeasureFolder(top, {256 * 1024, UINT64_MAX});
    EXPECT_GT(bySize.bytes, 256u * 1024);
    // Only a handful of 64 KiB files fit under 256 KiB, so far fewer than 22 of the 44 entries are
    // counted.
    EXPECT_LT(bySize.entries, all.entries / 2);

    EXPECT_EQ(MeasureFolder(top, {all.bytes, all.entries}).entries, all.entries);  // at, not past
}

TEST(MeasureFolder, ReachesBelowThePathLengthLimit) {
    Sandbox sandbox;
    const std::string name(200, 'n');
    int fd = open((sandbox / "").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(mkdirat(fd, "top", 0700), 0);
    int at = openat(fd, "top", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    // With 200-byte names the path grows 201 bytes a level, so PATH_MAX / 200 + 5 levels runs past
    // the limit; a PATH_MAX of 4096 gives 25 levels.
    const int depth = PATH_MAX / static_cast<int>(name.size()) + 5;
    // Each level is made and opened relative to the one above, since its full path would be too
    // long to name.
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(mkdirat(at, name.c_str(), 0700), 0);
        const int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(at);
        ASSERT_GE(next, 0);
        at = next;
    }
    const int file = openat(at, "deepest", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "x", 1), 1);
    close(file);
    close(at);

    // One entry for each nested folder, plus the file at the bottom.
    EXPECT_EQ(MeasureFolder(sandbox / "top", kNoCaps).entries,
              static_cast<std::uint64_t>(depth) + 1);
}

TEST(MeasureFolder, WhatIsNoFolderHoldsNothing) {
    Sandbox sandbox;
    WriteFile(sandbox / "file", "text");
    WriteFile(sandbox / "target/inside", "text");
    test::MakeLink(sandbox / "target", sandbox / "link");
    // The link leads to a folder with a file in it, yet it counts as holding nothing, just like a
    // missing path or a plain file.
    for (const char* path : {"missing", "file", "link"}) {
        const FolderUsage usage = MeasureFolder(sandbox / path, kNoCaps);
        EXPECT_EQ(usage.entries, 0u) << path;
        EXPECT_EQ(usage.bytes, 0u) << path;
    }
}

}  // namespace
}  // namespace veltro
