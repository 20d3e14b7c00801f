#pragma once

#include "app/ports.h"

namespace veltro::gui {

class DesktopServices;
class MainWindow;

// What the controller shows, on the main window's widgets; its message boxes, file dialog and
// folders go to desktop. Called on the window's thread only.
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

  private:
    MainWindow& window;
    DesktopServices& desktop;
};

}  // namespace veltro::gui
