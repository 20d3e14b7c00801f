#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/window_model.h"

namespace veltro {

class ConfigForm;

// Timer IDs of the main window.
enum TimerId : int {
    kTimerProgress = 1,
    kTimerIdentify = 2,
    kTimerEject = 3,
};

// What the host's timers call on the window's thread.
class HostClient {
  public:
    virtual ~HostClient() = default;
    virtual void TimerFired(int id) = 0;
};

// The window's event loop: tasks posted from any thread and numbered timers, all run on the
// window's thread. Tasks run in the order they were posted, and a timer fires only after the
// tasks posted before it. Starting a running timer restarts it.
class Host {
  public:
    virtual ~Host() = default;
    virtual void SetClient(HostClient* client) = 0;
    virtual void StartTimer(int id, int periodMs) = 0;
    virtual void StopTimer(int id) = 0;
    // Runs work on the window's thread; used to hand over events from other threads.
    virtual void PostTask(std::function<void()> task) = 0;
};

enum class MessageIcon { None, Error, Information, Question };

// What the window shows, called on the window's thread only: Render with every change of the
// program's state, the boxes and questions between the steps of an operation (an update's
// question between its plan and its write), never from the device's thread.
class DialogView {
  public:
    virtual ~DialogView() = default;
    virtual void Render(const WindowModel& model) = 0;
    // An empty caption means the system's default caption.
    virtual void ShowMessage(const std::string& text, const std::string& caption,
                             MessageIcon icon) = 0;
    virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
    virtual void OpenFolder(const std::string& path) = 0;
    virtual std::optional<std::string> ChooseFile(const std::string& filter,
                                                  const std::string& defaultExtension) = 0;
    // Runs the configuration dialog on the form; true when it ended with OK.
    virtual bool RunConfigDialog(ConfigForm& form) = 0;
};

}  // namespace veltro
