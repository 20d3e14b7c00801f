// The package fetch as the update worker runs it: a download from the local update server into
// the private folder, the unpacking with the installed archivers and the search for the update
// file, on ordinary, unusable and hostile packages.

#include "app/fetch_package.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "network/http_download.h"
#include "platform/linux/archiver_host.h"
#include "sim/update_server.h"
#include "support/manual_host.h"
#include "unit/archive/archive_fixtures.h"
#include "update/archive.h"

namespace veltro::test {
namespace {

// The window's texts, which the fetch reports in failure.text and which the tests compare exactly.
constexpr const char* kNoUpdateFile = "没有找到升级文件！";
constexpr const char* kDownloadError = "下载出错，请使用本地文件更新！";
// The doubled backslashes in the source give single backslashes in the text.
constexpr const char* kNoArchiverText =
    "没有发现解压工具，不能解压（目前只支持“WinRar\\好压\\7zip”，请自解压再选定本地路径或安装"
    "WinRar再运行该程序！";

// Whether a test package was built, cannot be built on this machine (the test skips), or failed to
// build (the test fails).
enum class Built { Yes, Skip, Failed };

// One of the archive tests' packages, built into out. The hostile ones aim at sandbox, around
// the unpack folder sandbox/a/b/c/d/TmpTmp.
Built BuildTestPackage(const fs::path& out, const fs::path& sandbox, const std::string& name) {
    // The system's interpreter starts far faster than a version manager's shim.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    // The script gets three arguments: the output folder, the sandbox the hostile packages aim at,
    // and the package name; each is in single quotes for the shell.
    const std::string command = python + " '" + VELTRO_TEST_DATA + "/archive/make_packages.py' '" +
                                out.string() + "' '" + sandbox.string() + "' '" + name + "'";
    const int status = std::system(command.c_str());
    // Exit status 127 is the shell's "command not found"; it and status 2 count as Skip, not as a
    // failure.
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 127 || WEXITSTATUS(status) == 2)) {
        return Built::Skip;
    }
    // Any other non-zero status, including a signal, counts as Failed.
    return status == 0 ? Built::Yes : Built::Failed;
}

// Packs the named files and folders of source into a ZIP with an installed archiver.
bool PackZip(ArchiverHost& archivers, const fs::path& source,
             const std::vector<std::string>& members, const fs::path& zip) {
    // 7zz is tried before 7z; once either is found its result is returned, so bsdtar is tried only
    // when neither is installed.
    for (const char* name : {"7zz", "7z"}) {
        const std::string program = archivers.FindProgram(name);
        if (program.empty()) continue;
        // Members are passed as paths under source, and -y answers every prompt so the run cannot
        // wait on input.
        std::vector<std::string> args{"a", "-tzip", "-y", "-bd", zip.string()};
        for (const std::string& m : members) args.push_back((source / m).string());
        const RunResult r = archivers.RunAndWait(program, args, kNeverStop, 30000, {});
        return r.status == RunStatus::Ended && r.exitCode == 0;
    }
    const std::string bsdtar = archivers.FindProgram("bsdtar");
    if (bsdtar.empty()) return false;
    // -a chooses the format from the .zip suffix, and -C source stores the members by their names
    // relative to source.
    std::vector<std::string> args{"-a", "-cf", zip.string(), "-C", source.string()};
    args.insert(args.end(), members.begin(), members.end());
    const RunResult r = archivers.RunAndWait(bsdtar, args, kNeverStop, 30000, {});
    return r.status == RunStatus::Ended && r.exitCode == 0;
}

// Only whether an archiver command can be built for this package name matters, so the unpack
// folder given is one that does not exist.
bool CanUnpack(const ArchiverHost& archivers, const std::string& name) {
    return BuildArchiverCommand(archivers, "/nonexistent/TmpTmp", name).has_value();
}

