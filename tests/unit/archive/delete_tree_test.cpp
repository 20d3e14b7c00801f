// Removing an unpacked package: whatever the package holds, nothing outside it goes.

#include <gtest/gtest.h>

#include "unit/archive/archive_fixtures.h"
#include "update/archive.h"

namespace veltro {
namespace {

namespace fs = test::fs;
using test::MakeLink;
using test::ReadFile;
using test::Sandbox;
using test::WriteFile;

// Files outside the tree that links inside it point at.
class DeleteTreeWithCanaries : public testing::Test {
  protected:
    // Canaries sit at both kinds of link target the tests use: a file directly in the sandbox and
    // a file inside a folder outside the tree.
    void SetUp() override {
        WriteFile(sandbox / "canary", "canary");
        WriteFile(sandbox / "outside/canary", "canary in a folder");
    }
    // Called after DeleteTree; a missing or changed canary means the removal went through a link
    // into what it points at.
    void ExpectCanariesAlive() {
        EXPECT_EQ(ReadFile(sandbox / "canary"), "canary");
        EXPECT_EQ(ReadFile(sandbox / "outside/canary"), "canary in a folder");
    }
    Sandbox sandbox;
    platform::LinuxFolderTree folders;
};

TEST_F(DeleteTreeWithCanaries, RemovesLinksAsLinks) {
    const std::string tree = sandbox / "TmpTmp";
    WriteFile(tree + "/update.vup", "data");
    WriteFile(tree + "/a/b/c/deep.txt", "data");
    // The links cover an absolute link to a file, an absolute link to a folder, a relative link,
    // and one whose target never exists; each must go as a link.
    MakeLink(sandbox / "canary", tree + "/to_file");
    MakeLink(sandbox / "outside", tree + "/a/to_folder");
    MakeLink("../../outside", tree + "/a/b/relative_to_folder");
    MakeLink(tree + "/missing", tree + "/dangling");

    EXPECT_EQ(DeleteTree(folders, tree), "");

    // symlink_status does not follow a link, so a link left at the tree's own path still counts as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    ExpectCanariesAlive();
}

TEST_F(DeleteTreeWithCanaries, RemovesOnlyTheLinkWhenTheFolderIsOne) {
    // With a trailing slash the system resolves through the link to its target folder, so each
    // form must still remove only the link; the link is made anew each round because the round
    // before removed it.
    for (const std::string suffix : {"", "/", "//"}) {
        const std::string link = sandbox / "TmpTmp";
        MakeLink(sandbox / "outside", link);
        EXPECT_EQ(DeleteTree(folders, link + suffix), "");
        EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << '"' << suffix << '"';
        ExpectCanariesAlive();
    }
}

TEST_F(DeleteTreeWithCanaries, EmptiesFoldersThePackageLeftWithoutPermissions) {
    const std::string tree = sandbox / "TmpTmp";
    WriteFile(tree + "/locked/inner/file", "data");
    WriteFile(tree + "/readonly/file", "data");
    // inner is locked first, because once locked has no permissions, locked/inner can no longer be
    // reached to change.
    fs::permissions(tree + "/locked/inner", fs::perms::none);
    fs::permissions(tree + "/locked", fs::perms::none);
    fs::permissions(tree + "/readonly", fs::perms::owner_read | fs::perms::owner_exec);

    EXPECT_EQ(DeleteTree(folders, tree), "");

    EXPECT_FALSE(fs::exists(tree));
}

// A missing path, a plain file and the empty string each return no report and leave both canaries
// alone.
TEST_F(DeleteTreeWithCanaries, DoesNothingVisibleForWhatIsNoFolder) {
    EXPECT_EQ(DeleteTree(folders, sandbox / "missing"), "");
    // A file stays: only folders are removed.
    EXPECT_EQ(DeleteTree(folders, sandbox / "canary"), "");
    EXPECT_EQ(DeleteTree(folders, ""), "");
    ExpectCanariesAlive();
}

}  // namespace
}  // namespace veltro
