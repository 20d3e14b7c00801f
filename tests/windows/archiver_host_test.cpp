// The Windows archiver host under wine. Wine has no 7-Zip, HaoZip, WinRAR or tar.exe: the
// registry entries point at copies of a small stand-in program (stand_in_archiver.exe, built
// beside this test), which also plays the archiver that writes past its bound, hangs, or starts
// a program of its own. The real archivers' unpacking is tested on Linux.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/temp_dir.h"
#include "platform/windows/archiver_host.h"
#include "platform/windows/command_line.h"
#include "platform/windows/wide_text.h"
#include "update/archive.h"

namespace veltro::test {
namespace {

namespace fs = std::filesystem;
using platform::AppPathFolder;
using platform::CommandLine;
using platform::Narrow;
using platform::Widen;
using platform::WindowsArchiverHost;

const CancelToken kNeverStop;
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

fs::path PathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path StandIn() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, n)).parent_path() / L"stand_in_archiver.exe";
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Arguments that a naive quoting would split, join or change.
const std::vector<std::wstring> kHostileArguments = {
    L"plain",
    L"",
    L"two words",
    L"tab\there",
    L"\"",
    L"\"quoted\"",
    L"a\"b\"c",
    L"trailing\\",
    L"trailing two\\\\",
    L"C:\\Program Files\\7-Zip\\",
    L"\\\\server\\share\\",
    L"back\\\"quote",
    L"back\\\\\"quote",
    L"\\",
    L"\\\"",
    L" ",
    L"-oC:\\unpack folder\\",
    L"%PATH% ^& | < > $(id) *",
    L"\u66f4\u65b0 \u6587\u4ef6.vup",
};

TEST(CommandLine, EveryArgumentComesBackWholeThroughCommandLineToArgvW) {
    const std::wstring program = L"C:\\Program Files\\7-Zip\\7z.exe";
    const std::optional<std::wstring> line = CommandLine(program, kHostileArguments);
    ASSERT_TRUE(line);
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(line->c_str(), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::wstring> parsed(argv, argv + count);
    LocalFree(argv);
    ASSERT_EQ(parsed.size(), kHostileArguments.size() + 1) << Narrow(*line);
    EXPECT_EQ(parsed[0], program);
    for (std::size_t i = 0; i < kHostileArguments.size(); ++i) {
        EXPECT_EQ(parsed[i + 1], kHostileArguments[i]) << Narrow(*line);
    }
    // A program's name is read without escapes: a quote in it has no safe form.
    EXPECT_FALSE(CommandLine(L"C:\\a\"b.exe", {}));
    EXPECT_FALSE(CommandLine(L"", {}));
}

class ArchiverHostTest : public testing::Test {
  protected:
    void SetUp() override {
        temp = platform::TempDir::Create();
        ASSERT_TRUE(temp);
        root = PathOf(temp->Path());
        ASSERT_TRUE(fs::exists(StandIn())) << Utf8(StandIn());
    }

    std::string Folder(const std::string& name) {
        const fs::path folder = root / name;
        fs::create_directories(folder);
        return Utf8(folder);
    }

    RunResult Run(const std::vector<std::string>& args, int timeLimitMs = 60000,
                  const OutputBound& bound = {}, const CancelToken& stop = kNeverStop) {
        return host.RunAndWait(Utf8(StandIn()), args, stop, timeLimitMs, bound);
    }

    std::optional<platform::TempDir> temp;
    fs::path root;
    WindowsArchiverHost host;
};

// The C run-time's parser of the program reads what CommandLineToArgvW reads.
TEST_F(ArchiverHostTest, PassesEachArgumentWholeToTheProgram) {
    const fs::path out = root / "args.txt";
    std::vector<std::string> args = {"args", Utf8(out)};
    std::string expected;
    for (const std::wstring& arg : kHostileArguments) {
        args.push_back(Narrow(arg));
        expected += Narrow(arg) + "\n";
    }
    const RunResult result = Run(args);
    EXPECT_EQ(result.status, RunStatus::Ended);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(ReadFile(out), expected);
}

TEST_F(ArchiverHostTest, ReportsHowTheProgramEnded) {
    const struct {
        std::vector<std::string> args;
        RunStatus status;
        int exitCode;
    } cases[] = {
        {{"exit", "0"}, RunStatus::Ended, 0},
        {{"exit", "3"}, RunStatus::Ended, 3},
        {{"hang"}, RunStatus::TimedOut, 1},
    };
    for (const auto& c : cases) {
        const RunResult result = Run(c.args, 2000);
        EXPECT_EQ(result.status, c.status) << c.args[0];
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0];
    }
    const RunResult missing = host.RunAndWait(Utf8(root / "missing.exe"), {}, kNeverStop, 1000, {});
    EXPECT_EQ(missing.status, RunStatus::NotStarted);
}

