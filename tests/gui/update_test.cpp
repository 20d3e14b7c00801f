/*
 * Drives the main window through whole update runs on a simulated device, with the rig's queued
 * file list standing in for the open dialog and its recorded message boxes standing in for the
 * user. updateFromTheWindow follows one successful run: buttons lock, a drop is ignored, and
 * exactly one success box appears on the window's thread. It also checks that progress texts
 * appear while the worker writes, and that the device is identified again with the new date. The
 * other two tests feed something that is not an update file and expect a critical box, with the
 * buttons usable again afterwards.
 */
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <thread>

#include "gui_rig.h"
#include "gui_suites.h"
#include "texts/texts.h"

namespace veltro::test {

using namespace veltro::gui;

namespace {

// Large enough that the update lasts about a second on the device model below.
DemoUpdateSizes SmallUpdate() {
    // The five sizes add up to 264 KiB (8+64+32+128+32); if this shrinks much, the run may end
    // before the window shows a percentage below 100, and updateFromTheWindow's midway check
    // fails.
    DemoUpdateSizes sizes;
    sizes.area0 = 8 * 1024;
    sizes.area1 = 64 * 1024;
    sizes.area2 = 32 * 1024;
    sizes.area3 = 128 * 1024;
    sizes.modelImage = 32 * 1024;
    return sizes;
}

// Only the report delay differs from a default SimConfig; updateFromTheWindow passes 200 to slow
// the link so the run spans several progress updates.
sim::SimConfig DeviceWithLinkDelay(std::uint32_t reportDelayUs) {
    sim::SimConfig config;
    config.timing.reportDelayUs = reportDelayUs;
    return config;
}

void DropFile(QWidget* target, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // Without the drag entering first the window never sees the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // Both events are sent synchronously and share the stack-held mime data, which outlives both
    // calls.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// The progress bar's texts, with whether the worker was running when each appeared.
struct ProgressLog {
    // Parallel lists: entry i of duringUpdate belongs to entry i of texts.
    QStringList texts;
    QList<bool> duringUpdate;
};

}  // namespace

class UpdateTest : public QObject {
    Q_OBJECT
  private slots:
    void updateFromTheWindow() {
        GuiRig rig(true, DeviceWithLinkDelay(200));
        rig.Start();
        rig.IdentifyNow();
        // The caption carries the date from the device's record; after the update it must become
        // the date written into the file below, 20261201.
        QCOMPARE(rig.Caption(), U(kCaptionIdentifiedPrefix) + "20130622");
        const QString file = rig.temp.filePath(QStringLiteral("data.vup"));
        QVERIFY(WriteDemoUpdateFile(file, QDate(2026, 12, 1), SmallUpdate()));
        // Queued before the click, so the open button takes this path instead of showing a dialog.
        rig.files.push_back(file);
        rig.Button(kIdOpen)->click();

        ProgressLog log;
        Controller& controller = rig.window->Core();
        // Connected before the update starts so that no progress text is missed.
        connect(rig.window->ProgressBar(), &TextProgressBar::ShownTextChanged, this,
                [&](const QString& shown) {
                    log.texts << shown;
                    log.duringUpdate << controller.IsUpdateRunning();
                });
        QTest::mouseClick(rig.Button(kIdUpdate), Qt::LeftButton);
        QVERIFY(controller.IsUpdateRunning());
        // The buttons may change state after the click returns, hence the retrying check; only
        // Close stays usable.
        QTRY_VERIFY(!rig.Enabled(kIdUpdate) && !rig.Enabled(kIdConfigure) && !rig.Enabled(kIdOpen));
        QVERIFY(rig.Enabled(kIdClose));

        // A drop while the update runs is ignored.
        DropFile(rig.window.get(), rig.File(QStringLiteral("other.vup")));
        // The status still names the first file, so the drop changed nothing.
        QCOMPARE(rig.StatusText(), file);

        QTRY_VERIFY_WITH_TIMEOUT(!rig.boxes.empty(), 30000);
        // Only the success box, so no error box appeared along the way.
        QCOMPARE(rig.boxes.size(), std::size_t{1});
        const RecordedBox& done = rig.boxes.front();
        QCOMPARE(done.request.text, U("更新成功！"));
        QCOMPARE(done.request.caption, U("数据更新服务"));
        QCOMPARE(done.request.icon, QMessageBox::Information);
        QVERIFY(!done.request.question);
        QVERIFY(done.onWindowThread);

        QVERIFY(log.texts.contains(U("正在更新")));
        // Matches texts such as "已更新 42.50%   时间 3 秒" and captures the percentage with its two
        // decimals.
        const QRegularExpression step(U("^已更新 (\\d+\\.\\d\\d)%   时间 \\d+ 秒$"));
        bool midway = false;
        for (qsizetype i = 0; i < log.texts.size(); ++i) {
            const auto match = step.match(log.texts[i]);
            if (match.hasMatch() && log.duringUpdate[i] && match.captured(1).toDouble() < 100) {
                midway = true;  // the window's timer ran while the worker wrote
            }
        }
        QVERIFY2(midway, qPrintable(log.texts.join(QLatin1Char('|'))));
        QVERIFY(step.match(log.texts.back()).hasMatch());
        QCOMPARE(step.match(log.texts.back()).captured(1), QStringLiteral("100.00"));

        QTRY_COMPARE(rig.Caption(), U(kCaptionConnecting));
        // Identification is only attempted once the worker has stopped, so the caption can read
        // "connecting" while the update still counts as running.
        QTRY_VERIFY(!controller.IsUpdateRunning());  // until then identification waits its turn
        // The device's record is read again before it can be configured or updated.
        QVERIFY(rig.Enabled(kIdOpen) && !rig.Enabled(kIdUpdate) && !rig.Enabled(kIdConfigure));
        // Reads the record again, after which all three buttons unlock and the caption shows the
        // date from the update file.
        rig.IdentifyNow();
        QCOMPARE(rig.Caption(), U(kCaptionIdentifiedPrefix) + "20261201");
        QVERIFY(rig.Enabled(kIdUpdate) && rig.Enabled(kIdConfigure) && rig.Enabled(kIdOpen));
    }

