#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "app/ports.h"

namespace veltro::gui {

class MainWindow;

// What the controller shows, on the main window's widgets. The update worker calls in from its
// own thread: such a call runs on the window's thread and the caller waits for it, so a question
// gets its answer and the texts arrive in order. Calls from the window's thread run directly.
class QtDialogView : public DialogView {
  public:
    explicit QtDialogView(MainWindow& window) : window(window) {}

    void SetCaption(const std::string& text) override;
    std::string Caption() const override;
    void SetControlText(int id, const std::string& text) override;
    std::string ControlText(int id) const override;
    void EnableControl(int id, bool enable) override;
    bool IsControlEnabled(int id) const override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int position) override;
    int ProgressPos() const override;
    void SetProgressText(const std::string& text) override;
    std::string ProgressText() const override;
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
    mutable std::mutex mutex;
    mutable std::condition_variable finished;
    bool shutdown = false;
};

}  // namespace veltro::gui
