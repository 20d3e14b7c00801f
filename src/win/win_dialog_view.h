#pragma once

#include <windows.h>

#include <functional>

#include "app/ports.h"

namespace veltro::win {

// The DialogView of the Win32 window: Render goes to the window, the boxes are the system's
// message boxes over it, the file dialog is the system's, folders open in the shell.
class WinDialogView final : public DialogView {
  public:
    using Renderer = std::function<void(const WindowModel&)>;
    // owner: the window the boxes belong to, asked each time (it is made after the view).
    WinDialogView(std::function<HWND()> owner, Renderer render)
        : owner(std::move(owner)), render(std::move(render)) {}

    void Render(const WindowModel& model) override { render(model); }
    void ShowMessage(const std::string& text, const std::string& caption,
                     MessageIcon icon) override;
    bool AskYesNo(const std::string& text, const std::string& caption) override;
    void OpenFolder(const std::string& path) override;
    std::optional<std::string> ChooseFile(const std::string& filter,
                                          const std::string& defaultExtension) override;
    bool RunConfigDialog(ConfigForm& form) override;

  private:
    std::function<HWND()> owner;
    Renderer render;
};

// The file dialog's filter ("Name|*.x|Other|*.*||") as the system takes it: each | a zero.
std::wstring SystemFileFilter(const std::string& filter);

}  // namespace veltro::win
