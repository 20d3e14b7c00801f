#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "app/ports.h"

namespace veltro::gui {

class DesktopServices;
class MainWindow;

// What the controller shows, on the main window's widgets; its message boxes, file dialog and
// folders go to desktop. The update worker asks its questions from its own thread: such a call
// runs on the window's thread and the caller waits for it. Calls from the window's thread run
// directly.
class QtDialogView : public DialogView {
  public:
    QtDialogView(MainWindow& window, DesktopServices& desktop) : window(window), desktop(desktop) {}

    void Render(const WindowModel& model) override;
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void OpenFolder(const std::string& path) override;
    std::optional<std::string> ChooseFile(const std::string& filter,
                                          const std::string& defaultExtension) override;
    bool RunConfigDialog(ConfigForm& form) override;

    // The closing sequence waits for the update worker on the window's thread, so from here on
    // the worker must never wait for the window: waiting calls are released and later calls
    // from other threads return at once, doing nothing (a question counts as No).
    void Shutdown();

  private:
    template <class Result>
    Result OnWindowThread(std::function<Result()> work, Result fallback) const;
    void Run(std::function<void()> work) const;

    MainWindow& window;
    DesktopServices& desktop;
    mutable std::mutex mutex;
    mutable std::condition_variable finished;
    bool shutdown = false;
};

}  // namespace veltro::gui
