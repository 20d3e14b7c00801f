#include "gui/qt_dialog_view.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <memory>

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

template <class Result>
Result QtDialogView::OnWindowThread(std::function<Result()> work, Result fallback) const {
    // The work owns copies of everything it needs: a caller released by Shutdown() returns while
    // the work may still run.
    if (QThread::currentThread() == window.thread()) return work();
    struct Pending {
        Result result{};
        bool done = false;
    };
    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard lock(mutex);
        if (shutdown) return fallback;
    }
    QMetaObject::invokeMethod(
        &window,
        [this, pending, work = std::move(work)] {
            {
                std::lock_guard lock(mutex);
                if (shutdown) return;  // the caller has been released already
            }
            Result result = work();
            std::lock_guard lock(mutex);
            pending->result = std::move(result);
            pending->done = true;
            finished.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return pending->done || shutdown; });
    return pending->done ? pending->result : fallback;
}

void QtDialogView::Run(std::function<void()> work) const {
    OnWindowThread<bool>(
        [work = std::move(work)] {
            work();
            return true;
        },
        false);
}

void QtDialogView::Shutdown() {
    std::lock_guard lock(mutex);
    shutdown = true;
    finished.notify_all();
}

void QtDialogView::Render(const WindowModel& model) {
    Run([this, model] { window.Render(model); });
}

void QtDialogView::ShowMessage(const std::string& text, const std::string& caption,
                               MessageIcon icon) {
    Run([this, text, caption, icon] {
        desktop.ShowMessageBox(
            &window, MessageBoxRequest{Q(text), CaptionOrDefault(caption), BoxIcon(icon), false});
    });
}

bool QtDialogView::AskYesNo(const std::string& text, const std::string& caption) {
    return OnWindowThread<bool>(
        [this, text, caption] {
            return desktop.ShowMessageBox(
                &window,
                MessageBoxRequest{Q(text), CaptionOrDefault(caption), QMessageBox::Question, true});
        },
        false);
}

void QtDialogView::OpenFolder(const std::string& path) {
    Run([this, path] { desktop.OpenFolder(QFile::decodeName(QByteArray::fromStdString(path))); });
}

std::optional<std::string> QtDialogView::ChooseFile(const std::string& filter,
                                                    const std::string& defaultExtension) {
    return OnWindowThread<std::optional<std::string>>(
        [this, filter, defaultExtension]() -> std::optional<std::string> {
            const auto chosen =
                desktop.ChooseOpenFile(&window, QtFileFilter(filter), Q(defaultExtension));
            if (!chosen) return std::nullopt;
            return QFile::encodeName(*chosen).toStdString();
        },
        std::nullopt);
}

bool QtDialogView::RunConfigDialog(ConfigForm& form) {
    return OnWindowThread<bool>(
        // The controller opens the dialog from the window's thread only, so the form outlives
        // the call.
        [this, &form] {
            ConfigDialog dialog(form, desktop, &window);
            return dialog.exec() == QDialog::Accepted;
        },
        false);
}

}  // namespace veltro::gui
