// Which file of an unpacked package is taken as the update file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/archive/archive_fixtures.h"
#include "update/archive.h"

namespace veltro {
namespace {

using test::MakeLink;
using test::Sandbox;
using test::WriteFile;
using testing::ElementsAre;

// The cases pin the rule: in each folder a plain top-level file wins over any sub-folder, and the
// first such file in case-blind name order is taken. Otherwise sub-folders are tried backwards
// from the last in case-blind order, the first that yields a match decides, and the same rule
// applies inside it.
TEST(FindUpdateFile, FollowsTheChoiceRule) {
    platform::LinuxFolderTree tree;
    const struct {
        const char* what;
        std::vector<const char*> files;  // under the unpack folder
        const char* found;               // relative to it; "" for none
    } cases[] = {
        {"two folders deep", {"a/b/x.vup", "a/readme.txt"}, "a/b/x.vup"},
        {"top file over a sub-folder listed before it", {"a/x.vup", "b.vup"}, "b.vup"},
        {"top file over a sub-folder listed after it", {"b.vup", "z/x.vup"}, "b.vup"},
        {"last sub-folder", {"a/x.vup", "b/y.vup", "c/readme.txt"}, "b/y.vup"},
        {"last sub-folder, letters without case", {"B/y.vup", "a/x.vup"}, "B/y.vup"},
        {"first top file", {"b.vup", "a.vup"}, "a.vup"},
        {"first top file, letters without case", {"B.vup", "a.vup"}, "a.vup"},
        {"last sub-folder, chosen by the same rule inside",
         {"r/q.vup", "s/t/z.vup", "s/u.vup"},
         "s/u.vup"},
        {"upper-case name", {"UPDATE.VUP"}, "UPDATE.VUP"},
        {"mixed case", {"deep/Update.Vup"}, "deep/Update.Vup"},
        {"none", {"readme.txt", "sub/vup", "sub/x.vupx", "sub/x.vup.txt"}, ""},
        {"folder named like an update file", {"x.vup/readme.txt"}, ""},
        {"empty package", {}, ""},
    };
    for (const auto& c : cases) {
        // A fresh sandbox per case keeps the files of one case out of the next.
        Sandbox sandbox;
        const std::string unpack = sandbox / "TmpTmp";
        // Made explicitly so the empty package still has an unpack folder to search.
        test::fs::create_directory(unpack);
        for (const char* file : c.files) WriteFile(unpack + "/" + file, file);
        // An empty found field means FindUpdateFile must return the empty string.
        const std::string expected = *c.found == '\0' ? "" : unpack + "/" + c.found;
        EXPECT_EQ(FindUpdateFile(tree, unpack), expected) << c.what;
    }
}

TEST(FindUpdateFile, NeitherFollowsNorTakesALink) {
    platform::LinuxFolderTree tree;
    Sandbox sandbox;
    const std::string unpack = sandbox / "TmpTmp";
    WriteFile(sandbox / "outside/real.vup", "outside");
    MakeLink(sandbox / "outside/real.vup", unpack + "/a.vup");
    MakeLink(sandbox / "outside", unpack + "/b");
    MakeLink(sandbox / "outside", unpack + "/c.vup");
    MakeLink("../outside/real.vup", unpack + "/d.vup");
    // Nothing is found even though b leads to a folder holding real.vup.
    EXPECT_EQ(FindUpdateFile(tree, unpack), "");

    // A plain file in a real sub-folder is still found beside the links.
    WriteFile(unpack + "/z/plain.vup", "inside");
    EXPECT_EQ(FindUpdateFile(tree, unpack), unpack + "/z/plain.vup");
}

// The unpack path is itself a link to a folder holding an update file, given with and without a
// trailing slash.
TEST(FindUpdateFile, LooksIntoNoFolderThatIsALink) {
    platform::LinuxFolderTree tree;
    Sandbox sandbox;
    WriteFile(sandbox / "outside/real.vup", "outside");
    MakeLink(sandbox / "outside", sandbox / "TmpTmp");
    EXPECT_EQ(FindUpdateFile(tree, sandbox / "TmpTmp"), "");
    EXPECT_EQ(FindUpdateFile(tree, sandbox / "TmpTmp/"), "");
}

// FindFiles returns how many times it called the visitor, or -1 when the start is not a folder it
// can list; with recursion the visitor is handed files and not the folders.
TEST(FindFiles, CountsVisitorCallsAndFailsOnAFolderItCannotList) {
    platform::LinuxFolderTree tree;
    Sandbox sandbox;
    const std::string root = sandbox / "root";
    WriteFile(root + "/a.txt", "");
    WriteFile(root + "/sub/b.txt", "");
    WriteFile(root + "/sub/deeper/c.txt", "");
    std::vector<std::string> seen;
    // The visitor records each path without the root prefix and returns false; every entry is
    // still seen, so false lets the walk go on.
    const FindVisitor record = [&](const std::string& path, EntryKind, std::string&) {
        seen.push_back(path.substr(root.size()));
        return false;
    };
    // Starts as a marker, to show at the end that failing calls leave the result alone.
    std::string result = "untouched";

    EXPECT_EQ(FindFiles(tree, root, record, true, result), 3);
    EXPECT_THAT(seen, ElementsAre("/a.txt", "/sub/b.txt", "/sub/deeper/c.txt"));

    seen.clear();  // without recursion the listing holds "." and ".." and the folder itself
    EXPECT_EQ(FindFiles(tree, root, record, false, result), 4);
    EXPECT_THAT(seen, ElementsAre("/.", "/..", "/a.txt", "/sub"));

    seen.clear();
    // A missing path and a plain file both fail before the visitor is called even once.
    EXPECT_EQ(FindFiles(tree, sandbox / "missing", record, true, result), -1);
    EXPECT_EQ(FindFiles(tree, root + "/a.txt", record, true, result), -1);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(result, "untouched");
}

// UpdateFileVisitor returns true and writes the path into the result only for a File entry whose
// text after the last dot is vup in any case.
TEST(UpdateFileVisitor, KeepsOnlyPlainFilesEndingInVup) {
    const struct {
        const char* path;
        EntryKind kind;
        bool kept;
    } cases[] = {
        {"/t/a.vup", EntryKind::File, true},      {"/t/UPDATE.VUP", EntryKind::File, true},
        {"/t/a.vup", EntryKind::Link, false},     {"/t/a.vup", EntryKind::Directory, false},
        {"/t/a.vup", EntryKind::Other, false},  // a pipe would block the reader
        {"/t/a.vup.bak", EntryKind::File, false}, {"/t/avup", EntryKind::File, false},
        {"/t.d/vup", EntryKind::File, false},  // after the last dot of the whole path: "d/vup"
        {"/t/.vup", EntryKind::File, true},
    };
    for (const auto& c : cases) {
        // A marker that a rejected entry must leave unchanged.
        std::string result = "before";
        EXPECT_EQ(UpdateFileVisitor(c.path, c.kind, result), c.kept) << c.path;
        EXPECT_EQ(result, c.kept ? c.path : "before") << c.path;
    }
}

}  // namespace
}  // namespace veltro