    void aFileThatIsNoUpdateFileIsRefused() {
        GuiRig rig;
        rig.Start();
        rig.IdentifyNow();
        // The bytes do not start like an update file, so the format check rejects the file before
        // anything is written.
        rig.files.push_back(rig.File(QStringLiteral("package.zip"), "PK\x03\x04 not an update"));
        rig.Button(kIdOpen)->click();
        rig.Button(kIdUpdate)->click();
        QTRY_VERIFY(!rig.boxes.empty());
        const RecordedBox& refusal = rig.boxes.front();
        QVERIFY2(refusal.request.text.startsWith(U("更新文件格式出错！")),
                 qPrintable(refusal.request.text));
        QCOMPARE(refusal.request.icon, QMessageBox::Critical);
        QCOMPARE(refusal.request.caption, QStringLiteral("Update"));  // no caption of its own
        QTRY_VERIFY(rig.Enabled(kIdUpdate) && rig.Enabled(kIdOpen));
        // The bar goes back to its plain percentage, showing that no update text is left behind.
        QCOMPARE(rig.window->ProgressBar()->ShownText(), QStringLiteral("0%"));
    }

    // A folder opens for reading on this system; it is refused as no update file at all,
    // whether it was chosen or dropped.
    void aFolderIsNoUpdateFile() {
        // Each pass uses a fresh rig so boxes and queued files from the first pass cannot leak
        // into the second.
        for (const bool dropped : {false, true}) {
            GuiRig rig;
            rig.Start();
            rig.IdentifyNow();
            const QString folder = rig.temp.filePath(QStringLiteral("folder.vup"));
            // The folder carries the update suffix so that only its being a folder can cause the
            // refusal.
            QVERIFY(QDir().mkpath(folder));
            if (dropped) {
                DropFile(rig.window.get(), folder);
            } else {
                rig.files.push_back(folder);
                rig.Button(kIdOpen)->click();
            }
            QVERIFY2(rig.StatusText() == folder, dropped ? "dropped" : "opened");
            rig.Button(kIdUpdate)->click();
            QTRY_VERIFY(!rig.boxes.empty());
            // The message differs from the format error a file with the wrong content gets.
            QCOMPARE(rig.boxes.front().request.text, U("请选择正确的更新文件！"));
            QCOMPARE(rig.boxes.front().request.icon, QMessageBox::Critical);
            QTRY_VERIFY(rig.Enabled(kIdUpdate) && rig.Enabled(kIdOpen));
        }
    }
};

VELTRO_GUI_SUITE(UpdateTest);

}  // namespace veltro::test

#include "update_test.moc"
