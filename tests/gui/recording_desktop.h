#pragma once

// A desktop that answers the windows in place of the user: message boxes are recorded (and
// questions answered from a script), the file dialog hands over the files queued for it, and
// folders are only noted.

#include <QApplication>
#include <QStringList>
#include <QThread>
#include <deque>
#include <optional>
#include <vector>

#include "gui/desktop_services.h"

namespace veltro::test {

struct RecordedBox {
    gui::MessageBoxRequest request;
    bool onWindowThread = false;
};

class RecordingDesktop : public gui::DesktopServices {
  public:
    // A question takes the next answer queued (No when none is left); a message gives false.
    bool ShowMessageBox(QWidget*, const gui::MessageBoxRequest& request) override {
        boxes.push_back({request, QThread::currentThread() == qApp->thread()});
        if (!request.question || answers.empty()) return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // The next file queued, or a cancelled dialog when none is left.
    std::optional<QString> ChooseOpenFile(QWidget*, const QString& filter,
                                          const QString& defaultSuffix) override {
        filters.push_back(filter);
        suffixes.push_back(defaultSuffix);
        if (files.empty()) return std::nullopt;
        const QString file = files.front();
        files.pop_front();
        return file;
    }

    void OpenFolder(const QString& folder) override { openedFolders << folder; }

    std::vector<RecordedBox> boxes;
    std::deque<bool> answers;
    std::deque<QString> files;
    QStringList filters;
    QStringList suffixes;
    QStringList openedFolders;
};

}  // namespace veltro::test
