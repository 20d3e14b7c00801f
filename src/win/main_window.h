#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/controller.h"
#include "app/device_owner.h"
#include "device/disk_system.h"
#include "device/hid_backend.h"
#include "win/win_dialog_view.h"
#include "win/window_host.h"

namespace veltro::win {

// The one window of the program, a dialog made from its template (class "UPDATE_FLASH_CLASS",
// by which a second start finds it): the banner, the chosen file with its open button, the
// progress bar and the configure, update and close buttons, as a thin view over the controller.
// The window submits the user's requests and the system's notices to the controller and renders
// its state; everything the controller decides (texts, enabling, timers) comes through the view.
class MainWindow {
  public:
    // What a second start sends with WM_COPYDATA: the UTF-8 path of a file to choose.
    static constexpr ULONG_PTR kHandedFile = 0x5645'4c54;

    MainWindow(HidBackend& backend, DiskSystem& disks);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Makes the window; followDevices asks the system for the device's plug notices. False when
    // the window could not be made.
    bool Create(bool followDevices);
    // Lets the controller start (texts, timers, the device already plugged in) and shows the
    // window.
    void Start();
    // Before Start only: what the controller is given once (network, records).
    Controller& Core() { return *controller; }
    HWND Handle() const { return window; }

    // Chosen as if by the open button: a file named on the command line or by a second start.
    void ChooseFile(const std::string& path);
    // Hands a plug or unplug event to the controller on the window's thread; any thread.
    void PostDeviceEvent(const DeviceEvent& event);
    // An entry of the window's system menu below its own ones (the demo's).
    void AddMenuEntry(const std::string& text, std::function<void()> chosen);

    // For the message loop: the message goes to the window's dialog handling (keyboard
    // navigation, Enter and Escape), or is held back: Enter and Escape do nothing while an
    // update runs, whichever control has the focus.
    bool HandleDialogMessage(MSG& message);

    // The controller's state, rendered.
    void Render(const WindowModel& model);

  private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Respond(UINT message, WPARAM wParam, LPARAM lParam);
    void Prepare();
    void PrepareSystemMenu();
    void PrepareImages();
    void Command(int id);
    void SystemCommand(WPARAM command);
    void DropFiles(HDROP drop);
    bool HandFile(const COPYDATASTRUCT& data);
    bool Updating() const;
    bool UserMayClose();
    void Close();
    void Finish();
    HWND Control(int id) const { return GetDlgItem(window, id); }
    void SetEnabled(int id, bool enable);

    WindowHost host;
    WinDialogView view;
    DeviceOwner deviceOwner;
    std::unique_ptr<Controller> controller;
    HWND window = nullptr;
    HDEVNOTIFY hidNotices = nullptr;
    bool followDevices = false;
    // Where the dialog put the focus while "更新" was disabled at the start; the focus moves on
    // to "更新" when it is enabled while the focus is still there.
    HWND focusAwaitsUpdate = nullptr;
    bool closing = false;
    bool finished = false;
    WindowModel shown;
    std::vector<HICON> icons;
    HBITMAP banner = nullptr;
    struct MenuEntry {
        std::string text;
        std::function<void()> chosen;
    };
    std::vector<MenuEntry> menuEntries;
};

}  // namespace veltro::win
