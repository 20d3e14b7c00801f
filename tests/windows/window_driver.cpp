/*
 * Implements the helpers that drive another process's windows. Top-level and child windows are
 * found by enumeration, with a small search record passed through LPARAM. Texts are read with
 * timed messages so a hung window cannot stall a test, and buttons are clicked with WM_COMMAND.
 * Program owns one started process; its window and box lookups filter by that process's ID, and
 * its waits poll through WaitFor until kBound runs out.
 */
#include "window_driver.h"

#include "platform/windows/wide_text.h"
#include "win/resource_ids.h"

namespace veltro::test {

using platform::Narrow;
using platform::Widen;

// Only a path starting with '/' is taken as a Linux path: /tmp/a.vup becomes Z:\tmp\a.vup, and
// anything else is widened unchanged.
std::wstring WindowsPath(const std::string& path) {
    std::string text = path;
    if (!text.empty() && text.front() == '/') {
        text = "Z:" + text;
        for (char& c : text) {
            if (c == '/') c = '\\';
        }
    }
    return Widen(text);
}

bool WaitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + kBound;
    // The condition is checked before the clock, so a condition that already holds returns at
    // once, and a last check always comes before a false result.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(20);
    }
    return true;
}

std::string TextOf(HWND window) {
    wchar_t buffer[4096] = {};
    DWORD_PTR length = 0;
    // SMTO_ABORTIFHUNG and kMessageMs keep a hung window from blocking the caller; on failure or
    // timeout the text is empty. length is the count of characters copied, at most 4095.
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer),
                             SMTO_ABORTIFHUNG, kMessageMs, &length)) {
        return {};
    }
    return Narrow(std::wstring(buffer, length));
}

std::string ClassOf(HWND window) {
    wchar_t buffer[256] = {};
    // GetClassNameW returns 0 on failure, which gives an empty name.
    return Narrow(
        std::wstring(buffer, static_cast<std::size_t>(GetClassNameW(window, buffer, 256))));
}

std::vector<HWND> WindowsOf(DWORD process, const std::string& className) {
    struct Search {
        DWORD process;
        std::string className;
        std::vector<HWND> found;
    } search{process, className, {}};
    // The lambda captures nothing, so it converts to the plain callback EnumWindows wants, and the
    // search record reaches it through LPARAM; returning TRUE visits every top-level window.
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s.process && IsWindowVisible(window) && ClassOf(window) == s.className) {
                s.found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool HasChildWithText(HWND window, const std::string& text) {
    struct Search {
        std::string text;
        bool found;
    } search{text, false};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            if (TextOf(child).find(s.text) != std::string::npos) s.found = true;
            // Returning FALSE stops the walk at the first descendant whose text contains the
            // searched text.
            return !s.found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void Press(HWND window, int id) {
    // lParam carries the button's handle, as the notice from a real click does.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
}

void Answer(HWND box, int id) {
    DWORD_PTR ignored = 0;
    // Sent rather than posted, so the call returns only once the box has handled the click or the
    // timeout has passed; the result is not looked at.
    SendMessageTimeoutW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(box, id)), SMTO_ABORTIFHUNG, kMessageMs,
                        &ignored);
}

Program::Program(const std::wstring& path, const std::vector<std::string>& arguments) {
    std::wstring line = L"\"" + path + L"\"";
    for (const std::string& argument : arguments) line += L" \"" + Widen(argument) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, so it gets the string's own buffer. On
    // failure started stays false and the destructor does nothing.
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process) != FALSE;
}

Program::~Program() {
    if (!started) return;
    // A process still running after a zero wait is ended with code 99 and waited for before its
    // handles are closed.
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

HWND Program::Window() const {
    const auto found = WindowsOf(process.dwProcessId, VELTRO_MAIN_CLASS);
    return found.empty() ? nullptr : found.front();
}

bool Program::WaitForCaption(const std::string& part) const {
    return WaitFor([&] { return Caption().find(part) != std::string::npos; });
}

std::vector<HWND> Program::Boxes() const {
    return WindowsOf(process.dwProcessId, "#32770");
}

HWND Program::WaitForBox(const std::function<bool(HWND)>& match) const {
    HWND box = nullptr;
    WaitFor([&] {
        // Every box is looked at in each sweep, so when several match, the one enumerated last is
        // kept; box stays null if none matched within the bound.
        for (const HWND window : Boxes()) {
            if (match(window)) box = window;
        }
        return box != nullptr;
    });
    return box;
}

HWND Program::WaitForBox(const std::string& text) const {
    return WaitForBox([&](HWND window) {
        // rfind at position 0 is a starts-with test on the caption.
        return HasChildWithText(window, text) || TextOf(window).rfind(text, 0) == 0;
    });
}

std::optional<DWORD> Program::WaitForExit() const {
    const auto bound =
        static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(kBound).count());
    // kBound of 90 seconds becomes 90000 milliseconds; a timeout or a failed wait gives nullopt.
    if (WaitForSingleObject(process.hProcess, bound) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    return code;
}

}  // namespace veltro::test
