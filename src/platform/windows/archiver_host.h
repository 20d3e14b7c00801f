#pragma once

#include <string>

#include "platform/windows/folder_tree.h"
#include "update/archiver_host.h"

namespace veltro::platform {

// Archivers as Windows has them: 7-Zip, HaoZip and WinRAR where the registry's App Paths entries
// name their folders, and the tar.exe (bsdtar) that Windows ships in its system folder. Each is
// run with CreateProcessW from an argument vector quoted by the system's rules, never through a
// shell, hidden, inside a job object that ends it, and whatever it starts, when we end it or
// when this process ends by any road.
class WindowsArchiverHost : public ArchiverHost {
  public:
    // tar.exe from the system folder (GetSystemDirectoryW).
    WindowsArchiverHost();
    // tar.exe from this folder instead.
    explicit WindowsArchiverHost(std::string systemFolder);

    // The names of the archiver table: "7z" is 7-Zip (App Paths key 7zFM.exe, program 7z.exe),
    // else HaoZip (HaoZip.exe, HaoZipC.exe), whose command line is 7-Zip's; "unrar" is WinRAR
    // (WinRAR.exe, WinRar.exe); "bsdtar" is tar.exe. The key's "Path" value is read under
    // HKEY_LOCAL_MACHINE, in the 64-bit view and then in the 32-bit one; the program must be a
    // file there. Every other name is not installed.
    std::string FindProgram(const std::string& name) const override;

    // The end of the program and a cancellation wake one wait. Under a bound the output folder
    // is walked now and then (reparse points never followed); Windows has no per-file size
    // limit, so the walk alone bounds the bytes.
    RunResult RunAndWait(const std::string& program, const std::vector<std::string>& args,
                         const StopRequested& stop, int timeLimitMs,
                         const OutputBound& bound) override;

    FolderTree& UnpackedFolders() override { return folders_; }

  private:
    std::string systemFolder_;
    WindowsFolderTree folders_;
};

// The "Path" value of the App Paths entry of this key name ("7zFM.exe") under
// HKEY_LOCAL_MACHINE, 64-bit view first; empty when there is none.
std::string AppPathFolder(const std::wstring& keyName);

}  // namespace veltro::platform
