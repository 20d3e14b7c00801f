// The window and its dialogs on the screen the test runs on; its ctest entry gives it a
// laptop's screen of 1280x800 at 200 % (640x400 pixels of layout). Every check also holds on a
// screen large enough for everything.

#include "gui/screen_fit.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <array>
#include <numeric>

#include "config_records.h"
#include "fit_checks.h"
#include "gui/about_dialog.h"
#include "gui/config_dialog.h"
#include "gui/dialog_units.h"
#include "gui/qt_desktop_services.h"
#include "gui_rig.h"
#include "gui_suites.h"

namespace veltro::test {

using namespace veltro::gui;

namespace {

QRect Available(const QWidget& window) {
    return window.screen()->availableGeometry();
}

// The client size a layout in dialog units takes at a font size.
QSize OwnSize(const QRect& units, int points) {
    return DialogToPixels(units, BaseUnitsOf(QFontMetrics(DialogFont(points)))).size();
}

}  // namespace

class ScreenFitTest : public QObject {
    Q_OBJECT
  private slots:
    // The window takes a smaller font exactly where its own layout does not fit, and its group
    // titles take it too.
    void theWindowFitsWithItsGroupTitles() {
        GuiRig rig;
        rig.Start();
        MainWindow& w = *rig.window;
        const QRect available = Available(w);
        QVERIFY2(available.contains(Framed(w)), qPrintable(Where(Framed(w))));
        const bool ownFits = FitsInto(OwnSize(QRect(0, 0, 282, 250), 9), FrameExtra(w), available);
        QCOMPARE(w.font().pointSize() < 9, !ownFits);
        const QString groups = GroupsFollowTheFont(w);
        QVERIFY2(groups.isEmpty(), qPrintable(groups));
    }

    // A long record's band boxes scroll where the dialog is too high; "确定" and "取消" stay on
    // the screen, and the last box can be reached and set.
    void theConfigDialogFitsWithItsButtons() {
        GuiRig rig;
        rig.Start();
        const std::array<int, 5> records[] = {{0, 0, 0, 0, 0}, {1, 1, 4, 5, 1}, {4, 4, 6, 8, 2}};
        for (const auto& counts : records) {
            Record r;
            const bool long_ = counts[0] > 0;
            if (long_) r.MakeLong(counts);
            const int n = long_ ? std::accumulate(counts.begin(), counts.end(), 0) : 12;
            const QString label = QStringLiteral("%1 bands").arg(n);
            ConfigForm form(r.inputs);
            RecordingDesktop desktop;
            ConfigDialog dialog(form, desktop, rig.window.get());
            const QSize own = dialog.size();
            dialog.show();
            const QRect available = Available(dialog);
            QVERIFY2(available.contains(Framed(dialog)), qPrintable(label));
            if (FitsInto(own, FrameExtra(dialog), available)) QCOMPARE(dialog.size(), own);
            for (int id : {1, 2}) {
                auto* button = dialog.findChild<QPushButton*>(QString::number(id));
                const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
                QVERIFY2(button->isVisible() && dialog.rect().contains(button->geometry()),
                         qPrintable(label));
                QVERIFY2(available.contains(onScreen), qPrintable(label));
            }
            auto* view = dialog.findChild<QScrollArea*>();
            QVERIFY2(view->geometry().bottom() < dialog.findChild<QPushButton*>("1")->y(),
                     qPrintable(label));
            // The last box is the one before "确定": Shift+Tab reaches it and brings it in sight.
            QCheckBox* last = dialog.BandBox(100 + n - 1);
            auto* ok = dialog.findChild<QPushButton*>("1");
            dialog.activateWindow();
            QTRY_VERIFY(dialog.isActiveWindow());
            ok->setFocus();
            QTest::keyClick(ok, Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), last);
            const QRect lastInView(last->mapTo(view->viewport(), QPoint(0, 0)), last->size());
            QVERIFY2(view->viewport()->rect().contains(lastInView), qPrintable(label));
            last->click();
            QTest::mouseClick(dialog.findChild<QPushButton*>("1"), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY2(r.record[(long_ ? 24 : 11) + n - 1] != (long_ ? 0 : 1), qPrintable(label));
        }
    }

    // The dialogs that size themselves: Qt's own file dialog (where the desktop offers none) and
    // the about box.
    void theOtherDialogsFit() {
        GuiRig rig;
        rig.Start();
        QRect fileDialog;
        QTimer::singleShot(0, this, [&fileDialog] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            fileDialog = Framed(*dialog);
            dialog->reject();
        });
        QtDesktopServices desktop;
        QVERIFY(!desktop.ChooseOpenFile(rig.window.get(), QStringLiteral("Update File (*.vup)"),
                                        QStringLiteral("file")));
        QVERIFY(!fileDialog.isNull());
        QVERIFY2(Available(*rig.window).contains(fileDialog), qPrintable(Where(fileDialog)));

        AboutDialog about(rig.window.get());
        about.show();
        QVERIFY2(Available(about).contains(Framed(about)), qPrintable(Where(Framed(about))));
    }
};

VELTRO_GUI_SUITE(ScreenFitTest);

}  // namespace veltro::test

#include "screen_fit_test.moc"