// The private folder is sandbox/a/b/c, so a package served as ".../d.zip" is unpacked into
// sandbox/a/b/c/d/TmpTmp, where the hostile packages expect it. Around it lie canaries.
class FetchRig : public testing::Test {
  protected:
    // The private folder is made three levels down, so the hostile packages' ".." paths land in
    // the sandbox; two canary files and an empty "outside" folder at the sandbox root are checked
    // by ExpectCanariesAlive.
    void SetUp() override {
        ASSERT_TRUE(server.Start());
        privateFolder = (sandbox.Root() / "a/b/c").string();
        fs::create_directories(privateFolder);
        fs::create_directory(sandbox.Root() / "outside");
        WriteFile(sandbox.Root() / "canary", "canary");
        WriteFile(sandbox.Root() / "canary.vup", "canary update file");
    }

    // Runs the fetch on a thread of its own, as the update worker does, while this thread plays
    // the window.
    FetchedPackage Fetch(const std::string& url, ArchiverHost& host, const UnpackCaps& caps = {},
                         std::optional<std::uint64_t> packageCap = {}) {
        // The default bounds are kept unless the test gives a package cap.
        TransferBounds bounds;
        if (packageCap) bounds.packageSizeCap = *packageCap;
        FetchContext context{
            [this](StateStep step) {
                // Each state step is posted to the window thread, applied to state there and
                // followed by a record of the bar text, so barTexts lists the bar's text after
                // every step, in order.
                window.PostTask([this, step] {
                    step(state);
                    barTexts.push_back(state.bar.text);
                });
            },
            host,
            privateFolder,
            url,
            CancelToken{},
            [this](std::function<void()> work) { window.PostTask(std::move(work)); },
            caps,
            bounds};
        // The context is captured by reference, so it must outlive the task; get() below waits for
        // the task before Fetch returns.
        auto fetched = std::async(std::launch::async, [&context] { return FetchPackage(context); });
        // Posted tasks run only when this thread calls RunPosted, so it polls every millisecond
        // until the fetch is done.
        while (fetched.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            window.RunPosted();
        }
        // Runs the tasks posted just before the fetch returned, so state and barTexts are complete
        // when the test reads them.
        window.RunPosted();
        return fetched.get();
    }
    // The fetch uses the archivers installed on this machine.
    FetchedPackage Fetch(const std::string& url) { return Fetch(url, archivers); }

