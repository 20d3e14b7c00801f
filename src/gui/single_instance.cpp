#include "gui/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>

namespace veltro::gui {

namespace {

// What a later start sends, and what the running copy answers.
constexpr char kShowRequest[] = "show\n";
constexpr char kShownReply[] = "shown\n";

}  // namespace

QString SingleInstance::DefaultName() {
    const QString custom = qEnvironmentVariable(kSocketVariable);
    if (!custom.isEmpty()) return custom;
    // The runtime folder belongs to the user alone, which makes the name per user.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) return QString::fromLatin1(kHandleName);
    return QDir(runtime).filePath(QString::fromLatin1(kHandleName));
}

SingleInstance::SingleInstance(QString socketName, QObject* parent)
    : QObject(parent), name(std::move(socketName)) {
    // No access options: with them Qt renames a fresh socket over whatever file is there, a
    // live copy's socket included. The runtime folder already keeps other users out.
    connect(&server, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

bool SingleInstance::ActivateRunning(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kShowRequest);
    socket.waitForBytesWritten(timeoutMs);
    // The answer only tells that the request arrived; a copy that is still starting has no
    // window yet and this start ends all the same.
    socket.waitForReadyRead(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::Listen() {
    if (server.listen(name)) return true;
    if (server.serverError() != QAbstractSocket::AddressInUseError) return false;
    // Someone may have started between our failed connection and now.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(200)) return false;
    QLocalServer::removeServer(name);
    return server.listen(name);
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->readAll().contains("show")) return;
            emit ActivationRequested();
            socket->write(kShownReply);
            socket->flush();
        });
    }
}

}  // namespace veltro::gui
