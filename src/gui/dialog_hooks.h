#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace veltro::gui {

struct MessageBoxRequest {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool question = false;  // Yes/No instead of OK
};

// The system dialogs the window opens. Each entry, when set, replaces the real dialog; tests and
// the screenshot tool answer through them instead of clicking modal boxes.
struct DialogHooks {
    // Returns the answer to a question (true = Yes); ignored for plain messages.
    std::function<bool(QWidget* parent, const MessageBoxRequest& request)> messageBox;
    std::function<std::optional<QString>(QWidget* parent, const QString& filter,
                                         const QString& defaultSuffix)>
        chooseFile;
    std::function<void(const QString& folder)> openFolder;
};

DialogHooks& Hooks();

// Buttons and texts of a message box for the request; the box is made wide enough for its
// caption, as the system's boxes are.
void PrepareMessageBox(QMessageBox& box, const MessageBoxRequest& request);

// A modal message box (or the hook); true when a question was answered Yes.
bool ShowMessageBox(QWidget* parent, const MessageBoxRequest& request);
// The file dialog for opening one existing file (or the hook).
std::optional<QString> ChooseOpenFile(QWidget* parent, const QString& filter,
                                      const QString& defaultSuffix);
// Shows a folder in the desktop's file manager (or the hook).
void OpenFolder(const QString& folder);

// "Desc|pattern|Desc|pattern||" (the form the window's texts keep) as Qt's "Desc;;Desc". A
// description that does not name its pattern in brackets gets it appended.
QString QtFileFilter(const std::string& pairs);

}  // namespace veltro::gui
