#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>

#include "device/device_link.h"
#include "gui_rig.h"
#include "gui_suites.h"
#include "platform/linux/archiver_host.h"
#include "sim/demo_publisher.h"
#include "sim/update_server.h"

namespace veltro::test {

using namespace veltro::gui;

namespace {

// The window must be gone at once, and the closing sequence (which may wait for the worker)
// must end within the worker's 5000 ms and a little more.
constexpr qint64 kHiddenWithinMs = 200;
constexpr qint64 kClosedWithinMs = 5500;

int ThreadCount() {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                          std::filesystem::directory_iterator{}));
}

// Small regions on a slow link: every write phase lasts long enough to be caught.
DemoUpdateSizes TinyUpdate() {
    DemoUpdateSizes sizes;
    sizes.area0 = 2 * 1024;
    sizes.area1 = 2 * 1024;
    sizes.area2 = 2 * 1024;
    sizes.area3 = 4 * 1024;
    sizes.modelImage = 2 * 1024;
    return sizes;
}

sim::SimConfig SlowLink() {
    sim::SimConfig config;
    config.timing.reportDelayUs = 5000;
    return config;
}

// Plays the window's thread until the condition holds; false at the deadline.
bool PumpUntil(const std::function<bool()>& reached, int timeoutMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!reached()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Closes the window the way the close button does and checks the bounds; clock was started
// when the close was asked for.
void ExpectClosedInTime(GuiRig& rig, QElapsedTimer& clock, int threadsBefore) {
    QVERIFY(!rig.window->isVisible());
    QVERIFY2(clock.elapsed() < kHiddenWithinMs, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(rig.window->IsFinished(), 2 * kClosedWithinMs);
    QVERIFY2(clock.elapsed() < kClosedWithinMs, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(rig.window->Core().IsClosed());
    QVERIFY(!rig.window->Core().IsUpdateRunning());
    QCOMPARE(ThreadCount(), threadsBefore);  // the worker and any transfer thread are gone
    for (const RecordedBox& box : rig.boxes) {
        QVERIFY2(box.request.icon != QMessageBox::Critical, qPrintable(box.request.text));
    }
}

void CloseNow(GuiRig& rig, int threadsBefore) {
    QElapsedTimer clock;
    clock.start();
    rig.window->accept();
    ExpectClosedInTime(rig, clock, threadsBefore);
}

// Counts the regions an update has begun to write, as the device sees them: a write frame that
// does not go on where the one before it ended begins the next region.
class RegionsBegun {
  public:
    void See(const CommandFrame& frame) {
        if (frame.code != CMD_WRITE) return;
        if (frame.selector != selector || frame.param1 != nextBlock) ++begun;
        selector = frame.selector;
        nextBlock = frame.param1 + frame.param2;
    }
    int Count() const { return begun; }

  private:
    std::atomic<int> begun{0};
    std::uint8_t selector = 0xFF;
    std::uint32_t nextBlock = 0;
};

// area2, the fourth region the small update file writes, is long enough to act in.
constexpr int kArea2 = 4;

// Chooses a small update file on an identified device, presses "更新" and plays the window's
// thread until the device has seen the first write of the region-th region (from 1); false when
// it does not. threadsBefore is counted just before the press.
bool UpdateUntilRegion(GuiRig& rig, RegionsBegun& regions, int region,
                       int* threadsBefore = nullptr) {
    rig.Start();
    rig.IdentifyNow();
    const QString file = rig.temp.filePath(QStringLiteral("data.vup"));
    if (!WriteDemoUpdateFile(file, QDate(2026, 12, 1), TinyUpdate())) return false;
    rig.files.push_back(file);
    rig.Button(kIdOpen)->click();
    if (threadsBefore) *threadsBefore = ThreadCount();
    rig.hooked.onCommand = [&regions](const CommandFrame& frame) { regions.See(frame); };
    rig.Button(kIdUpdate)->click();
    return PumpUntil([&] { return regions.Count() >= region; });
}

// A package folder, an archiver that never ends, and a server that sends the package slowly
// or at once, named by the version file it serves to the identification's check.
struct NetworkSetup {
    explicit NetworkSetup(GuiRig& rig) {
        QDir(rig.temp.path()).mkpath(QStringLiteral("bin"));
        QDir(rig.temp.path()).mkpath(QStringLiteral("private"));
        const QString archiver = rig.temp.filePath(QStringLiteral("bin/7zz"));
        QFile script(archiver);
        if (script.open(QIODevice::WriteOnly)) script.write("#!/bin/sh\nsleep 30\n");
        script.close();
        QFile::setPermissions(archiver, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        archivers.emplace(rig.temp.filePath(QStringLiteral("bin")).toStdString());
    }
    // Before the identification, whose check then finds the package.
    bool Offer(GuiRig& rig, std::uint64_t bytesPerSecond) {
        sim::ServeOptions options;
        options.bytesPerSecond = bytesPerSecond;
        server.Serve("/pkg/p.zip", std::vector<std::uint8_t>(256 * 1024, 0x50), options);
        if (!server.Start()) return false;
        server.Serve(sim::kDemoVersionPath, "20261201\r\n" + PackageUrl() + "\r\n");
        VersionHosts hosts;
        for (char row = 'A'; row <= 'E'; ++row) {
            hosts.Override(row, "127.0.0.1:" + std::to_string(server.Port()));
        }
        rig.window->Core().SetNetwork(rig.temp.filePath(QStringLiteral("private")).toStdString(),
                                      &*archivers, hosts);
        // The server starts its pool of connection threads just after it listens; they are
        // counted before the update starts, not taken for threads the update left behind.
        QTest::qWait(300);
        return true;
    }
    std::string PackageUrl() const { return server.Url("/pkg/p.zip"); }
    // The identification, and the check that follows it, which finds the package.
    bool IdentifyAndCheck(GuiRig& rig) {
        rig.IdentifyNow();
        const Controller& controller = rig.window->Core();
        return PumpUntil([&] { return !controller.State().versionCheck.running; }) &&
               controller.State().versionCheck.packageUrl == PackageUrl();
    }

    std::optional<platform::LinuxArchiverHost> archivers;
    sim::UpdateServer server;
};

}  // namespace

class ClosingTest : public QObject {
    Q_OBJECT
  private slots:
    // The regions in the order an update of the small file writes them.
    void duringEachWritePhase_data() {
        QTest::addColumn<int>("region");
        QTest::newRow("area0") << 1;
        QTest::newRow("model header") << 2;
        QTest::newRow("model image") << 3;
        QTest::newRow("area2") << kArea2;
        QTest::newRow("area1") << 5;
        QTest::newRow("area3") << 6;
    }
    void duringEachWritePhase() {
        QFETCH(int, region);
        RegionsBegun regions;  // outlives the window, whose device thread reports to it
        GuiRig rig(true, SlowLink());
        int threadsBefore = 0;
        QVERIFY(UpdateUntilRegion(rig, regions, region, &threadsBefore));
        CloseNow(rig, threadsBefore);
    }

    void duringThePackageDownload() {
        GuiRig rig;
        rig.Start();
        NetworkSetup network(rig);
        QVERIFY(network.Offer(rig, 2000));  // two minutes for the whole package
        // Before the check, whose transfer thread the closing lets go with the package's.
        const int threadsBefore = ThreadCount();
        QVERIFY(network.IdentifyAndCheck(rig));
        rig.window->Core().StartUpdate();  // the button waits for a version check
        QVERIFY(PumpUntil([&] { return network.server.RequestCount("/pkg/p.zip") > 0; }));
        QTest::qWait(300);  // the body is flowing
        CloseNow(rig, threadsBefore);
    }

    void duringUnpacking() {
        GuiRig rig;
        rig.Start();
        NetworkSetup network(rig);
        QVERIFY(network.Offer(rig, 0));
        const int threadsBefore = ThreadCount();
        QVERIFY(network.IdentifyAndCheck(rig));
        rig.window->Core().StartUpdate();
        QVERIFY(
            PumpUntil([&] { return rig.window->ProgressBar()->Text() == U("正在解压数据..."); }));
        QTest::qWait(100);  // the archiver runs
        CloseNow(rig, threadsBefore);
    }

    // Identification runs on the device owner: a close asked for meanwhile hides the window at
    // once, and the closing sequence waits for the identification's few milliseconds.
    void duringIdentification() {
        GuiRig rig(true, SlowLink());
        rig.Start();
        const int threadsBefore = ThreadCount();
        QElapsedTimer clock;
        rig.hooked.onCommand = [&](const CommandFrame& frame) {
            if (frame.code != CMD_READ || clock.isValid()) return;
            clock.start();
            QMetaObject::invokeMethod(
                rig.window.get(), [&] { rig.window->accept(); }, Qt::QueuedConnection);
        };
        rig.IdentifyNow();
        QVERIFY(clock.isValid());
        QTRY_VERIFY(!rig.window->isVisible());
        ExpectClosedInTime(rig, clock, threadsBefore);
    }

    // While an update writes, Escape and Enter do nothing, and the close button and the close
    // box ask once: answered No, the update goes on to its end; answered Yes, the window goes.
    void theUserIsAskedBeforeAnUpdateIsStopped() {
        RegionsBegun regions;
        GuiRig rig(true, SlowLink());
        QVERIFY(UpdateUntilRegion(rig, regions, kArea2));
        Controller& controller = rig.window->Core();

        rig.window->setFocus();
        QTest::keyClick(rig.window.get(), Qt::Key_Escape);
        QTest::keyClick(rig.window.get(), Qt::Key_Return);
        QVERIFY(rig.window->isVisible());
        QVERIFY2(rig.boxes.empty(), "keys neither ask nor close");

        rig.answers = {false, false};
        rig.Button(kIdClose)->click();
        rig.window->close();
        QVERIFY(rig.window->isVisible());
        QCOMPARE(rig.boxes.size(), std::size_t{2});
        for (const RecordedBox& asked : rig.boxes) {
            QVERIFY(asked.request.question);
            QCOMPARE(asked.request.text, U("正在更新，停止后设备中的数据将不完整！是否停止更新？"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.boxes.size() == 3, 60000);
        QCOMPARE(rig.boxes.back().request.text, U("更新成功！"));
        QVERIFY(!controller.IsUpdateRunning());

        // Without an update the window closes at once, without a question.
        rig.window->close();
        QVERIFY(!rig.window->isVisible());
        QCOMPARE(rig.boxes.size(), std::size_t{3});
    }

    void aYesStopsTheUpdateAndCloses() {
        RegionsBegun regions;
        GuiRig rig(true, SlowLink());
        int threadsBefore = 0;
        QVERIFY(UpdateUntilRegion(rig, regions, kArea2, &threadsBefore));
        rig.answers = {true};
        QElapsedTimer clock;
        clock.start();
        rig.window->close();
        QCOMPARE(rig.boxes.size(), std::size_t{1});
        ExpectClosedInTime(rig, clock, threadsBefore);
    }

    void duringConfiguration() {
        GuiRig rig;
        rig.Start();
        rig.IdentifyNow();
        const int threadsBefore = ThreadCount();
        QElapsedTimer clock;
        QTimer::singleShot(200, rig.window.get(), [&] {
            clock.start();
            rig.window->accept();
        });
        rig.Button(kIdConfigure)->click();  // returns once the dialog has gone with the window
        QVERIFY(clock.isValid());
        ExpectClosedInTime(rig, clock, threadsBefore);
        const auto outcome = rig.window->Core().LastOutcome(Operation::Configure);
        QVERIFY(outcome.has_value());
        QVERIFY(outcome->kind != OutcomeKind::Done);
    }
};

VELTRO_GUI_SUITE(ClosingTest);

}  // namespace veltro::test

#include "closing_test.moc"
