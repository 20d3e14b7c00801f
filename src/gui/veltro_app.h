#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QApplication;

namespace veltro::gui {

struct StartOptions {
    bool simulate = false;
    QString simDir;  // empty: the default demo folder
};

// Reads `--simulate` and `--sim-dir DIR`; nothing on an unknown `--` option (error says why).
// Arguments without a double dash are left to Qt.
std::optional<StartOptions> ParseStartOptions(const QStringList& arguments, QString* error);

// What every window of the program needs from the application: its name ("Update"), the
// images, the dialog font and, where installed, Qt's Chinese texts.
void PrepareApplication(QApplication& app);

// The program: one copy per user, then the main window until it closes. Returns the exit code.
int RunVeltro(int argc, char** argv);

}  // namespace veltro::gui
