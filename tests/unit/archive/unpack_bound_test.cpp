// Packages that unpack to more than the caps allow, with each installed archiver: the archiver
// is ended long before it could write everything, and the cause is told apart.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <ostream>
#include <tuple>

#include "platform/linux/archiver_host.h"
#include "platform/linux/folder_usage.h"
#include "unit/archive/archive_fixtures.h"
#include "update/archive.h"

namespace veltro {
namespace {

namespace fs = test::fs;
using test::Sandbox;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr UnpackCaps kSmallCaps{2 * kMiB, 100};
constexpr int kTimeLimitMs = 120000;

struct Case {
    const char* package;  // see make_large_packages.py; "nested" is the archive tests' own
    UnpackStatus status;
    BoundPassed passed;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.package;
}

const Case kCases[] = {
    {"zeros", UnpackStatus::TooLarge, BoundPassed::Bytes},   // one 8 MiB file
    {"spread", UnpackStatus::TooLarge, BoundPassed::Bytes},  // 256 files of 1 MiB
    {"many", UnpackStatus::TooLarge, BoundPassed::Entries},  // 300 empty files
    {"nested", UnpackStatus::Unpacked, BoundPassed::None},
};

const Archiver& ArchiverOf(ArchiverId id) {
    for (const Archiver& archiver : ArchiverTable()) {
        if (archiver.id == id) return archiver;
    }
    std::abort();
}

bool Installed(const ArchiverHost& host, const Archiver& archiver) {
    for (std::string_view program : archiver.programs) {
        if (!program.empty() && !host.FindProgram(std::string(program)).empty()) return true;
    }
    return false;
}

// Each package is built once for all archivers: the large ones take seconds. Its path, or
// empty with the script's exit status (2: it cannot be built here).
std::string Build(const std::string& name, int& status) {
    static Sandbox packages;
    static std::map<std::string, int> built;
    const std::string out = packages.Root().string();
    if (!built.contains(name)) {
        const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        const bool large = name.rfind("nested.", 0) != 0;
        const std::string script = std::string(VELTRO_TEST_DATA) + "/archive/" +
                                   (large ? "make_large_packages.py" : "make_packages.py");
        const std::string command = python + " '" + script + "' '" + out + "' " +
                                    (large ? "" : "'" + out + "' ") + "'" + name + "'";
        const int result = std::system(command.c_str());
        built[name] = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    }
    status = built[name];
    return status == 0 ? out + "/" + name : std::string();
}

class UnpackCapsWithEachArchiver
    : public testing::TestWithParam<std::tuple<ArchiverId, Case, const char*>> {};

TEST_P(UnpackCapsWithEachArchiver, EndTheArchiverOnceTheOutputPassesACap) {
    const auto& [id, c, format] = GetParam();
    const Archiver& archiver = ArchiverOf(id);
    platform::LinuxArchiverHost real;
    const std::string name = std::string(c.package) + "." + format;
    if (!Installed(real, archiver)) GTEST_SKIP() << archiver.name << " is not installed";
    if (!Handles(archiver, PackageFormatOf(name)))
        GTEST_SKIP() << archiver.name << " takes no " << name;
    Sandbox sandbox;
    int built = -1;
    const std::string package = Build(name, built);
    if (built == 2) GTEST_SKIP() << name << " cannot be built here";
    ASSERT_EQ(built, 0) << "building " << name;
    const std::string unpack = sandbox / "TmpTmp";

    test::OnlyArchiverHost only(real, archiver);
    const auto start = std::chrono::steady_clock::now();
    const UnpackResult result =
        UnpackPackage(only, package, unpack, test::kNeverStop, kTimeLimitMs, kSmallCaps);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(result.status, c.status) << "exit code " << result.run.exitCode;
    EXPECT_EQ(result.run.passed, c.passed);
    EXPECT_EQ(result.bound.folder, unpack);
    EXPECT_EQ(result.bound.maxBytes, kSmallCaps.maxBytes);
    EXPECT_EQ(result.bound.maxEntries, kSmallCaps.maxEntries);
    EXPECT_LT(took, std::chrono::milliseconds(kTimeLimitMs / 4));
    // The archiver was ended before the full expansion (256 MiB for "spread"); how far past the
    // cap it got depends on how busy the machine is while the folder is watched. Within the caps
    // everything is there.
    const platform::FolderUsage left = platform::MeasureFolder(unpack, {UINT64_MAX, UINT64_MAX});
    if (c.status == UnpackStatus::TooLarge) {
        EXPECT_LT(left.bytes, 256 * kMiB);
    } else {
        EXPECT_EQ(test::ReadFile(unpack + "/UPDATE.VUP"), "top");
    }
}

std::string CaseName(const testing::TestParamInfo<UnpackCapsWithEachArchiver::ParamType>& info) {
    std::string name = std::string(ArchiverOf(std::get<0>(info.param)).name) + "_" +
                       std::get<1>(info.param).package + "_" + std::get<2>(info.param);
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

std::vector<ArchiverId> AllArchivers() {
    std::vector<ArchiverId> ids;
    for (const Archiver& archiver : ArchiverTable()) ids.push_back(archiver.id);
    return ids;
}

INSTANTIATE_TEST_SUITE_P(Each, UnpackCapsWithEachArchiver,
                         testing::Combine(testing::ValuesIn(AllArchivers()),
                                          testing::ValuesIn(kCases),
                                          testing::Values("zip", "7z", "rar")),
                         CaseName);

// The byte cap never exceeds what the disk has free: a cap far beyond any disk is cut down to
// what the unpack folder's disk can take.
TEST(UnpackCaps, ByteCapShrinksToTheFreeSpace) {
    Sandbox sandbox;
    test::FakeArchiverHost host;
    host.installed = {{"7zz", "/usr/bin/7zz"}};
    const std::string unpack = sandbox / "TmpTmp";
    const UnpackResult result = UnpackPackage(host, sandbox / "p.zip", unpack, test::kNeverStop,
                                              kTimeLimitMs, {UINT64_MAX, 7});
    ASSERT_EQ(host.runs.size(), 1u);
    const OutputBound& bound = host.runs[0].bound;
    EXPECT_EQ(bound.folder, unpack);
    EXPECT_EQ(bound.maxEntries, 7u);
    const fs::space_info space = fs::space(sandbox.Root());
    EXPECT_LE(bound.maxBytes, space.available);
    EXPECT_GT(bound.maxBytes + kUnpackFreeSpaceMargin + 64 * kMiB, space.available);
    EXPECT_EQ(result.bound.maxBytes, bound.maxBytes);
}

}  // namespace
}  // namespace veltro