    // Serves one of the archive tests' packages at path. Empty when served, else why the test
    // cannot run here.
    std::string ServeTestPackage(const std::string& name, const std::string& path) {
        // Each way out returns a reason to skip; the test skips when the string is non-empty.
        if (!CanUnpack(archivers, name)) return "no archiver for " + name;
        const Built built = BuildTestPackage(packages.Root(), sandbox.Root(), name);
        if (built == Built::Skip) return name + " cannot be built here";
        if (built == Built::Failed) {
            // A failed build is recorded as a test failure, and the non-empty string still stops
            // the test from going on with a missing package.
            ADD_FAILURE() << "building " << name;
            return "not built";
        }
        const std::string bytes = ReadFile(packages.Root() / name);
        server.Serve(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return {};
    }
    // Serves a package of make_large_packages.py at path; false when it cannot be built.
    bool ServeLargePackage(const std::string& name, const std::string& path) {
        const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        const std::string command = python + " '" + VELTRO_TEST_DATA +
                                    "/archive/make_large_packages.py' '" +
                                    packages.Root().string() + "' '" + name + "'";
        // Any non-zero status is false here; unlike BuildTestPackage there is no separate skip.
        if (std::system(command.c_str()) != 0) return false;
        const std::string bytes = ReadFile(packages.Root() / name);
        server.Serve(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return true;
    }
    bool ServeZip(const std::string& path, const std::map<std::string, std::string>& files) {
        Sandbox source;
        std::set<std::string> tops;
        // Collects each file's first path component, so PackZip adds each top-level entry once;
        // e.g. "data/2026/maps/Radar.Vup" gives "data".
        for (const auto& [name, text] : files) {
            WriteFile(source.Root() / name, text);
            tops.insert(name.substr(0, name.find('/')));
        }
        const fs::path zip = packages.Root() / "made.zip";
        // Removes the ZIP of an earlier call, so members are not added to an archive that already
        // exists.
        fs::remove(zip);
        if (!PackZip(archivers, source.Root(), {tops.begin(), tops.end()}, zip)) return false;
        const std::string bytes = ReadFile(zip);
        server.Serve(path, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        return true;
    }

    // How the bar showed the transfer's end: "full", "error", or "" when it showed neither.
    std::string TransferEndShown() const {
        // Scans the texts in the order shown and returns the first end it finds.
        for (const std::string& text : barTexts) {
            if (text == kDownloadError) return "error";
            // Matches the progress text as a prefix, so whatever follows 100.00% does not matter.
            if (text.starts_with("下载进度100.00%")) return "full";
        }
        return {};
    }
    bool Showed(const std::string& text) const {
        return std::count(barTexts.begin(), barTexts.end(), text) > 0;
    }
    // The hostile packages aim at these files and the outside folder; any change means something
    // was written past the unpack folder.
    void ExpectCanariesAlive() {
        EXPECT_EQ(ReadFile(sandbox.Root() / "canary"), "canary");
        EXPECT_EQ(ReadFile(sandbox.Root() / "canary.vup"), "canary update file");
        EXPECT_TRUE(fs::is_empty(sandbox.Root() / "outside"));
    }

    Sandbox sandbox;
    Sandbox packages;
    std::string privateFolder;
    sim::UpdateServer server;
    ManualHost window;
    // Both state and barTexts are changed only by tasks posted to window, which run on the test's
    // thread.
    ProgramState state;  // as the window's thread keeps it
    std::vector<std::string> barTexts;
    platform::LinuxArchiverHost archivers;
};

// Runs the same test once for each package format given below.
class EachFormat : public FetchRig, public testing::WithParamInterface<const char*> {};

// nested.* holds UPDATE.VUP at the top and x.vup three folders down.
TEST_P(EachFormat, UnpacksAndPrefersTheTopLevelUpdateFile) {
    const std::string name = GetParam();
    // The extension starts at the first dot: "nested.zip" gives ".zip", so the package is served
    // as /pkg/v2.zip and its folder becomes privateFolder/v2.
    const std::string extension = name.substr(name.find('.'));
    if (const std::string why = ServeTestPackage(name, "/pkg/v2" + extension); !why.empty()) {
        GTEST_SKIP() << why;
    }

    const FetchedPackage fetched = Fetch(server.Url("/pkg/v2" + extension));

    const std::string folder = privateFolder + "/v2";
    EXPECT_EQ(fetched.failure.text, "");
    EXPECT_EQ(fetched.folderToOpen, "");
    EXPECT_EQ(fetched.packagePath, folder + "/v2" + extension);
    // The package folder takes the URL's base name, and the unpack folder is TmpTmp inside it.
    EXPECT_EQ(fetched.unpackFolder, folder + "/TmpTmp");
    EXPECT_EQ(fetched.updateFile, folder + "/TmpTmp/UPDATE.VUP");
    EXPECT_EQ(ReadFile(fetched.updateFile), "top");
    EXPECT_EQ(ReadFile(folder + "/TmpTmp/deep/er/still/x.vup"), "deep");
    // The downloaded package stays beside the unpack folder after a fetch that succeeds.
    EXPECT_TRUE(fs::is_regular_file(fetched.packagePath));
    EXPECT_EQ(TransferEndShown(), "full");
    EXPECT_TRUE(Showed("正在解压数据..."));
    // After a fetch that succeeds the bar's position is back at 0.
    EXPECT_EQ(state.bar.position, 0u);
}

INSTANTIATE_TEST_SUITE_P(Packages, EachFormat,
                         testing::Values("nested.zip", "nested.7z", "nested.rar"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Drops the first 7 characters, "nested.", so the tests are named
                             // "zip", "7z" and "rar".
                             return std::string(info.param).substr(7);
                         });

// No update file is at the top level, so the search must go four folders down, and the mixed-case
// ".Vup" still counts as an update file.
TEST_F(FetchRig, FindsTheUpdateFileDeepDownWhenNoneIsAtTheTop) {
    ASSERT_TRUE(
        ServeZip("/pkg/deep.zip", {{"readme.txt", "text"}, {"data/2026/maps/Radar.Vup", "deep"}}));
    const FetchedPackage fetched = Fetch(server.Url("/pkg/deep.zip"));
    EXPECT_EQ(fetched.failure.text, "");
    EXPECT_EQ(fetched.updateFile, privateFolder + "/deep/TmpTmp/data/2026/maps/Radar.Vup");
}

TEST_F(FetchRig, PackageWithoutUpdateFileOpensTheTemporaryFolder) {
    // "update.vup.txt" ends in ".txt", so the package holds no update file at all.
    ASSERT_TRUE(ServeZip("/pkg/empty.zip", {{"readme.txt", "text"}, {"sub/update.vup.txt", "x"}}));
    const FetchedPackage fetched = Fetch(server.Url("/pkg/empty.zip"));
    EXPECT_EQ(fetched.failure.text, kNoUpdateFile);
    // The detail shows that the archiver exited with status 0 and still no update file was found.
    EXPECT_NE(fetched.failure.detail.find("exited with status 0"), std::string::npos)
        << fetched.failure.detail;
    EXPECT_EQ(fetched.folderToOpen, privateFolder + "/empty");
    EXPECT_EQ(fetched.updateFile, "");
    EXPECT_EQ(fetched.unpackFolder, privateFolder + "/empty/TmpTmp");
    EXPECT_TRUE(fs::is_regular_file(fetched.packagePath));
    EXPECT_TRUE(fs::is_regular_file(fetched.unpackFolder + "/readme.txt"));
}

// Only a lower-case ".zip" counts as a package: this one is downloaded into privateFolder/update
// and never unpacked.
TEST_F(FetchRig, UpperCaseZipIsNoPackage) {
    ASSERT_TRUE(ServeZip("/pkg/update.ZIP", {{"update.vup", "file"}}));
    const FetchedPackage fetched = Fetch(server.Url("/pkg/update.ZIP"));
    EXPECT_EQ(fetched.failure.text, kNoUpdateFile);
    EXPECT_EQ(fetched.folderToOpen, privateFolder + "/update");
    // Downloaded, but never unpacked.
    EXPECT_TRUE(fs::is_regular_file(privateFolder + "/update/update.ZIP"));
    EXPECT_FALSE(fs::exists(privateFolder + "/update/TmpTmp"));
    EXPECT_FALSE(Showed("正在解压数据..."));
}

TEST_F(FetchRig, NoArchiverInstalledOpensTheTemporaryFolder) {
    ASSERT_TRUE(ServeZip("/pkg/v3.zip", {{"update.vup", "file"}}));
    // No archiver is installed, so the fetch must fail without running any program.
    FakeArchiverHost none;
    const FetchedPackage fetched = Fetch(server.Url("/pkg/v3.zip"), none);
    EXPECT_EQ(fetched.failure.text, kNoArchiverText);
    EXPECT_EQ(fetched.folderToOpen, privateFolder + "/v3");
    EXPECT_TRUE(none.runs.empty());
    EXPECT_TRUE(fs::is_regular_file(privateFolder + "/v3/v3.zip"));
    EXPECT_EQ(fetched.updateFile, "");
}

TEST_F(FetchRig, AFailingArchiverIsNamedWithItsExitStatus) {
    ASSERT_TRUE(ServeZip("/pkg/broken.zip", {{"update.vup", "file"}}));
    // 7zz is the only archiver installed, and every run of it ends with status 2.
    FakeArchiverHost failing;
    failing.installed = {{"7zz", "/usr/bin/7zz"}};
    failing.onRun = [] { return RunResult{RunStatus::Ended, 2}; };
    const FetchedPackage fetched = Fetch(server.Url("/pkg/broken.zip"), failing);
    EXPECT_EQ(fetched.failure.text, kNoUpdateFile);  // the window's text stays as it was
    EXPECT_EQ(fetched.failure.detail, "no update file in the package; 7-Zip exited with status 2");
    EXPECT_EQ(failing.runs.size(), 1u);
}

// An unpack folder left from an earlier fetch holds old.vup, and UnremovableFolderTree makes its
// removal fail.
TEST_F(FetchRig, AnUnpackFolderLeftFromBeforeThatCannotBeRemovedIsNeitherUsedNorSearched) {
    ASSERT_TRUE(ServeZip("/pkg/stale.zip", {{"update.vup", "file"}}));
    const std::string unpackFolder = privateFolder + "/stale/TmpTmp";
    WriteFile(unpackFolder + "/old.vup", "an earlier package's");
    UnremovableFolderTree stuck;
    HostWithFolders host(archivers, stuck);

    const FetchedPackage fetched = Fetch(server.Url("/pkg/stale.zip"), host);

    // Exactly one removal is tried, on the unpack folder; the fetch then stops without unpacking
    // or searching.
    EXPECT_EQ(stuck.removed, std::vector<std::string>{unpackFolder});
    EXPECT_EQ(fetched.failure.text, kNoUpdateFile);
    EXPECT_EQ(fetched.failure.detail,
              "no update file in the package; the unpack folder could not be prepared: cannot "
              "remove 'stuck' 1 folders deep: Operation not permitted");
    EXPECT_EQ(fetched.updateFile, "");
    // The earlier file is still there, untouched.
    EXPECT_EQ(ReadFile(unpackFolder + "/old.vup"), "an earlier package's");
}

// The worker removes the unpack folder after every fetch; here the test does it.
TEST_F(FetchRig, PackageThatUnpacksPastACapIsRefusedAndOnlyThePackageStays) {
    // UnpackCaps here are given as bytes then entries; the cause shows an exact MiB as "1 MiB" and
    // any other cap in bytes, e.g. 3 * 1048576 / 2 = 1572864.
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    const struct {
        const char* package;
        UnpackCaps caps;
        std::string cause;
    } cases[] = {
        {"zeros.zip", {kMiB, 1000}, "the package unpacks to more than 1 MiB"},
        {"spread.zip", {3 * kMiB / 2, 1000}, "the package unpacks to more than 1572864 bytes"},
        {"many.zip", {1024 * kMiB, 100}, "the package holds more than 100 entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        // GTEST_SKIP here ends the whole test, so the cases after this one do not run either.
        if (!CanUnpack(archivers, c.package)) GTEST_SKIP() << "no archiver for " << c.package;
        ASSERT_TRUE(ServeLargePackage(c.package, std::string("/pkg/") + c.package));

        const FetchedPackage fetched =
            Fetch(server.Url(std::string("/pkg/") + c.package), archivers, c.caps);

        // The package folder is named by the part before the first dot: "zeros.zip" gives "zeros".
        const std::string base = std::string(c.package).substr(0, std::string(c.package).find('.'));
        const std::string folder = privateFolder + "/" + base;
        EXPECT_EQ(fetched.failure.text, kNoUpdateFile);
        EXPECT_EQ(fetched.failure.kind, OutcomeKind::Failed);
        // rfind from position 0 tests a prefix: the detail must begin with the cause followed by
        // "; ".
        EXPECT_EQ(fetched.failure.detail.rfind(c.cause + "; ", 0), 0u) << fetched.failure.detail;
        // The detail also says that the archiver's run was ended.
        EXPECT_NE(fetched.failure.detail.find(" was ended"), std::string::npos);
        EXPECT_EQ(fetched.folderToOpen, folder);
        EXPECT_EQ(fetched.updateFile, "");
        EXPECT_EQ(fetched.unpackFolder, folder + "/TmpTmp");
        fs::remove_all(fetched.unpackFolder);
        // After the unpack folder is removed, the package file must be the only entry left in its
        // folder.
        EXPECT_EQ(TreeOf(folder), std::set<std::string>{c.package});
    }
    ExpectCanariesAlive();
}

TEST_F(FetchRig, MissingPackageIsADownloadError) {
    sim::ServeOptions notFound;
    notFound.status = 404;
    // The server answers this path with status 404 and a short body instead of a package.
    server.Serve("/pkg/gone.zip", "not here", notFound);
    const FetchedPackage fetched = Fetch(server.Url("/pkg/gone.zip"));
    EXPECT_EQ(fetched.failure.text, kDownloadError);
    EXPECT_EQ(fetched.failure.kind, OutcomeKind::Failed);
    EXPECT_NE(fetched.failure.detail.find("HTTP status 404"), std::string::npos)
        << fetched.failure.detail;
    EXPECT_EQ(fetched.folderToOpen, "");
    EXPECT_EQ(fetched.updateFile, "");
    // No package file is left behind after the failed download.
    EXPECT_FALSE(fs::exists(privateFolder + "/gone/gone.zip"));
    EXPECT_EQ(TransferEndShown(), "error");
}

// A package is held to the cap and to its disk's free space less the margin unpacking keeps,
// whether it announces its length or not; the cause names the bound it met.
TEST_F(FetchRig, PackageLargerThanItsRoomIsRefused) {
    constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
    constexpr std::uint64_t kTiB = std::uint64_t{1} << 40;
    // Read once, before the cases run, and used to size the third case beyond what the disk has
    // free.
    const std::uint64_t available = fs::space(privateFolder).available;
    constexpr const char* kByCap = "1 MiB (the package cap)";
    constexpr const char* kByFreeSpace =
        "(what the disk of the private folder has free, less 256 MiB)";
    const struct {
        const char* label;
        std::uint64_t cap;
        std::uint64_t padTo;
        bool chunked;
        std::string cause;
        std::string bound;
    } cases[] = {
        {"announced over the cap", kMiB, kTiB, false, "the package announces 1099511627776 bytes",
         kByCap},
        {"no length, past the cap", kMiB, kTiB, true, "the package grew past ", kByCap},
        // Far over the free space, however much the disk's use moves meanwhile.
        {"announced over the free space", 64 * kTiB, available + kTiB, false,
         "the package announces " + std::to_string(available + kTiB) + " bytes", kByFreeSpace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sim::ServeOptions options;
        options.padTo = c.padTo;
        options.chunked = c.chunked;
        server.Serve("/pkg/big.zip", "PK", options);
        // barTexts is cleared so TransferEndShown sees only this case's texts.
        barTexts.clear();

        const FetchedPackage fetched = Fetch(server.Url("/pkg/big.zip"), archivers, {}, c.cap);

        EXPECT_EQ(fetched.failure.text, kDownloadError);
        EXPECT_EQ(fetched.failure.kind, OutcomeKind::Failed);
        EXPECT_NE(fetched.failure.detail.find(c.cause), std::string::npos)
            << fetched.failure.detail;
        EXPECT_NE(fetched.failure.detail.find(c.bound), std::string::npos)
            << fetched.failure.detail;
        EXPECT_EQ(TransferEndShown(), "error");
        // After a refusal neither the partial package nor an unpack folder is left on disk.
        EXPECT_FALSE(fs::exists(fetched.packagePath));
        EXPECT_FALSE(fs::exists(fetched.unpackFolder));
    }
}

// Names that would put the package folder on the private folder itself or above it, or that
// Windows would read as another entry (a device, a stream, a separator, a dropped dot).
TEST_F(FetchRig, UnusableNamesAreRefusedBeforeAnythingIsFetched) {
    ASSERT_TRUE(ServeZip("/pkg/update.zip", {{"update.vup", "file"}}));
    // Tree of the sandbox taken before any fetch; every path below must leave it unchanged.
    const std::set<std::string> before = TreeOf(sandbox.Root());
    // Cases include a device name (CON), a stream (":x"), a backslash separator, names that end up
    // as only dots, and paths that resolve to the pkg folder or above it.
    for (const char* path : {"/pkg/..", "/pkg/...zip", "/pkg/.zip", "/pkg/update", "/pkg/",
                             "/pkg/./..", "/pkg/update.zip/..", "/pkg/CON.zip", "/pkg/update.zip:x",
                             "/pkg/update..zip", "/pkg/..\\update.zip"}) {
        SCOPED_TRACE(path);
        const FetchedPackage fetched = Fetch(server.Url(path));
        EXPECT_EQ(fetched.failure.text, kNoUpdateFile);
        EXPECT_EQ(fetched.folderToOpen, "");
        EXPECT_EQ(fetched.updateFile, "");
        EXPECT_EQ(fetched.packagePath, "");
    }
    EXPECT_EQ(TreeOf(sandbox.Root()), before);
    // No request reached the server, so every name was refused before any download began.
    EXPECT_TRUE(server.Requests().empty());
    ExpectCanariesAlive();
}

class HostilePackage : public FetchRig, public testing::WithParamInterface<const char*> {};

TEST_P(HostilePackage, LeavesNothingOutsideItsOwnFolder) {
    const std::string name = GetParam();
    // Served as /pkg/d.<ext>, so the unpack folder is sandbox/a/b/c/d/TmpTmp, the place the
    // hostile package was built to escape from.
    const std::string served = "/pkg/d" + name.substr(name.find('.'));
    if (const std::string why = ServeTestPackage(name, served); !why.empty()) GTEST_SKIP() << why;
    const std::set<std::string> before = TreeOf(sandbox.Root());

    const FetchedPackage fetched = Fetch(server.Url(served));

    const fs::path own = sandbox.Root() / "a/b/c/d";
    // Asserts the fetch chose the expected unpack folder before the tree comparison below relies
    // on it.
    ASSERT_EQ(fetched.unpackFolder, (own / "TmpTmp").string());
    std::set<std::string> after = TreeOf(sandbox.Root(), own);
    // The package's own folder is new, so its entry is erased before the sandbox's tree is
    // compared with the tree from before.
    after.erase("a/b/c/d");
    EXPECT_EQ(after, before);
    ExpectCanariesAlive();
    // A package may be refused, but if an update file is taken it must be a regular file, not a
    // link, and must resolve inside the unpack folder.
    if (fetched.failure.text.empty()) {
        // Whatever is taken is a plain file inside the unpack folder, never a link out of it.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fetched.updateFile)));
        // Both paths are made canonical and the folder gets a trailing "/", so a sibling folder
        // whose name starts with TmpTmp does not count as inside.
        EXPECT_EQ(fs::canonical(fetched.updateFile)
                      .string()
                      .rfind(fs::canonical(fetched.unpackFolder).string() + "/", 0),
                  0u)
            << fetched.updateFile;
    } else {
        EXPECT_EQ(fetched.failure.text, kNoUpdateFile);
    }
    // DeleteTree returns an empty string when it succeeds, and the canaries are checked again so
    // that removing the unpack folder did not follow a link out of it.
    EXPECT_EQ(DeleteTree(archivers.UnpackedFolders(), fetched.unpackFolder), "");
    ExpectCanariesAlive();
}

INSTANTIATE_TEST_SUITE_P(Packages, HostilePackage,
                         testing::Values("dotdot.zip", "absolute.zip", "link_out.zip",
                                         "link_chain.zip", "link_then_file.zip", "dotdot.7z",
                                         "link_out.7z", "dotdot.rar", "link_out.rar"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             // Dots become underscores, e.g. "dotdot.zip" gives "dotdot_zip",
                             // since test names may hold only letters, digits and underscores.
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace
}  // namespace veltro::test
