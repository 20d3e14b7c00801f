#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace veltro::gui {

// One copy of the program per user. The running copy listens on a local socket named
// "RK_APP_ONE_HANDLE" in the user's runtime folder; a later start connects to it, asks it to
// bring its window forward and ends.
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kHandleName = "RK_APP_ONE_HANDLE";
    // Environment variable that names another socket (tests run copies side by side with it).
    static constexpr const char* kSocketVariable = "VELTRO_INSTANCE_SOCKET";
    static QString DefaultName();

    explicit SingleInstance(QString name, QObject* parent = nullptr);

    // True when a running copy answered the connection; it has then been asked to come forward.
    bool ActivateRunning(int timeoutMs = 1000);
    // Becomes the running copy. A socket left behind by a copy that ended without closing it
    // (nobody answers on it) is taken over. False when the socket cannot be made: the program
    // then runs without the protection, as it would without a lock.
    bool Listen();
    const QString& Name() const { return name; }

  signals:
    void ActivationRequested();

  private:
    void OnConnection();

    QString name;
    QLocalServer server;
};

}  // namespace veltro::gui
