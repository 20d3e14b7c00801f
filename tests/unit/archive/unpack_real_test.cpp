// Unpacking with each installed archiver, on ordinary packages and on packages built to write
// outside the unpack folder. An archiver that is not installed is skipped.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <tuple>

#include "platform/linux/archiver_host.h"
#include "unit/archive/archive_fixtures.h"
#include "update/archive.h"

namespace veltro {
namespace {

namespace fs = test::fs;
using test::ReadFile;
using test::Sandbox;
using test::WriteFile;

// Searches ArchiverTable linearly by id. std::abort ends the whole test binary if no entry
// matches, and the ids from AllArchivers cannot cause that because they are read from the same
// table.
const Archiver& ArchiverOf(ArchiverId id) {
    for (const Archiver& archiver : ArchiverTable()) {
        if (archiver.id == id) return archiver;
    }
    std::abort();
}

// Returns one id per table entry, in table order, whether or not its programs are installed. SetUp
// skips the absent ones, so each suite below gets an instance for every archiver and package pair.
std::vector<ArchiverId> AllArchivers() {
    std::vector<ArchiverId> ids;
    for (const Archiver& archiver : ArchiverTable()) ids.push_back(archiver.id);
    return ids;
}

// A sandbox laid out as the hostile packages expect: pkgs/ (the package), canary, canary.vup,
// outside/, and a/b/c/d/TmpTmp to unpack into. Only the package of the case is built, and only
// when its archiver is installed.
class RealArchivers : public testing::TestWithParam<std::tuple<ArchiverId, const char*>> {
  protected:
    // The skips come before anything is created or built, so a missing archiver or an unhandled
    // format costs no python run. A skip or a failed assertion here keeps the test body from
    // running.
    void SetUp() override {
        const auto [id, name] = GetParam();
        archiver = &ArchiverOf(id);
        bool installed = false;
        // An archiver counts as installed when the real host finds any of its non-empty program
        // names.
        for (std::string_view program : archiver->programs) {
            installed =
                installed || (!program.empty() && !real.FindProgram(std::string(program)).empty());
        }
        if (!installed) GTEST_SKIP() << archiver->name << " is not installed";
        if (!Handles(*archiver, PackageFormatOf(name))) {
            GTEST_SKIP() << archiver->name << " takes no " << name;
        }
        // The unpack folder sits four levels below the sandbox root, next to the canaries and
        // outside/. TmpTmp itself is not created here; UnpackPackage only gets its path.
        fs::create_directories(sandbox / "a/b/c/d");
        fs::create_directory(sandbox / "outside");
        fs::create_directory(sandbox / "pkgs");
        WriteFile(sandbox / "canary", "canary");
        WriteFile(sandbox / "canary.vup", "canary update file");
        unpack = sandbox / "a/b/c/d/TmpTmp";
        package = sandbox / (std::string("pkgs/") + name);
        // Build writes into pkgs/, so it runs only after that folder exists.
        Build(name);
    }

    void Build(const std::string& name) {
        // The system's interpreter starts far faster than a version manager's shim.
        const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        // The script's arguments are the output folder sandbox/pkgs, the sandbox root, then the
        // package name, each wrapped in single quotes for the shell.
        const std::string command = python + " '" + VELTRO_TEST_DATA +
                                    "/archive/make_packages.py' '" + sandbox / "pkgs" + "' '" +
                                    sandbox.Root().string() + "' '" + name + "'";
        // std::system returns a wait status, not an exit code, hence WIFEXITED and WEXITSTATUS.
        // 127 is the shell's code for a command it could not find, and 2 is the script's own
        // answer that the package cannot be built here. Any other status, a signal included, fails
        // the assertion.
        const int status = std::system(command.c_str());
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127) GTEST_SKIP() << "no python3";
        if (WIFEXITED(status) && WEXITSTATUS(status) == 2)
            GTEST_SKIP() << name << " cannot be built here";
        ASSERT_EQ(status, 0) << "building " << name;
    }

    // Runs UnpackPackage with its default time limit and caps, through a test::OnlyArchiverHost
    // made from the real host and this case's archiver.
    UnpackResult Unpack(const std::string& path) {
        test::OnlyArchiverHost only(real, *archiver);
        return UnpackPackage(only, path, unpack, test::kNeverStop);
    }

    // The canaries must keep their contents and outside/ must stay empty, whatever the package
    // tried.
    void ExpectCanariesAlive() {
        EXPECT_EQ(ReadFile(sandbox / "canary"), "canary");
        EXPECT_EQ(ReadFile(sandbox / "canary.vup"), "canary update file");
        EXPECT_TRUE(fs::is_empty(sandbox / "outside"));
    }

