#pragma once

#include <QMessageBox>
#include <QString>
#include <optional>
#include <string>

#include "gui/desktop_services.h"

namespace veltro::gui {

// The desktop's own: Qt's message boxes and file dialog, and the file manager the desktop opens
// folders with.
class QtDesktopServices : public DesktopServices {
  public:
    bool ShowMessageBox(QWidget* parent, const MessageBoxRequest& request) override;
    std::optional<QString> ChooseOpenFile(QWidget* parent, const QString& filter,
                                          const QString& defaultSuffix) override;
    void OpenFolder(const QString& folder) override;
};

// Buttons and texts of a message box for the request; the box is made wide enough for its
// caption, as the system's boxes are.
void PrepareMessageBox(QMessageBox& box, const MessageBoxRequest& request);

// "Desc|pattern|Desc|pattern||" (the form the window's texts keep) as Qt's "Desc;;Desc". A
// description that does not name its pattern in brackets gets it appended.
QString QtFileFilter(const std::string& pairs);

}  // namespace veltro::gui