// The stand-in writes its files and then hangs: only the bound can end it.
TEST_F(ArchiverHostTest, EndsAProgramWhoseOutputPassesItsBound) {
    const struct {
        const char* what;
        const char* count;
        const char* bytes;
        BoundPassed passed;
    } cases[] = {
        {"small files past the byte cap", "8", "524288", BoundPassed::Bytes},
        {"many entries", "200", "1", BoundPassed::Entries},
    };
    int run = 0;
    for (const auto& c : cases) {
        const std::string folder = Folder("out" + std::to_string(++run));
        const auto start = std::chrono::steady_clock::now();
        const RunResult result =
            Run({"write", folder, c.count, c.bytes}, 60000, {folder, kMiB, 50});
        EXPECT_EQ(result.status, RunStatus::OverLimit) << c.what;
        EXPECT_EQ(result.passed, c.passed) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.what;
    }
    const std::string within = Folder("within");
    EXPECT_EQ(Run({"exit", "0"}, 60000, {within, kMiB, 50}).status, RunStatus::Ended);
}

// Gone, or going: a process that was ended may take a moment to be gone.
bool GoesSoon(const fs::path& pidFile) {
    const DWORD pid = static_cast<DWORD>(std::stoul(ReadFile(pidFile)));
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return true;
    const bool gone = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return gone;
}

// Whatever the archiver started ends with it: when we end it (the time limit, a stop, the
// bound) and when it ends by itself, left behind.
TEST_F(ArchiverHostTest, WhatTheProgramStartedEndsWithIt) {
    const fs::path timedOut = root / "timed_out.pid";
    EXPECT_EQ(Run({"spawn", Utf8(timedOut)}, 3000).status, RunStatus::TimedOut);
    EXPECT_TRUE(GoesSoon(timedOut));

    const fs::path leftBehind = root / "left_behind.pid";
    EXPECT_EQ(Run({"spawn", Utf8(leftBehind), "exit"}).status, RunStatus::Ended);
    EXPECT_TRUE(GoesSoon(leftBehind));

    const fs::path measured = root / "measured.pid";
    const std::string folder = Folder("measured");
    EXPECT_EQ(Run({"spawn", Utf8(measured), "exit"}, 60000, {folder, kMiB, 50}).status,
              RunStatus::Ended);
    EXPECT_TRUE(GoesSoon(measured));

    const fs::path stopped = root / "stopped.pid";
    std::stop_source stop;
    std::jthread stopper([&] {
        // The program has started its own once the file is there.
        for (int i = 0; i < 3000 && ReadFile(stopped).empty(); ++i) Sleep(10);
        stop.request_stop();
    });
    EXPECT_EQ(Run({"spawn", Utf8(stopped)}, 60000, {}, stop.get_token()).status,
              RunStatus::Stopped);
    EXPECT_TRUE(GoesSoon(stopped));
}

// The App Paths entries of the local machine, written for the test and removed after it; the
// wine prefix is the build folder's own.
class AppPaths : public ArchiverHostTest {
  protected:
    void TearDown() override {
        for (const wchar_t* key : {L"7zFM.exe", L"HaoZip.exe", L"WinRAR.exe"}) {
            for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) Delete(view, key);
        }
    }

    static std::wstring KeyOf(const std::wstring& name) {
        return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + name;
    }

    static bool Register(REGSAM view, const std::wstring& name, const std::string& folder) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyOf(name).c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE | view, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        const std::wstring value = Widen(folder);
        const LSTATUS set =
            RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        return set == ERROR_SUCCESS;
    }

    static void Delete(REGSAM view, const std::wstring& name) {
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, KeyOf(name).c_str(), view, 0);
    }

    // A folder holding a copy of the stand-in under this file name.
    std::string Installed(const std::string& folderName, const std::wstring& program) {
        const std::string folder = Folder(folderName);
        fs::copy_file(StandIn(), PathOf(folder) / program);
        return folder;
    }
};