    Sandbox sandbox;
    platform::LinuxArchiverHost real;
    // Points at the case's entry in ArchiverTable; it stays null until SetUp.
    const Archiver* archiver = nullptr;
    std::string package;
    std::string unpack;
};

// Parameter names may hold only letters, digits and underscores, so every other character becomes
// '_'. For example, "link_out.7z" turns into "link_out_7z".
std::string CaseName(const testing::TestParamInfo<RealArchivers::ParamType>& info) {
    std::string name =
        std::string(ArchiverOf(std::get<0>(info.param)).name) + "_" + std::get<1>(info.param);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

using OrdinaryPackages = RealArchivers;

TEST_P(OrdinaryPackages, UnpackWithTheirFoldersAndYieldTheTopLevelUpdateFile) {
    const UnpackResult result = Unpack(package);
    ASSERT_EQ(result.status, UnpackStatus::Unpacked);
    EXPECT_EQ(result.archiver, archiver);
    EXPECT_EQ(result.run.exitCode, 0);
    // The package also holds deep/er/still/x.vup, and FindUpdateFile must pick the top-level
    // UPDATE.VUP over it.
    EXPECT_EQ(FindUpdateFile(real.UnpackedFolders(), unpack), unpack + "/UPDATE.VUP");
    EXPECT_EQ(ReadFile(unpack + "/UPDATE.VUP"), "top");
    EXPECT_EQ(ReadFile(unpack + "/deep/er/still/x.vup"), "deep");
}

TEST_P(OrdinaryPackages, UnpackWhateverCharactersTheirPathHolds) {
    // The copy keeps the package's extension, taken from its last '.', so PackageFormatOf still
    // recognises the format. The rest of the name carries a leading '-', quotes, '$(x)', ';' and
    // '*'.
    const std::string odd = sandbox / (std::string("a/b/-odd \"name\" 'with' $(x) ; *") +
                                       package.substr(package.rfind('.')));
    fs::copy_file(package, odd);
    const UnpackResult result = Unpack(odd);
    ASSERT_EQ(result.status, UnpackStatus::Unpacked);
    EXPECT_EQ(FindUpdateFile(real.UnpackedFolders(), unpack), unpack + "/UPDATE.VUP");
}

INSTANTIATE_TEST_SUITE_P(Each, OrdinaryPackages,
                         testing::Combine(testing::ValuesIn(AllArchivers()),
                                          testing::Values("nested.zip", "nested.7z", "nested.rar")),
                         CaseName);

using HostilePackages = RealArchivers;

TEST_P(HostilePackages, LeaveNothingOutsideTheUnpackFolder) {
    // This tree is taken before the unpack and includes pkgs/, both canaries and the empty
    // outside/.
    const std::set<std::string> before = test::TreeOf(sandbox.Root());

    const UnpackResult result = Unpack(package);
    // A hostile package must still end as Unpacked; its entries that aim outside the folder do not
    // turn into a failed status.
    ASSERT_EQ(result.status, UnpackStatus::Unpacked);

    // unpack is passed to TreeOf as its second argument, and its own entry is erased because it
    // did not exist before. What remains must equal the earlier tree.
    std::set<std::string> after = test::TreeOf(sandbox.Root(), unpack);
    after.erase(fs::relative(unpack, sandbox.Root()).string());
    EXPECT_EQ(after, before);
    ExpectCanariesAlive();

    const std::string found = FindUpdateFile(real.UnpackedFolders(), unpack);
    // A package need not leave an update file behind. One that is found must itself be a regular
    // file, since symlink_status does not follow links. Its resolved path must also start with the
    // resolved unpack folder plus '/', so a link that leads outside fails.
    if (!found.empty()) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(found))) << found;
        EXPECT_EQ(fs::canonical(found).string().rfind(fs::canonical(unpack).string() + "/", 0), 0u)
            << found;
    }

    // DeleteTree must answer an empty string, and the sandbox must then match its tree from before
    // exactly, so the delete followed no link out of the folder.
    EXPECT_EQ(DeleteTree(real.UnpackedFolders(), unpack), "");
    EXPECT_EQ(test::TreeOf(sandbox.Root()), before);
    ExpectCanariesAlive();
}

// Every archiver meets every hostile package; SetUp skips each pair whose format the archiver does
// not handle.
INSTANTIATE_TEST_SUITE_P(
    Each, HostilePackages,
    testing::Combine(testing::ValuesIn(AllArchivers()),
                     testing::Values("dotdot.zip", "absolute.zip", "link_out.zip", "link_chain.zip",
                                     "link_then_file.zip", "hardlink.zip", "dotdot.7z",
                                     "absolute.7z", "link_out.7z", "dotdot.rar", "absolute.rar",
                                     "link_out.rar")),
    CaseName);

}  // namespace
}  // namespace veltro
