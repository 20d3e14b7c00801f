/*
 * Qt tests for ConfigDialog, driven through the ConfigForm built from a test Record's inputs. Each
 * test makes a Record, a form from its inputs, a RecordingDesktop that collects message boxes, and
 * the dialog. It then shows the dialog, works its controls (found by numeric object names), clicks
 * OK or Cancel, and checks the result and the bytes written back into r.record. Positions are
 * checked in dialog units converted with the base units of the dialog's own font. The last test
 * goes through the main window with GuiRig and checks the simulated device's memory.
 */
#include "gui/config_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <array>
#include <numeric>

#include "config_records.h"
#include "fit_checks.h"
#include "gui/dialog_units.h"
#include "gui_rig.h"
#include "gui_suites.h"
#include "identity/config_form.h"
#include "recording_desktop.h"
#include "sim/factory_state.h"

namespace veltro::test {

using namespace veltro::gui;

namespace {

// Controls are named by their decimal id (1 OK, 2 Cancel, 100 + i band boxes, 1025 to 1034
// fields), so a lookup by that name finds them; null when no child of type T has it.
template <class T>
T* Child(QWidget& dialog, int id) {
    return dialog.findChild<T*>(QString::number(id));
}

// Where a control sits in the dialog, also a band box on its pane.
QRect InDialog(QWidget& dialog, const QWidget* control) {
    // mapTo is needed because band boxes sit on a pane inside a scroll area, so their own
    // geometry() is relative to that pane, not the dialog.
    return QRect(control->mapTo(&dialog, QPoint(0, 0)), control->size());
}

void ClickOk(QWidget& dialog) {
    // A real mouse click on OK runs the dialog's own handling: range checks, warning boxes and
    // writing the record.
    QTest::mouseClick(Child<QPushButton>(dialog, 1), Qt::LeftButton);
}

}  // namespace

class ConfigDialogTest : public QObject {
    Q_OBJECT
  private slots:
    // A short "W73 " record gives 12 band boxes, ids 100 to 111, all checked.
    void perBandLayoutInTwoColumns() {
        Record r("W73 ");
        ConfigForm form(r.inputs);
        RecordingDesktop desktop;
        ConfigDialog dialog(form, desktop);
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QString::fromStdString(form.Caption()));
        QVERIFY(dialog.windowTitle().startsWith(U("配置") + QString(14, QLatin1Char(' ')) +
                                                QStringLiteral("W73     Boot:1011")));
        QCOMPARE(dialog.BandBoxCount(), 12);
        QCOMPARE(Child<QCheckBox>(dialog, 100)->text(), U("X频段(10.480~10.720)"));
        QCOMPARE(Child<QCheckBox>(dialog, 111)->text(), U("雷射频段"));

        const DialogBaseUnits base = BaseUnitsOf(dialog.fontMetrics());
        // The two band columns start 7 and 136 dialog units from the left, each 122 wide and 10
        // high.
        const QRect first = DialogToPixels(7, 7, 122, 10, base);
        const QRect second = DialogToPixels(136, 7, 122, 10, base);
        for (int i = 0; i < 12; ++i) {
            QCheckBox* box = dialog.BandBox(100 + i);
            QVERIFY(box && box->isVisible() && box->isChecked());
            // Boxes 0 to 5 go in the first column and 6 to 11 in the second. For example, i = 8
            // lands in the second column, row 2, shifted down 2 * (height + 15) px.
            const QRect column = i < 6 ? first : second;
            const int row = i % 6;
            QCOMPARE(InDialog(dialog, box),
                     column.translated(0, row * (column.height() + 15)));  // 15 px apart
            QCOMPARE(box->font(), dialog.font());
        }
        QCOMPARE(Child<QCheckBox>(dialog, 1034)->text(), U("是否显示频点"));
        QVERIFY(Child<QCheckBox>(dialog, 1034)->isVisible());
        // Id 1033 stays hidden while 1034 is shown.
        QVERIFY(!Child<QCheckBox>(dialog, 1033)->isVisible());
        QCOMPARE(Child<QLineEdit>(dialog, 1025)->text(), QStringLiteral("8"));
        QCOMPARE(Child<QLabel>(dialog, 1026)->text(), U("时区(-12~13)"));
        QCOMPARE(Child<QLabel>(dialog, 1027)->text(), U("白天亮度开始时间(3~10)"));
        QCOMPARE(Child<QLabel>(dialog, 1029)->text(), U("白天亮度结束时间(15~23)"));
        QCOMPARE(Child<QPushButton>(dialog, 1)->text(), U("确定"));
        QCOMPARE(Child<QPushButton>(dialog, 2)->text(), U("取消"));
        QCOMPARE(Child<QPushButton>(dialog, 1)->geometry(), DialogToPixels(71, 161, 69, 23, base));
        // The dialog keeps the 406 x 191 dialog-unit size of its template.
        QCOMPARE(dialog.size(), DialogToPixels(0, 0, 406, 191, base).size());
    }