TEST_F(AppPaths, FindsEachArchiverWhereItsEntryPointsAndPassesOverAMissingProgram) {
    EXPECT_EQ(host.FindProgram("7z"), "") << "nothing is registered in wine";
    EXPECT_EQ(host.FindProgram("unrar"), "");

    const std::string haozip = Installed("HaoZip", L"HaoZipC.exe");
    ASSERT_TRUE(Register(KEY_WOW64_64KEY, L"HaoZip.exe", haozip + "\\"));
    EXPECT_EQ(host.FindProgram("7z"), haozip + "\\HaoZipC.exe") << "a trailing backslash";

    // 7-Zip registered, its program gone: HaoZip still serves.
    ASSERT_TRUE(Register(KEY_WOW64_64KEY, L"7zFM.exe", Folder("7-Zip gone")));
    EXPECT_EQ(host.FindProgram("7z"), haozip + "\\HaoZipC.exe");

    const std::string sevenZip = Installed("7-Zip", L"7z.exe");
    ASSERT_TRUE(Register(KEY_WOW64_64KEY, L"7zFM.exe", sevenZip));
    EXPECT_EQ(host.FindProgram("7z"), sevenZip + "\\7z.exe") << "7-Zip before HaoZip";

    // A 32-bit WinRAR registers in the 32-bit view of the registry.
    const std::string winrar = Installed("WinRAR", L"WinRar.exe");
    if (Register(KEY_WOW64_32KEY, L"WinRAR.exe", winrar)) {
        EXPECT_EQ(host.FindProgram("unrar"), winrar + "\\WinRar.exe");
    }
    EXPECT_EQ(AppPathFolder(L"WinRAR.exe"), winrar);

    EXPECT_EQ(host.FindProgram("unar"), "") << "no such archiver on Windows";
    EXPECT_EQ(host.FindProgram("WinRar.exe"), "");
}

// The whole unpacking on the Windows host: the folder made new, 7-Zip chosen for a ZIP package
// and run with the table's switches (the stand-in ends with 99 on them: not judged).
TEST_F(AppPaths, UnpackingRunsTheChosenArchiverIntoANewEmptyFolder) {
    const std::string sevenZip = Installed("7-Zip", L"7z.exe");
    ASSERT_TRUE(Register(KEY_WOW64_64KEY, L"7zFM.exe", sevenZip));
    const fs::path unpack = root / "TmpTmp";
    fs::create_directories(unpack / "stale");
    std::ofstream(unpack / "stale" / "old.vup") << "old";
    const UnpackResult result =
        UnpackPackage(host, Utf8(root / "update.zip"), Utf8(unpack), kNeverStop);
    EXPECT_EQ(result.status, UnpackStatus::Unpacked) << result.folderProblem;
    ASSERT_NE(result.archiver, nullptr);
    EXPECT_EQ(result.archiver->id, ArchiverId::SevenZip);
    EXPECT_EQ(result.run.exitCode, 99);
    EXPECT_TRUE(fs::is_empty(unpack));
    EXPECT_EQ(UnpackPackage(host, Utf8(root / "update.rar"), Utf8(unpack), kNeverStop).status,
              UnpackStatus::NoArchiver)
        << "RAR needs WinRAR";
}

TEST_F(ArchiverHostTest, TarComesFromTheSystemFolder) {
    const std::string system = Folder("system32");
    EXPECT_EQ(WindowsArchiverHost(system).FindProgram("bsdtar"), "");
    fs::copy_file(StandIn(), PathOf(system) / "tar.exe");
    EXPECT_EQ(WindowsArchiverHost(system).FindProgram("bsdtar"), system + "\\tar.exe");
    EXPECT_EQ(WindowsArchiverHost(system + "\\").FindProgram("bsdtar"), system + "\\tar.exe");
}

}  // namespace
}  // namespace veltro::test
