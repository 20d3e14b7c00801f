#include "platform/windows/archiver_host.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "platform/program_watch.h"
#include "platform/windows/command_line.h"
#include "platform/windows/handle.h"
#include "platform/windows/wide_text.h"

namespace veltro::platform {
namespace {

constexpr wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// The exit code of a program we end.
constexpr UINT kEndedExitCode = 1;
// How long an ended program may take to go.
constexpr DWORD kEndBoundMs = 5000;

struct Installed {
    const char* name;        // as the archiver table asks for it
    const wchar_t* key;      // App Paths entry
    const wchar_t* program;  // file in the entry's folder
};

// 7-Zip comes before HaoZip: both take 7-Zip's command line, which 7-Zip defines.
constexpr std::array<Installed, 3> kInstalled = {{
    {"7z", L"7zFM.exe", L"7z.exe"},
    {"7z", L"HaoZip.exe", L"HaoZipC.exe"},
    {"unrar", L"WinRAR.exe", L"WinRar.exe"},
}};

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring InFolder(std::wstring folder, const std::wstring& file) {
    if (folder.empty()) return {};
    if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    return folder + file;
}

std::wstring ReadPathValue(REGSAM view, const std::wstring& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) !=
        ERROR_SUCCESS) {
        return {};
    }
    // A REG_EXPAND_SZ value comes back expanded.
    constexpr DWORD kTypes = RRF_RT_REG_SZ;
    DWORD bytes = 0;
    std::wstring value;
    if (RegGetValueW(opened, nullptr, L"Path", kTypes, nullptr, nullptr, &bytes) == ERROR_SUCCESS &&
        bytes >= sizeof(wchar_t)) {
        value.resize(bytes / sizeof(wchar_t));
        if (RegGetValueW(opened, nullptr, L"Path", kTypes, nullptr, value.data(), &bytes) ==
            ERROR_SUCCESS) {
            value.resize(wcsnlen(value.c_str(), value.size()));
        } else {
            value.clear();
        }
    }
    RegCloseKey(opened);
    return value;
}

std::wstring SystemFolder() {
    std::array<wchar_t, MAX_PATH + 1> folder{};
    const UINT n = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (n == 0 || n >= folder.size()) return {};
    return std::wstring(folder.data(), n);
}

// A job that ends every process in it once its last handle closes, ours or, when this process
// dies, the system's; a crash inside it ends the crashed process rather than waiting on a
// dialog nobody sees.
HANDLE MakeJob() {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// A program started suspended, put into its job and only then let run, so that nothing it
// starts can escape the job. No handle of ours is inherited; it has no console and no window.
class JobProgram final : public RunningProgram {
  public:
    static std::unique_ptr<JobProgram> Start(const std::wstring& program,
                                             const std::wstring& commandLine,
                                             const CancelToken& stop) {
        auto started = std::unique_ptr<JobProgram>(new JobProgram);
        started->job.value = MakeJob();
        started->wake.value = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!started->job.Valid() || !started->wake.Valid()) return nullptr;
        std::wstring line = commandLine;  // CreateProcessW may write into it
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                            CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                            &info)) {
            return nullptr;
        }
        started->process.value = info.hProcess;
        const Handle thread(info.hThread);
        if (!AssignProcessToJobObject(started->job.value, info.hProcess)) {
            TerminateProcess(info.hProcess, kEndedExitCode);
            WaitForSingleObject(info.hProcess, kEndBoundMs);
            return nullptr;
        }
        ResumeThread(thread.value);
        const HANDLE event = started->wake.value;
        started->onStop.emplace(stop, [event] { SetEvent(event); });
        return started;
    }

    ~JobProgram() override {
        // Unregistering waits for a cancelling thread inside the callback, so it cannot set the
        // event after it is closed. Closing the job then ends whatever is left in it.
        onStop.reset();
    }

    bool HasEnded() const override {
        return WaitForSingleObject(process.value, 0) == WAIT_OBJECT_0;
    }

    void WaitForEndOrStop(int timeoutMs) override {
        const HANDLE handles[] = {process.value, wake.value};
        WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(std::max(timeoutMs, 0)));
    }

    int EndNow() override {
        TerminateJobObject(job.value, kEndedExitCode);
        WaitForSingleObject(process.value, kEndBoundMs);
        return ExitCode();
    }

    int Collect(bool ending) override {
        if (ending) TerminateJobObject(job.value, kEndedExitCode);
        return ExitCode();
    }

    bool MetFileSizeLimit(int) const override { return false; }

  private:
    JobProgram() = default;

    int ExitCode() const {
        DWORD code = 0;
        if (!GetExitCodeProcess(process.value, &code) || code == STILL_ACTIVE) return -1;
        return static_cast<int>(code);
    }

    Handle job;
    Handle process;
    Handle wake;
    std::optional<std::stop_callback<std::function<void()>>> onStop;
};

std::optional<std::wstring> WideArguments(const std::string& program,
                                          const std::vector<std::string>& args) {
    std::vector<std::wstring> wide;
    for (const std::string& arg : args) {
        wide.push_back(Widen(arg));
        // Text that is no UTF-8 would reach the program as something else.
        if (wide.back().empty() && !arg.empty()) return std::nullopt;
    }
    return CommandLine(Widen(program), wide);
}

}  // namespace

std::string AppPathFolder(const std::wstring& keyName) {
    const std::wstring key = kAppPaths + keyName;
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        const std::wstring folder = ReadPathValue(view, key);
        if (!folder.empty()) return Narrow(folder);
    }
    return {};
}

WindowsArchiverHost::WindowsArchiverHost() : WindowsArchiverHost(Narrow(SystemFolder())) {}

WindowsArchiverHost::WindowsArchiverHost(std::string systemFolder)
    : systemFolder_(std::move(systemFolder)) {}

std::string WindowsArchiverHost::FindProgram(const std::string& name) const {
    if (name == "bsdtar") {
        const std::wstring tar = InFolder(Widen(systemFolder_), L"tar.exe");
        return !tar.empty() && IsFile(tar) ? Narrow(tar) : std::string();
    }
    for (const Installed& installed : kInstalled) {
        if (name != installed.name) continue;
        const std::wstring program =
            InFolder(Widen(AppPathFolder(installed.key)), installed.program);
        if (!program.empty() && IsFile(program)) return Narrow(program);
    }
    return {};
}

RunResult WindowsArchiverHost::RunAndWait(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const StopRequested& stop, int timeLimitMs,
                                          const OutputBound& bound) {
    const std::optional<std::wstring> commandLine = WideArguments(program, args);
    if (!commandLine) return {RunStatus::NotStarted, -1};
    const std::unique_ptr<JobProgram> running =
        JobProgram::Start(Widen(program), *commandLine, stop);
    if (!running) return {RunStatus::NotStarted, -1};
    OutputWatch watch(bound, MeasureFolder);
    return WatchProgram(*running, stop, timeLimitMs, watch);
}

}  // namespace veltro::platform
