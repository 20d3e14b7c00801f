#pragma once

// Drives veltro.exe from another program, as a user would: finds its window and its boxes by
// class and text, presses buttons by their control IDs with window messages and reads captions
// and control texts back. For the window's tests and its screenshots under wine.
#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltro::test {

// Far above what the slowest machine needs to start wine's process, identify the simulated
// device or write a small update.
inline constexpr auto kBound = std::chrono::seconds(90);
// A message to the program's window that gets no answer within this is given up.
inline constexpr UINT kMessageMs = 10000;

// A program's path given in either system's form, as Windows names it (wine shows the Linux
// root as Z:).
std::wstring WindowsPath(const std::string& path);

// Waits for condition, checking it every few milliseconds, at most kBound.
bool WaitFor(const std::function<bool()>& condition);

std::string TextOf(HWND window);
std::string ClassOf(HWND window);
// The visible top-level windows of a process whose class is className.
std::vector<HWND> WindowsOf(DWORD process, const std::string& className);
bool HasChildWithText(HWND window, const std::string& text);
// Presses a button of a window as a click would: the window hears BN_CLICKED from it. Posted,
// so that a box the click opens does not hold the caller.
void Press(HWND window, int id);
// Presses a button of a box and returns once the box has taken it.
void Answer(HWND box, int id);

// One run of a program with its arguments; ended by force if it still runs at the end.
class Program {
  public:
    Program(const std::wstring& path, const std::vector<std::string>& arguments);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return started; }
    // Its main window (class "UPDATE_FLASH_CLASS"); null while it has none.
    HWND Window() const;
    HWND Control(int id) const { return GetDlgItem(Window(), id); }
    std::string Caption() const { return TextOf(Window()); }
    bool WaitForCaption(const std::string& part) const;
    // Its visible boxes and dialogs.
    std::vector<HWND> Boxes() const;
    // The first box or dialog for which match holds; null when none came within the bound.
    HWND WaitForBox(const std::function<bool(HWND)>& match) const;
    // The box that shows text, or the dialog whose caption begins with it.
    HWND WaitForBox(const std::string& text) const;
    // The exit code once the program has ended within the bound; nullopt otherwise.
    std::optional<DWORD> WaitForExit() const;

  private:
    PROCESS_INFORMATION process{};
    bool started = false;
};

}  // namespace veltro::test
