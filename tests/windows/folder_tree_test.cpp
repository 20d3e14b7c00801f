// Walking, measuring and removing an unpacked package on Windows, reparse points included.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <winioctl.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/temp_dir.h"
#include "platform/windows/folder_tree.h"
#include "update/archive.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;
using platform::FolderUsage;
using platform::LongPath;
using platform::MeasureFolder;
using platform::WindowsFolderTree;

fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void Write(const std::wstring& longPath, const std::string& text) {
    const HANDLE file = CreateFileW(longPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// A junction (a mount-point reparse point) at link, leading to target; false where the system
// cannot make one.
bool MakeJunction(const fs::path& link, const fs::path& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    const HANDLE folder =
        CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + target.wstring();
    const std::wstring print = target.wstring();
    // The mount point's layout: tag, data length, reserved, then the two names' offsets and
    // lengths in bytes, then both names, each ended by a zero.
    std::vector<unsigned char> buffer(8 + 8 + (substitute.size() + print.size() + 2) * 2);
    auto put16 = [&](std::size_t at, std::size_t value) {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(&buffer[at], &v, 2);
    };
    const std::uint32_t tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(&buffer[0], &tag, 4);
    put16(4, buffer.size() - 8);
    put16(8, 0);
    put16(10, substitute.size() * 2);
    put16(12, (substitute.size() + 1) * 2);
    put16(14, print.size() * 2);
    std::memcpy(&buffer[16], substitute.c_str(), (substitute.size() + 1) * 2);
    std::memcpy(&buffer[16 + (substitute.size() + 1) * 2], print.c_str(), (print.size() + 1) * 2);
    DWORD returned = 0;
    const BOOL made =
        DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                        static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(folder);
    if (!made) RemoveDirectoryW(link.c_str());
    return made;
}

class FolderTreeTest : public testing::Test {
  protected:
    void SetUp() override {
        outside = platform::TempDir::Create();
        temp = platform::TempDir::Create();
        ASSERT_TRUE(outside && temp);
        root = PathOf(temp->Path()) / "TmpTmp";
        fs::create_directories(root);
        // What a link from the package would lead to: an update file and a large file.
        std::ofstream(PathOf(outside->PathFor("planted.vup"))) << "not the package's";
        std::ofstream(PathOf(outside->PathFor("large.bin"))) << std::string(1 << 20, 'x');
    }

    std::optional<platform::TempDir> outside;
    std::optional<platform::TempDir> temp;
    fs::path root;
    WindowsFolderTree tree;
};

// A package nested past MAX_PATH, with a read-only file, is walked and removed whole.
TEST_F(FolderTreeTest, WalksAndRemovesATreeDeeperThanMaxPath) {
    std::wstring deep = LongPath(Utf8(root));
    for (int i = 0; i < 30; ++i) {
        deep += L"\\folder-" + std::to_wstring(i);
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << i;
    }
    ASSERT_GT(deep.size(), std::size_t{MAX_PATH});
    Write(deep + L"\\UPDATE.VUP", "update");
    Write(deep + L"\\read-only.txt", "kept?");
    SetFileAttributesW((deep + L"\\read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY);

    const std::string found = FindUpdateFile(tree, Utf8(root));
    EXPECT_TRUE(found.ends_with("folder-29/UPDATE.VUP")) << found;
    const FolderUsage usage = MeasureFolder(Utf8(root), {1 << 30, 1000});
    EXPECT_EQ(usage.entries, 32u);
    EXPECT_EQ(usage.bytes, 11u);
    EXPECT_EQ(tree.Remove(Utf8(root)), "");
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(tree.Remove(Utf8(root)), "") << "nothing left to remove";
}

// A link in the unpack folder, or at its place, is an entry of its own: never entered, never
// counted through, removed as itself with what it leads to left alone.
TEST_F(FolderTreeTest, NeverFollowsAReparsePoint) {
    const fs::path target = PathOf(outside->Path());
    struct Link {
        const char* kind;
        fs::path path;
        bool made;
    };
    std::vector<Link> links = {
        {"symbolic link", root / "link",
         CreateSymbolicLinkW(
             (root / "link").c_str(), target.c_str(),
             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != FALSE},
        {"junction", root / "junction", MakeJunction(root / "junction", target)},
    };
    // Wine 8 reports a symbolic link as made, but neither lists it nor tells its attributes,
    // and makes no junction: there this test has nothing to look at.
    std::uint64_t made = 0;
    for (Link& link : links) {
        const DWORD attributes = GetFileAttributesW(link.path.c_str());
        link.made = link.made && attributes != INVALID_FILE_ATTRIBUTES &&
                    (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (link.made) ++made;
    }
    if (made == 0) GTEST_SKIP() << "this system makes no reparse point that a listing shows";

    EXPECT_EQ(FindUpdateFile(tree, Utf8(root)), "");
    std::string result;
    EXPECT_EQ(FindFiles(tree, Utf8(root), UpdateFileVisitor, true, result), int(made));
    const FolderUsage usage = MeasureFolder(Utf8(root), {1 << 30, 1000});
    EXPECT_EQ(usage.entries, made);
    EXPECT_LT(usage.bytes, std::uint64_t{1} << 20);
    for (const Link& link : links) {
        if (!link.made) continue;
        EXPECT_EQ(tree.Walk(Utf8(link.path)), nullptr) << link.kind << " is no folder to walk";
        EXPECT_EQ(tree.Remove(Utf8(link.path)), "") << link.kind << " at the folder's place";
        EXPECT_TRUE(fs::exists(target / "planted.vup")) << link.kind;
        break;
    }
    EXPECT_EQ(tree.Remove(Utf8(root)), "");
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(fs::exists(target / "planted.vup"));
    EXPECT_TRUE(fs::exists(target / "large.bin"));
}

}  // namespace
}  // namespace veltro::test
