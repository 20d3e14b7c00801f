#pragma once

#include <QMessageBox>
#include <QString>
#include <optional>

class QWidget;

namespace veltro::gui {

struct MessageBoxRequest {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool question = false;  // Yes/No instead of OK
};

// What the windows ask of the desktop around them: modal boxes, the file dialog and the file
// manager. Whoever builds a window hands it one; the program hands it the desktop's own, the
// tests and the screenshot tool answer in its place, so that nothing waits for a click.
class DesktopServices {
  public:
    virtual ~DesktopServices() = default;

    // A modal message box over parent; true when a question was answered Yes (a plain message
    // gives false).
    virtual bool ShowMessageBox(QWidget* parent, const MessageBoxRequest& request) = 0;
    // The file dialog for opening one existing file; nothing when it was cancelled.
    virtual std::optional<QString> ChooseOpenFile(QWidget* parent, const QString& filter,
                                                  const QString& defaultSuffix) = 0;
    // Shows a folder in the desktop's file manager.
    virtual void OpenFolder(const QString& folder) = 0;
};

}  // namespace veltro::gui
