// Which archiver a package goes to, and what UnpackPackage does around the run, through a fake
// host.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "unit/archive/archive_fixtures.h"
#include "update/archive.h"

namespace veltro {
namespace {

using test::FakeArchiverHost;
using test::kNeverStop;
using test::Sandbox;
using testing::IsEmpty;

// Only the exact lower-case endings zip, rar and 7z count, so update.ZIP and update.7Z give None,
// and update.tar.gz gives None because it ends in gz.
TEST(PackageFormat, ComesFromTheEndOfTheNameWithLetterCaseCounting) {
    const struct {
        const char* path;
        PackageFormat format;
    } cases[] = {
        {"/t/pkg/update.zip", PackageFormat::Zip},
        {"/t/pkg/update.rar", PackageFormat::Rar},
        {"/t/pkg/update.7z", PackageFormat::SevenZip},
        {"/t/pkg/update.ZIP", PackageFormat::None},
        {"/t/pkg/update.Rar", PackageFormat::None},
        {"/t/pkg/update.7Z", PackageFormat::None},
        {"/t/pkg/update.tar.gz", PackageFormat::None},
        {"/t/pkg/update.vup", PackageFormat::None},
        {"/t/pkg/update", PackageFormat::None},
        {"/t/pkg/winrar", PackageFormat::Rar},  // the last characters decide, dot or none
        {"", PackageFormat::None},
    };
    // The path goes into the failure message so a failing case can be told apart.
    for (const auto& c : cases) EXPECT_EQ(PackageFormatOf(c.path), c.format) << c.path;
}

// The cases fix a preference order: zip and 7z go to 7zz, then 7z, then bsdtar; rar goes to unar,
// then unrar. Neither 7z nor bsdtar takes rar, and unrar takes nothing else.
TEST(ArchiverChoice, TakesTheFirstInstalledArchiverThatHandlesTheFormat) {
    const std::map<std::string, std::string> all = {{"7zz", "/bin/7zz"},
                                                    {"7z", "/bin/7z"},
                                                    {"bsdtar", "/bin/bsdtar"},
                                                    {"unar", "/bin/unar"},
                                                    {"unrar", "/bin/unrar"}};
    const struct {
        std::map<std::string, std::string> installed;
        const char* package;
        const char* program;  // nullptr: no archiver
    } cases[] = {
        {all, "p.zip", "/bin/7zz"},
        {all, "p.7z", "/bin/7zz"},
        {all, "p.rar", "/bin/unar"},
        {{{"7z", "/bin/7z"}}, "p.zip", "/bin/7z"},
        {{{"7z", "/bin/7z"}}, "p.rar", nullptr},
        {{{"bsdtar", "/bin/bsdtar"}, {"unar", "/bin/unar"}}, "p.7z", "/bin/bsdtar"},
        {{{"bsdtar", "/bin/bsdtar"}, {"unar", "/bin/unar"}}, "p.rar", "/bin/unar"},
        {{{"bsdtar", "/bin/bsdtar"}}, "p.rar", nullptr},
        {{{"unar", "/bin/unar"}, {"unrar", "/bin/unrar"}}, "p.rar", "/bin/unar"},
        {{{"unrar", "/bin/unrar"}}, "p.rar", "/bin/unrar"},
        {{{"unrar", "/bin/unrar"}}, "p.zip", nullptr},
        {{}, "p.zip", nullptr},
    };
    for (const auto& c : cases) {
        FakeArchiverHost host;
        host.installed = c.installed;
        // The target folder is the same for every case; only the package name and the installed
        // set change.
        const auto command = BuildArchiverCommand(host, "/t/TmpTmp", c.package);
        if (c.program == nullptr) {
            // gtest streams the message only when the check fails, that is, when command holds a
            // value, so the dereference inside it is valid.
            EXPECT_FALSE(command) << c.package << " went to " << command->program;
        } else {
            ASSERT_TRUE(command) << c.package;
            EXPECT_EQ(command->program, c.program) << c.package;
            // The chosen archiver's own table entry must claim the package's format.
            EXPECT_TRUE(Handles(*command->archiver, PackageFormatOf(c.package)));
        }
    }
}

// A fake host with every archiver, and an unpack folder whose parent exists.
class UnpackWithFakeHost : public testing::Test {
  protected:
    void SetUp() override {
        // 7zz covers zip and 7z and unar covers rar, so every lower-case package format finds an
        // archiver.
        host.installed = {{"7zz", "/bin/7zz"}, {"unar", "/bin/unar"}};
        // Its parent is the sandbox root, which already exists.
        folder = sandbox / "TmpTmp";
    }
    Sandbox sandbox;
    FakeArchiverHost host;
    std::string folder;
};

TEST_F(UnpackWithFakeHost, RunsNothingForAPackageThatIsNoArchiveOrHasNoArchiver) {
    // The upper-case ending makes it no archive at all, so no archiver is looked for.
    EXPECT_EQ(UnpackPackage(host, sandbox / "update.ZIP", folder, kNeverStop).status,
              UnpackStatus::NotAnArchive);
    host.installed.clear();
    EXPECT_EQ(UnpackPackage(host, sandbox / "update.zip", folder, kNeverStop).status,
              UnpackStatus::NoArchiver);
    // Neither refusal runs anything or creates the unpack folder.
    EXPECT_THAT(host.runs, IsEmpty());
    EXPECT_FALSE(test::fs::exists(folder));
}

TEST_F(UnpackWithFakeHost, TheArchiverFindsTheUnpackFolderNewAndEmpty) {
    // Leftovers from an earlier run, including a link out of the folder, must be gone before the
    // archiver starts.
    test::WriteFile(folder + "/old/update.vup", "left from an earlier update");
    test::MakeLink(sandbox / "elsewhere", folder + "/link");
    bool emptyAtRun = false;
    host.onRun = [&] {
        // symlink_status, so a link standing where the folder should be does not count as a
        // directory.
        emptyAtRun =
            test::fs::is_directory(test::fs::symlink_status(folder)) && test::fs::is_empty(folder);
        return RunResult{RunStatus::Ended, 2};
    };
    const UnpackResult result = UnpackPackage(host, sandbox / "update.zip", folder, kNeverStop);
    EXPECT_TRUE(emptyAtRun);
    // The exit code is the archiver's business: the search for the update file decides.
    EXPECT_EQ(result.status, UnpackStatus::Unpacked);
    EXPECT_EQ(result.run.exitCode, 2);
    // zip is the first format handled by 7zz, the first installed here.
    EXPECT_EQ(result.archiver->id, ArchiverId::SevenZip);
}

TEST_F(UnpackWithFakeHost, DoesNotRunWhenTheUnpackFolderCannotBeMadeAndSaysWhy) {
    // Its parent does not exist, so the folder cannot be created.
    const std::string folder = sandbox / "missing/TmpTmp";
    const UnpackResult result = UnpackPackage(host, sandbox / "update.zip", folder, kNeverStop);
    EXPECT_EQ(result.status, UnpackStatus::FolderNotReady);
    // The path followed by the system's text for the failure.
    EXPECT_EQ(result.folderProblem, "cannot create " + folder + ": No such file or directory");
    EXPECT_THAT(host.runs, IsEmpty());
}

TEST_F(UnpackWithFakeHost, TellsHowTheRunEnded) {
    const struct {
        RunStatus run;
        UnpackStatus unpack;
    } cases[] = {
        {RunStatus::Ended, UnpackStatus::Unpacked},
        {RunStatus::NotStarted, UnpackStatus::NotStarted},
        {RunStatus::Stopped, UnpackStatus::Stopped},
        {RunStatus::TimedOut, UnpackStatus::TimedOut},
    };
    for (const auto& c : cases) {
        // c is captured by reference and onRun is replaced on each pass; the exit code of -1 is
        // irrelevant to the status.
        host.onRun = [&] { return RunResult{c.run, -1}; };
        EXPECT_EQ(UnpackPackage(host, sandbox / "update.7z", folder, kNeverStop).status, c.unpack);
    }
}

TEST_F(UnpackWithFakeHost, PassesPathsAsWholeArgumentsWhateverTheyHold) {
    // Quotes, spaces and $(x) in the package path; the rar ending sends it to unar.
    const std::string package = sandbox / "my \"new\" 'update' $(x) v2.rar";
    const std::string target = sandbox / "Tmp Tmp";
    UnpackPackage(host, package, target, kNeverStop);
    ASSERT_EQ(host.runs.size(), 1u);
    EXPECT_EQ(host.runs[0].program, "/bin/unar");
    // The package is the last argument and the target appears as one whole argument, each unsplit
    // and unquoted.
    EXPECT_EQ(host.runs[0].args.back(), package);
    EXPECT_THAT(host.runs[0].args, testing::Contains(target));
}

TEST(ArchiverArguments, NeverLetAPathBeTakenForASwitch) {
    for (const Archiver& archiver : ArchiverTable()) {
        // Both paths start with a dash, as a switch would.
        const auto args = ArchiverArguments(archiver.id, "-o-target", "-y.zip");
        EXPECT_THAT(args, testing::Not(testing::Contains("-y.zip"))) << archiver.name;
        EXPECT_THAT(args, testing::Not(testing::Contains("-o-target"))) << archiver.name;
        // The package is expected with ./ in front, so it cannot be read as a switch.
        const bool packageGuarded = std::find(args.begin(), args.end(), "./-y.zip") != args.end();
        EXPECT_TRUE(packageGuarded) << archiver.name;
    }
}

}  // namespace
}  // namespace veltro
