#pragma once

#include <windows.h>

#include <string>

namespace veltro::win {

// One copy of the program per session: the first start holds the named mutex
// "RK_APP_ONE_HANDLE" for its whole run; a later start finds the mutex taken, brings the running
// copy's window forward, hands it the file it was started with, and ends.
class SingleInstance {
  public:
    static constexpr const wchar_t* kMutexName = L"RK_APP_ONE_HANDLE";

    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Another copy held the mutex first. A mutex that could not be made for another reason
    // leaves this copy running without the protection.
    bool AnotherRuns() const { return another; }

    // Brings the running copy's window forward, restored if it was minimised and above the
    // others without staying on top, and hands it file (UTF-8; none when empty). A copy that
    // has no window yet is left alone.
    static void ActivateRunning(const std::string& file);

  private:
    HANDLE mutex = nullptr;
    bool another = false;
};

}  // namespace veltro::win
