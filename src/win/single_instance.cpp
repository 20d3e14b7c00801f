#include "win/single_instance.h"

#include "win/main_window.h"
#include "win/resource_ids.h"

namespace veltro::win {

namespace {

// The classes of a running copy's window, its own first; a window of either other class is
// brought forward the same way.
constexpr const wchar_t* kRunningClasses[] = {L"" VELTRO_MAIN_CLASS, L"UPDATE_PROGRAM_CLASS",
                                              L"UPDATE_DATA_CLASS"};
// A running copy that does not take the file within this is left to itself.
constexpr UINT kHandOverMs = 5000;

HWND FindRunningWindow() {
    for (const wchar_t* name : kRunningClasses) {
        if (const HWND found = FindWindowW(name, nullptr)) return found;
    }
    return nullptr;
}

}  // namespace

SingleInstance::SingleInstance() {
    mutex = CreateMutexW(nullptr, FALSE, kMutexName);
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        mutex = nullptr;
        another = true;
    }
}

SingleInstance::~SingleInstance() {
    if (mutex) CloseHandle(mutex);
}

void SingleInstance::ActivateRunning(const std::string& file) {
    const HWND running = FindRunningWindow();
    if (!running) return;
    // The foreground's thread lends its input state, so that the window may take the focus.
    const DWORD ownThread = GetCurrentThreadId();
    const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const bool attached = foregroundThread != 0 && foregroundThread != ownThread &&
                          AttachThreadInput(ownThread, foregroundThread, TRUE);
    ShowWindow(running, SW_SHOWNORMAL);
    SetWindowPos(running, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(running, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(running);
    if (attached) AttachThreadInput(ownThread, foregroundThread, FALSE);
    if (file.empty()) return;
    COPYDATASTRUCT data{};
    data.dwData = MainWindow::kHandedFile;
    data.cbData = static_cast<DWORD>(file.size());
    data.lpData = const_cast<char*>(file.data());
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                        kHandOverMs, &answer);
}

}  // namespace veltro::win