    // Long records place boxes 7 on in the second column; the dialog grows where they would
    // reach the controls below. Every control stays inside, none covers another, and OK writes
    // the last band too.
    void longRecordsKeepEveryControlVisible() {
        struct Case {
            std::array<int, 5> counts;  // X, Ku, K, Ka, laser
            bool grows;
        };
        // The band counts add up to 12, 20 and 24; only the 12-band case keeps the template
        // height.
        const Case cases[] = {
            {{1, 1, 4, 5, 1}, false},  // 12 bands: the record's own placement
            {{2, 2, 6, 8, 2}, true},
            {{4, 4, 6, 8, 2}, true},  // 24, the most a well-formed record holds
        };
        for (const Case& c : cases) {
            const QString label = QStringLiteral("%1 bands")
                                      .arg(std::accumulate(c.counts.begin(), c.counts.end(), 0));
            Record r;
            r.MakeLong(c.counts);
            const int n = std::accumulate(c.counts.begin(), c.counts.end(), 0);
            ConfigForm form(r.inputs);
            RecordingDesktop desktop;
            ConfigDialog dialog(form, desktop);
            dialog.show();
            QCOMPARE(dialog.BandBoxCount(), n);
            const DialogBaseUnits base = BaseUnitsOf(dialog.fontMetrics());
            // The template size is the reference: height grows only in the growing cases, and
            // width never changes.
            const QSize template_ = DialogToPixels(0, 0, 406, 191, base).size();
            QVERIFY2((dialog.height() > template_.height()) == c.grows, qPrintable(label));
            QCOMPARE(dialog.width(), template_.width());
            QVERIFY(Child<QCheckBox>(dialog, 1034)->isVisible());

            // The scroll area is left out because it holds the band boxes. Those boxes are not
            // direct children, so they are added one by one, and all rectangles are compared in
            // dialog coordinates.
            QList<QWidget*> shown;
            for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (child->isVisible() && !qobject_cast<QScrollArea*>(child)) shown << child;
            }
            for (int i = 0; i < n; ++i) shown << dialog.BandBox(100 + i);
            for (qsizetype i = 0; i < shown.size(); ++i) {
                const QString name = label + QLatin1Char(' ') + shown[i]->objectName();
                QVERIFY2(dialog.rect().contains(InDialog(dialog, shown[i])), qPrintable(name));
                for (qsizetype j = i + 1; j < shown.size(); ++j) {
                    QVERIFY2(!InDialog(dialog, shown[i]).intersects(InDialog(dialog, shown[j])),
                             qPrintable(name + QLatin1Char('/') + shown[j]->objectName()));
                }
            }
            QCheckBox* last = dialog.BandBox(100 + n - 1);
            // With more than one laser band the last box is labelled "雷射2频段"; otherwise "雷射频段".
            QCOMPARE(last->text(), c.counts[4] > 1 ? U("雷射2频段") : U("雷射频段"));
            // Reachable: a click on its mark lands on it.
            QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(6, last->height() / 2));
            QVERIFY2(last->isChecked(), qPrintable(label));
            ClickOk(dialog);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // A long record's band flags start at byte 24, so the last band is byte 24 + n - 1;
            // with 24 bands that is byte 47.
            QCOMPARE(int(r.record[24 + n - 1]), 1);
        }
    }

    // A screen too small for the dialog: the band columns scroll above "确定" and "取消", and
    // where even that is too wide or too high the font gets smaller. Where the dialog fits, it
    // keeps its own layout. 640x372 is 1280x800 at 200 % less a panel.
    void smallScreensScrollTheBandsOrShrinkTheFont() {
        struct Case {
            // Only counts[0] decides below whether the record is made long.
            std::array<int, 5> counts;  // all 0: the short record with its 12 bands
            QRect available;
            bool scrolls;
            bool smallerFont;
        };
        const Case cases[] = {
            {{4, 4, 6, 8, 2}, QRect(0, 0, 1920, 1050), false, false},
            {{4, 4, 6, 8, 2}, QRect(0, 28, 640, 372), true, false},
            {{2, 2, 6, 8, 2}, QRect(1280, 0, 640, 372), true, false},
            {{0, 0, 0, 0, 0}, QRect(0, 28, 640, 372), false, false},
            {{4, 4, 6, 8, 2}, QRect(0, 0, 512, 360), true, true},  // 1024x720 at 200 %
            {{0, 0, 0, 0, 0}, QRect(0, 0, 512, 360), false, true},
        };
        for (const Case& c : cases) {
            Record r;
            const bool long_ = c.counts[0] > 0;
            if (long_) r.MakeLong(c.counts);
            const int n = long_ ? std::accumulate(c.counts.begin(), c.counts.end(), 0) : 12;
            ConfigForm form(r.inputs);
            RecordingDesktop desktop;
            ConfigDialog dialog(form, desktop);
            // Size and point size are taken before show and FitInto, to tell later whether FitInto
            // changed them.
            const QSize own = dialog.size();
            const int ownPoints = dialog.font().pointSize();
            dialog.show();  // on the test's own screen, where it fits
            // Some available rects are offset (x 1280, or y 28) as on a second screen or below a
            // panel; the framed dialog must land inside them.
            dialog.FitInto(c.available);
            const QString label = QStringLiteral("%1 bands in ").arg(n) + Where(c.available);
            auto* view = dialog.findChild<QScrollArea*>();
            QVERIFY2(c.available.contains(Framed(dialog)), qPrintable(label));
            QVERIFY2(view->verticalScrollBar()->isVisible() == c.scrolls, qPrintable(label));
            QVERIFY2((dialog.font().pointSize() < ownPoints) == c.smallerFont, qPrintable(label));
            // The size stays its own only where nothing scrolled or shrank and at least 100 px of
            // height are spare. For example, 24 bands in 1920 x 1050 is checked only if own height
            // + 100 < 1050.
            if (!c.scrolls && !c.smallerFont && c.available.height() > own.height() + 100) {
                QCOMPARE(dialog.size(), own);
            }

            // Nothing covers anything else; the band boxes do not reach out of their view.
            QList<QWidget*> shown;
            for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (child->isVisible()) shown << child;
            }
            for (qsizetype i = 0; i < shown.size(); ++i) {
                const QString name = label + QLatin1Char(' ') + shown[i]->objectName();
                // Only direct children are compared here, the scroll area included, so their
                // geometry() is already in dialog coordinates.
                QVERIFY2(dialog.rect().contains(shown[i]->geometry()), qPrintable(name));
                for (qsizetype j = i + 1; j < shown.size(); ++j) {
                    QVERIFY2(!shown[i]->geometry().intersects(shown[j]->geometry()),
                             qPrintable(name + QLatin1Char('/') + shown[j]->objectName()));
                }
            }
            const QRect viewport(QPoint(0, 0), view->viewport()->size());
            // The viewport must be at least as wide as the pane holding the band boxes, so only
            // vertical scrolling is needed.
            QVERIFY2(viewport.width() >= dialog.BandBox(100)->parentWidget()->width(),
                     qPrintable(label));

            // The last box is reached by scrolling, and OK writes it.
            QCheckBox* last = dialog.BandBox(100 + n - 1);
            // Scrolling to the bottom brings the last box into the viewport before it is clicked.
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            QVERIFY2(
                viewport.contains(QRect(last->mapTo(view->viewport(), QPoint(0, 0)), last->size())),
                qPrintable(label));
            const bool was = last->isChecked();
            QTest::mouseClick(last, Qt::LeftButton, {}, QPoint(6, last->height() / 2));
            ClickOk(dialog);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // Band flags start at byte 11 in a short record and 24 in a long one. The click
            // toggles the box, so the byte holds the opposite of its old state; for 12 short bands
            // that is byte 22.
            QCOMPARE(int(r.record[(long_ ? 24 : 11) + n - 1]), was ? 0 : 1);
        }
    }

    // An "L5  " record shows five group boxes in one column. Unchecking the K group clears bytes
    // 13 to 16, and bytes 12 and 17 around it keep their values.
    void fiveGroupLayoutWritesTheGroups() {
        Record r("L5  ");
        const Block before = r.record;
        ConfigForm form(r.inputs);
        RecordingDesktop desktop;
        ConfigDialog dialog(form, desktop);
        dialog.show();
        const char* labels[] = {"X频段", "KU频段", "K频段", "KA频段", "雷射频段"};
        QCOMPARE(dialog.BandBoxCount(), 5);
        const int left = dialog.BandBox(100)->x();
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(dialog.BandBox(100 + i)->text(), U(labels[i]));
            QCOMPARE(dialog.BandBox(100 + i)->x(), left);  // one column
        }
        QVERIFY(!Child<QCheckBox>(dialog, 1034)->isVisible());
        dialog.BandBox(102)->setChecked(false);  // the K group
        ClickOk(dialog);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        for (int at = 13; at <= 16; ++at) QCOMPARE(int(r.record[at]), 0);
        QCOMPARE(int(r.record[12]), int(before[12]));
        QCOMPARE(int(r.record[17]), int(before[17]));
    }

    // Each case gets a fresh record and desktop. A bad number gives exactly one warning box with
    // caption "Update", the dialog stays open and the record is untouched; text that is not an
    // integer gets its own message.
    void outOfRangeNumbersAreRefusedAndTheDialogStays() {
        struct Case {
            int edit;
            const char* value;
            const char* message;
        };
        const Case cases[] = {
            {1025, "14", "时区 出错！"},
            {1025, "-13", "时区 出错！"},
            {1028, "2", "白天亮度开始时间 出错！"},
            {1028, "11", "白天亮度开始时间 出错！"},
            {1030, "14", "白天亮度结束时间 出错！"},
            {1030, "24", "白天亮度结束时间 出错！"},
            {1025, "abc", "请输入一个整数。"},
        };
        for (const Case& c : cases) {
            RecordingDesktop desktop;
            Record r;
            const Block before = r.record;
            ConfigForm form(r.inputs);
            ConfigDialog dialog(form, desktop);
            dialog.show();
            Child<QLineEdit>(dialog, c.edit)->setText(QString::fromUtf8(c.value));
            ClickOk(dialog);
            QCOMPARE(desktop.boxes.size(), std::size_t{1});
            QCOMPARE(desktop.boxes.front().request.text, U(c.message));
            QCOMPARE(desktop.boxes.front().request.caption, QStringLiteral("Update"));
            QCOMPARE(desktop.boxes.front().request.icon, QMessageBox::Warning);
            QVERIFY2(dialog.isVisible(), c.value);
            QVERIFY(r.record == before);
        }
    }

    void theRangeEdgesAreAccepted() {
        RecordingDesktop desktop;
        Record r;
        ConfigForm form(r.inputs);
        ConfigDialog dialog(form, desktop);
        dialog.show();
        Child<QLineEdit>(dialog, 1025)->setText(QStringLiteral("-12"));
        Child<QLineEdit>(dialog, 1028)->setText(QStringLiteral("10"));
        Child<QLineEdit>(dialog, 1030)->setText(QStringLiteral("15"));
        Child<QCheckBox>(dialog, 1034)->setChecked(true);
        ClickOk(dialog);
        QVERIFY(desktop.boxes.empty());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The time zone is stored as one byte, so -12 reads back as 256 - 12 = 244.
        QCOMPARE(int(r.record[10]), 256 - 12);
        QCOMPARE(int(r.record[24]), 10);
        QCOMPARE(int(r.record[25]), 15);
        // Checkbox 1034 sets bit 0x40 of byte 8.
        QVERIFY(r.record[8] & 0x40);  // show band frequencies
    }

    // Changes made in the controls reach the record only through OK; Cancel rejects and leaves
    // every byte as it was.
    void cancelWritesNothing() {
        Record r;
        const Block before = r.record;
        ConfigForm form(r.inputs);
        RecordingDesktop desktop;
        ConfigDialog dialog(form, desktop);
        dialog.show();
        dialog.BandBox(100)->setChecked(false);
        Child<QLineEdit>(dialog, 1025)->setText(QStringLiteral("3"));
        QTest::mouseClick(Child<QPushButton>(dialog, 2), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        QVERIFY(r.record == before);
    }

    void configureFromTheWindowWritesTheDevice() {
        GuiRig rig;
        rig.Start();
        rig.IdentifyNow();
        QVERIFY(rig.Enabled(kIdConfigure));
        bool seen = false;
        QTimer poll;
        // click() runs the dialog modally and returns only after it ends, so a 20 ms timer finds
        // the modal dialog, stops itself, unchecks the X band and presses OK.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<ConfigDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            poll.stop();
            seen = dialog->BandBoxCount() == 12;
            dialog->BandBox(100)->setChecked(false);
            ClickOk(*dialog);
        });
        poll.start(20);
        rig.Button(kIdConfigure)->click();  // returns once the dialog has ended
        QVERIFY(seen);
        QTRY_COMPARE(rig.boxes.size(), std::size_t{1});  // once the device has the record
        QCOMPARE(rig.boxes.front().request.text, U("配置成功！"));
        QCOMPARE(rig.boxes.front().request.caption, U("数据更新服务"));
        QCOMPARE(rig.boxes.front().request.icon, QMessageBox::Information);
        // The X band flag sits 11 bytes past the settings address in memory 0 and the next band's
        // flag at 12; only the unchecked X flag turns 0.
        const auto param = rig.device.Memory(0);
        QCOMPARE(int(param[sim::kFactorySettingsAddress + 11]), 0);  // X band off
        QCOMPARE(int(param[sim::kFactorySettingsAddress + 12]), 1);
    }
};

VELTRO_GUI_SUITE(ConfigDialogTest);

}  // namespace veltro::test

#include "config_dialog_test.moc"
