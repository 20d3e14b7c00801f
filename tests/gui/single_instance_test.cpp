#include "gui/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "gui_rig.h"
#include "gui_suites.h"
#include "platform/linux/stale_folders.h"

namespace veltro::test {

using namespace veltro::gui;

namespace {

// How long a copy of the program may take to start, answer or end: far above a loaded machine's
// slowest, since every wait below ends at its event.
constexpr int kProcessBoundMs = 60000;

// A copy of the program on the simulated device, answering on the given socket.
class Copy {
  public:
    Copy(const QString& socket, const QString& simDir, const QString& runtimeDir = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!runtimeDir.isEmpty()) env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
        env.insert(QString::fromLatin1(SingleInstance::kSocketVariable), socket);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VELTRO_EXECUTABLE),
                      {QStringLiteral("--simulate"), QStringLiteral("--sim-dir"), simDir});
    }
    ~Copy() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kProcessBoundMs);
        }
    }
    QProcess process;
};

// Connects without asking for anything: tells whether a copy listens.
bool Listening(const QString& socket) {
    QLocalSocket probe;
    probe.connectToServer(socket);
    return probe.waitForConnected(200);
}

bool WaitListening(const QString& socket, QProcess& owner) {
    for (int i = 0; i < kProcessBoundMs / 100; ++i) {
        if (Listening(socket)) return true;
        if (owner.state() == QProcess::NotRunning) return false;
        QTest::qWait(100);
    }
    return false;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
  private slots:
    void theNameIsPerUserUnlessTheTestsChooseOne() {
        const QByteArray saved = qgetenv(SingleInstance::kSocketVariable);
        qunsetenv(SingleInstance::kSocketVariable);
        const QString name = SingleInstance::DefaultName();
        QVERIFY(name.endsWith(QStringLiteral("/RK_APP_ONE_HANDLE")));
        qputenv(SingleInstance::kSocketVariable, "/tmp/elsewhere");
        QCOMPARE(SingleInstance::DefaultName(), QStringLiteral("/tmp/elsewhere"));
        if (saved.isEmpty()) {
            qunsetenv(SingleInstance::kSocketVariable);
        } else {
            qputenv(SingleInstance::kSocketVariable, saved);
        }
    }

    void aSecondStartAsksTheFirstToComeForward() {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("RK_APP_ONE_HANDLE"));
        SingleInstance first(name);
        QSignalSpy asked(&first, &SingleInstance::ActivationRequested);
        SingleInstance second(name);
        QVERIFY(!second.ActivateRunning(200));  // nobody runs yet
        QVERIFY(first.Listen());
        QVERIFY(second.ActivateRunning(200));
        QTRY_COMPARE_WITH_TIMEOUT(asked.count(), 1, kProcessBoundMs);

        // The window comes back from the taskbar and to the front.
        GuiRig rig;
        rig.Start();
        connect(&first, &SingleInstance::ActivationRequested, rig.window.get(),
                &MainWindow::BringToFront);
        rig.window->showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(rig.window->isMinimized(), kProcessBoundMs);
        QVERIFY(second.ActivateRunning(200));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.window->isMinimized(), kProcessBoundMs);
        QVERIFY(rig.window->isVisible());
        QVERIFY(!(rig.window->windowFlags() & Qt::WindowStaysOnTopHint));
    }

    void twoProcessesMakeOneWindow() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("RK_APP_ONE_HANDLE"));
        Copy first(socket, dir.filePath(QStringLiteral("device")));
        QVERIFY2(WaitListening(socket, first.process),
                 first.process.readAllStandardError().constData());

        Copy second(socket, dir.filePath(QStringLiteral("device")));
        QVERIFY(second.process.waitForFinished(kProcessBoundMs));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY(second.process.readAllStandardOutput().isEmpty());
        QCOMPARE(first.process.state(), QProcess::Running);

        // The running copy answers what a later start asks.
        QLocalSocket client;
        client.connectToServer(socket);
        QVERIFY(client.waitForConnected(2000));
        client.write("show\n");
        QVERIFY(client.waitForReadyRead(5000));
        QCOMPARE(client.readAll(), QByteArray("shown\n"));
    }

    // A logout (SIGTERM), Ctrl-C or a closed terminal (SIGHUP) closes the window: the program
    // ends normally, the demo device is saved and its private folder is gone.
    void aSignalRunsTheClosingSequence() {
        for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
            QTemporaryDir dir;
            QTemporaryDir runtime;
            const QString socket = dir.filePath(QStringLiteral("RK_APP_ONE_HANDLE"));
            const QString device = dir.filePath(QStringLiteral("device"));
            Copy copy(socket, device, runtime.path());
            QVERIFY(WaitListening(socket, copy.process));
            QTRY_VERIFY_WITH_TIMEOUT(
                !QDir(runtime.path()).isEmpty(QDir::Dirs | QDir::NoDotAndDotDot), kProcessBoundMs);
            ::kill(static_cast<pid_t>(copy.process.processId()), number);
            QVERIFY(copy.process.waitForFinished(kProcessBoundMs));
            QCOMPARE(copy.process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(copy.process.exitCode(), 0);
            QVERIFY(QDir(runtime.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
            QVERIFY(QFile::exists(device + QStringLiteral("/param.bin")));
        }
    }

    // The private folder of a killed copy goes with the next start; a running copy's folder and
    // folders that name no owner (veltro-cli's) stay.
    void aKilledCopysFolderGoesWithTheNextStart() {
        QTemporaryDir dir;
        QTemporaryDir runtime;
        const QDir folders(runtime.path());
        const auto privateFolders = [&] {
            return folders.entryList({QStringLiteral("veltro-*")}, QDir::Dirs);
        };
        const QString socket = dir.filePath(QStringLiteral("RK_APP_ONE_HANDLE"));
        QString killedFolder;
        {
            Copy killed(socket, dir.filePath(QStringLiteral("device")), runtime.path());
            QVERIFY(WaitListening(socket, killed.process));
            QTRY_COMPARE_WITH_TIMEOUT(privateFolders().size(), 1, kProcessBoundMs);
            killedFolder = privateFolders().front();
            // Killed once it has named itself the folder's owner: a folder without an owner
            // (a copy killed in the instant between making it and naming itself) stays.
            const QString owner = folders.filePath(killedFolder + QLatin1Char('/') +
                                                   QLatin1String(platform::kOwnerFileName));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(owner).size() > 0, kProcessBoundMs);
            killed.process.kill();
            QVERIFY(killed.process.waitForFinished(kProcessBoundMs));
        }
        QVERIFY(folders.mkdir(QStringLiteral("veltro-noowner")));

        Copy next(socket, dir.filePath(QStringLiteral("device")), runtime.path());
        QVERIFY(WaitListening(socket, next.process));
        QTRY_VERIFY_WITH_TIMEOUT(!privateFolders().contains(killedFolder), kProcessBoundMs);
        QVERIFY(privateFolders().contains(QStringLiteral("veltro-noowner")));
        QCOMPARE(privateFolders().size(), 2);  // next's own and the one without an owner

        const QString otherSocket = dir.filePath(QStringLiteral("other"));
        Copy another(otherSocket, dir.filePath(QStringLiteral("device2")), runtime.path());
        QVERIFY(WaitListening(otherSocket, another.process));
        QTRY_COMPARE_WITH_TIMEOUT(privateFolders().size(), 3,
                                  kProcessBoundMs);  // next's folder stays: its owner runs
    }

    void aCopyThatCrashedDoesNotBlockTheNextStart() {
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("RK_APP_ONE_HANDLE"));
        {
            Copy crashed(socket, dir.filePath(QStringLiteral("device")));
            QVERIFY(WaitListening(socket, crashed.process));
            crashed.process.kill();  // no chance to remove its socket
            QVERIFY(crashed.process.waitForFinished(kProcessBoundMs));
        }
        QVERIFY(QFile::exists(socket));
        QVERIFY(!Listening(socket));

        Copy next(socket, dir.filePath(QStringLiteral("device")));
        QVERIFY2(WaitListening(socket, next.process),
                 next.process.readAllStandardError().constData());
        QCOMPARE(next.process.state(), QProcess::Running);
    }
};

VELTRO_GUI_SUITE(SingleInstanceTest);

}  // namespace veltro::test

#include "single_instance_test.moc"
