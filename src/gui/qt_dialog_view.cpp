/*
 * Adapts the controller's dialog requests to Qt. Renders go straight to the main window, while
 * messages, questions, folder opening and file choice go to the desktop services with the window
 * as parent. Texts cross from std::string to QString as UTF-8, but file paths pass through QFile's
 * encodeName and decodeName, so they keep the local file-system encoding. The configure dialog
 * runs modally over the window and reports only whether it was accepted.
 */
#include "gui/qt_dialog_view.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "gui/config_dialog.h"
#include "gui/desktop_services.h"
#include "gui/main_window.h"
#include "gui/qt_desktop_services.h"
#include "gui/status_line.h"
#include "gui/text_progress_bar.h"

namespace veltro::gui {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Maps the controller's icon kinds onto Qt's; None, and any value the switch does not name, ends
// as NoIcon.
QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// A message without a caption of its own carries the program's name.
QString CaptionOrDefault(const std::string& caption) {
    return caption.empty() ? QApplication::applicationName() : Q(caption);
}

}  // namespace

void QtDialogView::Render(const WindowModel& model) {
    window.Render(model);
}

void QtDialogView::ShowMessage(const std::string& text, const std::string& caption,
                               MessageIcon icon) {
    desktop.ShowMessageBox(
        &window, MessageBoxRequest{Q(text), CaptionOrDefault(caption), BoxIcon(icon), false});
}

bool QtDialogView::AskYesNo(const std::string& text, const std::string& caption) {
    // The question flag set to true gives the box Yes and No buttons, and the result is true only
    // when Yes was pressed.
    return desktop.ShowMessageBox(&window, MessageBoxRequest{Q(text), CaptionOrDefault(caption),
                                                             QMessageBox::Question, true});
}

void QtDialogView::OpenFolder(const std::string& path) {
    desktop.OpenFolder(QFile::decodeName(QByteArray::fromStdString(path)));
}

std::optional<std::string> QtDialogView::ChooseFile(const std::string& filter,
                                                    const std::string& defaultExtension) {
    const auto chosen = desktop.ChooseOpenFile(&window, QtFileFilter(filter), Q(defaultExtension));
    // A cancelled dialog, or one that returned no file, gives nullopt, which is passed on
    // unchanged.
    if (!chosen) return std::nullopt;
    // Converted with the file-system encoding rather than as UTF-8 text, so the path reaches the
    // controller as the bytes the file system uses.
    return QFile::encodeName(*chosen).toStdString();
}

bool QtDialogView::RunConfigDialog(ConfigForm& form) {
    ConfigDialog dialog(form, desktop, &window);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace veltro::gui
