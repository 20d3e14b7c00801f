/*
 * Tests the main window as the user meets it, through a GuiRig on a simulated device: start-up
 * texts and layout, the status line's shortening of long paths, message boxes, fitting on small
 * screens, plugging and identification, choosing files by the open button or by dropping, closing,
 * the menu and the start options. Each test builds its own rig, calls Start before anything else
 * and, where it needs a connected device, IdentifyNow rather than waiting for the timer. Expected
 * geometry is given in dialog units and turned into pixels from the window's current font, so the
 * checks hold at any font size. The suite registers under its class name for test_gui.
 */
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "app/controller.h"
#include "fit_checks.h"
#include "gui/about_dialog.h"
#include "gui/dialog_units.h"
#include "gui/qt_desktop_services.h"
#include "gui/status_line.h"
#include "gui/veltro_app.h"
#include "gui_rig.h"
#include "gui_suites.h"

namespace veltro::test {

using namespace veltro::gui;

namespace {

// Delivers a drag-enter and then a drop at the widget's centre, as a real drag would, both
// carrying the same file URLs. The events only point at the mime data on the stack, so both are
// sent before it goes out of scope.
void Drop(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// Expects the id to name a QGroupBox; the callers pass only the two group ids.
QString GroupTitle(MainWindow& window, int id) {
    return qobject_cast<QGroupBox*>(window.Control(id))->title();
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    // The rig starts unplugged, so only "打开" and "关闭" are enabled and the caption says no hardware
    // is connected.
    void startsWithTheRunTimeTextsAndNoDevice() {
        GuiRig rig(false);
        rig.Start();
        MainWindow& w = *rig.window;
        QCOMPARE(rig.Caption(), U(kCaptionNotConnected));
        QCOMPARE(GroupTitle(w, kIdGroupFile), U("更新文件"));
        QCOMPARE(GroupTitle(w, kIdGroupProgress), U("更新进度"));
        QCOMPARE(rig.StatusText(), U("请选择更新文件"));
        const std::pair<int, const char*> buttons[] = {
            {kIdOpen, "打开"}, {kIdClose, "关闭"}, {kIdConfigure, "配置"}, {kIdUpdate, "更新"}};
        for (const auto& [id, text] : buttons) QCOMPARE(rig.Button(id)->text(), U(text));
        QVERIFY(!rig.Enabled(kIdConfigure));
        QVERIFY(!rig.Enabled(kIdUpdate));
        QVERIFY(rig.Enabled(kIdOpen));
        QVERIFY(rig.Enabled(kIdClose));
        QCOMPARE(w.ProgressBar()->ShownText(), QStringLiteral("0%"));
        // Nothing to update yet, so the focus waits on the window, not on "关闭".
        QVERIFY(w.focusWidget() != rig.Button(kIdClose));
    }

    // The window is 282×250 dialog units; each control's rectangle is compared with its
    // dialog-unit rectangle converted by the base units of the window's own font.
    void layoutFollowsTheDialogUnits() {
        GuiRig rig;
        rig.Start();
        MainWindow& w = *rig.window;
        const DialogBaseUnits base = BaseUnitsOf(w.fontMetrics());
        QCOMPARE(w.size(), DialogToPixels(0, 0, 282, 250, base).size());
        QCOMPARE(w.Control(kIdUpdate)->geometry(), DialogToPixels(96, 215, 84, 28, base));
        QCOMPARE(w.Control(kIdOpen)->geometry(), DialogToPixels(228, 146, 42, 20, base));
        QCOMPARE(w.Control(kIdProgress)->geometry(), DialogToPixels(12, 185, 258, 16, base));
        QCOMPARE(w.Control(kIdStatusLine)->geometry(), DialogToPixels(12, 148, 210, 18, base));
        QCOMPARE(w.Banner()->pixmap().size(), QSize(500, 233));
        QVERIFY(!w.windowIcon().isNull());
        for (int id : {kIdOpen, kIdClose, kIdConfigure, kIdUpdate}) {
            QVERIFY(!rig.Button(id)->CurrentIcon().isNull());
        }
    }

    // The version text keeps its line end as data; the line draws exactly as without it.
    void theStatusLineIsDrawnAsOneLine() {
        GuiRig rig;
        rig.Start();
        gui::StatusLine* line = rig.window->StatusLine();
        // Renders a fresh model with only started and the status text set, so nothing else on the
        // window changes between the texts compared.
        const auto show = [&rig](const char* text) {
            WindowModel model;
            model.started = true;
            model.statusLine = text;
            rig.window->Render(model);
        };
        show("网络版本号：20120315");
        // The drawing without any line end is the reference: both line-end forms must produce
        // exactly the same pixels.
        const QImage plain = line->grab().toImage();
        for (const char* text : {"网络版本号：20120315\r\n", "网络版本号：20120315\n"}) {
            show(text);
            // LineText keeps the text as given, line end included, while the label's own text has
            // both \r and \n removed.
            QCOMPARE(line->LineText().toStdString(), std::string(text));
            QVERIFY(!line->text().contains(QLatin1Char('\n')));
            QVERIFY(!line->text().contains(QLatin1Char('\r')));
            QVERIFY2(line->grab().toImage() == plain, text);
        }
        // Each line break becomes one space and a trailing one is dropped: "a\r\nb\n" gives "a", a
        // space for "\r\n", "b", and nothing for the final "\n".
        QCOMPARE(gui::StatusLine::SingleLine(U("a\r\nb\n")), QStringLiteral("a b"));
    }

    // A path longer than the line loses the middle of its folders, never its file name, and the
    // whole path becomes the tooltip; what fits is drawn whole, without one. The line fits its
    // text again when it gets narrower or its font larger.
    void aLongPathKeepsItsFileName() {
        GuiRig rig;
        rig.Start();
        gui::StatusLine* line = rig.window->StatusLine();
        const auto show = [&rig](const QString& text) {
            WindowModel model;
            model.started = true;
            model.statusLine = text.toStdString();
            rig.window->Render(model);
        };
        // Twelve copies of a Chinese folder name under /home/user/, far wider than the line at any
        // usual font.
        const QString deep = QStringLiteral("/home/user/") + U("下载的更新文件/").repeated(12);
        struct Case {
            QString text;
            bool cut;
            QString starts;  // how the drawn text starts and ends
            QString ends;
        };
        // The first two cases fit and are drawn whole; the next three are cut: in the folders,
        // inside a file name longer than the line, and in plain text with no separators at all. An
        // empty end matches any ending.
        const Case cases[] = {
            {QStringLiteral("/tmp/a.vup"), false, QStringLiteral("/tmp/a.vup"), {}},
            {U("网络版本号：20120315\r\n"), false, U("网络版本号：20120315"), {}},
            {deep + U("新数据20240101.vup"), true, QStringLiteral("/h"), U("/新数据20240101.vup")},
            // The name alone is longer than the line: it keeps its start and its extension.
            {QStringLiteral("/x/") + QString(300, QLatin1Char('n')) + QStringLiteral(".vup"), true,
             QStringLiteral("nnn"), QStringLiteral("n.vup")},
            {U("请选择更新文件").repeated(20), true, U("请选择"), U("更新文件")},
        };
        // A text counts as cut when the drawn text differs from the single-line form and holds an
        // ellipsis (U+2026); only then does the tooltip carry the whole text. A size hint no wider
        // than the line shows that what is drawn fits.
        const auto check = [line](const Case& c, const char* when) {
            const QString label = c.text.left(20) + QLatin1Char(' ') + QLatin1String(when) +
                                  QLatin1Char(' ') + line->text();
            const QString whole = gui::StatusLine::SingleLine(c.text);
            QCOMPARE(line->LineText(), c.text);
            QVERIFY2(line->sizeHint().width() <= line->width(), qPrintable(label));
            QVERIFY2(line->text().startsWith(c.starts), qPrintable(label));
            QVERIFY2(line->text().endsWith(c.ends), qPrintable(label));
            QVERIFY2((line->text() != whole) == c.cut, qPrintable(label));
            QVERIFY2(line->text().contains(QChar(0x2026)) == c.cut, qPrintable(label));
            QCOMPARE(line->toolTip(), c.cut ? whole : QString());
        };
        for (const Case& c : cases) {
            show(c.text);
            check(c, "as laid out");
        }
        // The deep path, shortened again after each change of width or font.
        const Case& path = cases[2];
        show(path.text);
        const QString wide = line->text();
        const int width = line->width();
        // At two thirds of the width less of the path fits; going back to the old width restores
        // exactly the old text, so the shortening is worked out from the full text each time
        // rather than from the already shortened one.
        line->resize(width * 2 / 3, line->height());
        check(path, "narrower");
        QVERIFY(line->text().size() < wide.size());
        line->resize(width, line->height());
        QCOMPARE(line->text(), wide);
        QFont larger = line->font();
        // Doubling the point size has the same effect as narrowing: fewer characters fit.
        larger.setPointSize(larger.pointSize() * 2);
        line->setFont(larger);
        check(path, "larger font");
        QVERIFY(line->text().size() < wide.size());
    }

    // Qt's own texts (its file dialog, standard buttons) come in Chinese.
    void qtsOwnTextsAreChinese() {
        // Each source string is looked up in the context Qt uses for it; it passes only when the
        // result differs from the English and contains a Han character, which needs a loaded
        // Chinese translation for these contexts.
        for (const auto& [context, english] :
             {std::pair{"QFileDialog", "Look in:"}, std::pair{"QFileDialog", "File &name:"},
              std::pair{"QPlatformTheme", "Cancel"}}) {
            const QString shown = QCoreApplication::translate(context, english);
            QVERIFY2(shown != QLatin1String(english), english);
            QVERIFY2(shown.contains(QRegularExpression(QStringLiteral("\\p{Han}"))), english);
        }
    }

    // A box with a short text is still wide enough for its caption and a title bar's buttons.
    void messageBoxesLeaveRoomForTheirCaption() {
        // Both an English and a Chinese caption are tried; 150 pixels beyond the caption's width
        // in bold is left for the title bar's icon and buttons.
        for (const char* caption : {"Update", "数据更新服务"}) {
            QMessageBox box;
            PrepareMessageBox(box, MessageBoxRequest{U("   未连接硬件！"), U(caption),
                                                     QMessageBox::Critical, false});
            box.show();
            QFont bold = box.font();
            bold.setBold(true);
            const QFontMetrics title(bold);
            QVERIFY2(box.width() >= title.horizontalAdvance(U(caption)) + 150, caption);
            box.close();
        }
    }

    // The desktop's own boxes carry the program's button texts, Yes is the default, and the answer
    // is the button pressed: only Yes answers a question yes, and a message never does.
    void desktopBoxesAnswerWithTheButtonPressed() {
        struct Case {
            bool question;
            const char* press;
            bool answer;
            QStringList buttons;
        };
        // A message has only "确定" and answers false; a question has "否(&N)" and "是(&Y)" and
        // answers true only for "是(&Y)". The button lists are sorted to match the sorted texts
        // read from the box.
        const Case cases[] = {
            {false, "确定", false, {U("确定")}},
            {true, "是(&Y)", true, {U("否(&N)"), U("是(&Y)")}},
            {true, "否(&N)", false, {U("否(&N)"), U("是(&Y)")}},
        };
        for (const Case& c : cases) {
            QStringList shown;
            QString defaultButton;
            bool pressed = false;
            // The box is modal: it is answered from the event loop it runs, once it is up.
            std::function<void()> answerBox = [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) return QTimer::singleShot(10, answerBox);
                QAbstractButton* toPress = nullptr;
                for (QAbstractButton* button : box->buttons()) {
                    shown << button->text();
                    if (button->text() == U(c.press)) toPress = button;
                }
                if (box->defaultButton()) defaultButton = box->defaultButton()->text();
                pressed = toPress != nullptr;
                // Without such a button the box is ended, so that the case fails at once.
                if (toPress)
                    toPress->click();
                else
                    box->done(-1);
            };
            // The zero-delay timer fires inside the event loop the box runs, since ShowMessageBox
            // does not return until the box is answered.
            QTimer::singleShot(0, answerBox);
            QtDesktopServices desktop;
            const bool answer = desktop.ShowMessageBox(
                nullptr,
                MessageBoxRequest{U("   未连接硬件！"), U("Update"),
                                  c.question ? QMessageBox::Question : QMessageBox::Information,
                                  c.question});
            // Sorted so that the button order the style chooses does not matter.
            shown.sort();
            QVERIFY2(pressed, c.press);
            QCOMPARE(shown, c.buttons);
            QCOMPARE(answer, c.answer);
            if (c.question) QCOMPARE(defaultButton, U("是(&Y)"));
        }
    }

    // 1280×800 at 200 % leaves 640×400 logical pixels, less a panel: the window moves inside
    // the free area and, where it is larger, is laid out smaller with every control on it.
    void theWindowStaysOnASmallScreen() {
        struct Case {
            QRect available;
            QPoint from;
            bool shrinks;
        };
        // A large screen with the window near its corner only moves it; a 640×372 area below a
        // 28-pixel panel, and the same size on a second screen at x 1280 with the window starting
        // outside it, both make the window smaller.
        const Case cases[] = {
            {QRect(0, 0, 1920, 1050), QPoint(1700, 900), false},
            {QRect(0, 28, 640, 372), QPoint(0, 0), true},
            {QRect(1280, 0, 640, 372), QPoint(100, -50), true},
        };
        for (const Case& c : cases) {
            GuiRig rig;
            rig.Start();
            MainWindow& w = *rig.window;
            const QSize normal = w.size();
            w.move(c.from);
            w.FitInto(c.available);
            const QString label = QStringLiteral("%1,%2 %3x%4")
                                      .arg(c.available.x())
                                      .arg(c.available.y())
                                      .arg(c.available.width())
                                      .arg(c.available.height());
            // A changed size is the sign that the window was laid out smaller.
            QCOMPARE(w.size() != normal, c.shrinks);
            // The framed rectangle includes the title bar, so the caption is reachable too.
            QVERIFY2(c.available.contains(Framed(w)), qPrintable(label));
            const DialogBaseUnits base = BaseUnitsOf(w.fontMetrics());
            // The update button still sits at its dialog-unit place under the base units of the
            // window's font after fitting, so the smaller layout comes from the font the window
            // now uses.
            QCOMPARE(w.Control(kIdUpdate)->geometry(), DialogToPixels(96, 215, 84, 28, base));
            for (int id :
                 {kIdOpen, kIdClose, kIdConfigure, kIdUpdate, kIdProgress, kIdStatusLine}) {
                QVERIFY2(w.rect().contains(w.Control(id)->geometry()), qPrintable(label));
            }
            const QString groups = GroupsFollowTheFont(w);
            QVERIFY2(groups.isEmpty(), qPrintable(label + QLatin1Char(' ') + groups));
            // The banner image may be wider than 500 pixels only when its label is wider still.
            QVERIFY(w.Banner()->pixmap().width() <= std::max(500, w.Banner()->width()));
        }
    }

    // Plugging shows the connecting caption; identification then needs the window's timer, and the
    // caption ends with the version the simulated device reports.
    void plugIdentifyAndUnplug() {
        GuiRig rig(false);
        rig.Start();
        rig.Plug();
        QCOMPARE(rig.Caption(), U(kCaptionConnecting));
        QVERIFY(!rig.Enabled(kIdConfigure));
        // Identification comes from the window's own timer, two seconds after the plug.
        QTRY_COMPARE_WITH_TIMEOUT(rig.Caption(), U(kCaptionIdentifiedPrefix) + "20130622", 5000);
        QVERIFY(rig.Enabled(kIdConfigure));
        QVERIFY(!rig.Enabled(kIdUpdate));  // no file chosen and no package known
        QVERIFY(rig.Enabled(kIdOpen));

        // A dropped file enables "更新", which takes the focus that has been waiting for it.
        const QString file = rig.File(QStringLiteral("new.vup"));
        // With a connected device, a dropped update file both becomes the status text and enables
        // the update.
        Drop(rig.window.get(), {file});
        QCOMPARE(rig.StatusText(), file);
        QVERIFY(rig.Enabled(kIdUpdate));
        QCOMPARE(rig.window->focusWidget(), rig.Button(kIdUpdate));

        // Unplugging disables configuring and updating but keeps the chosen file, both on the line
        // and in the program's state.
        rig.Unplug();
        QCOMPARE(rig.Caption(), U(kCaptionNotConnected));
        QVERIFY(!rig.Enabled(kIdConfigure));
        QVERIFY(!rig.Enabled(kIdUpdate));
        QCOMPARE(rig.StatusText(), file);  // the chosen file stays
        QCOMPARE(rig.window->Core().State().chosenFile, file.toStdString());
    }

    // The queued file in rig.files answers the open dialog; updating stays off until the device is
    // identified, not merely plugged.
    void aFileChosenWithoutDeviceWaitsForIdentification() {
        GuiRig rig(false);
        rig.Start();
        const QString file = rig.File(QStringLiteral("ready.vup"));
        rig.files.push_back(file);
        rig.Button(kIdOpen)->click();
        QCOMPARE(rig.StatusText(), file);
        QVERIFY(!rig.Enabled(kIdUpdate));
        rig.Plug();
        QVERIFY(!rig.Enabled(kIdUpdate));
        rig.IdentifyNow();
        QVERIFY(rig.Caption().startsWith(U(kCaptionIdentifiedPrefix)));
        QVERIFY(rig.Enabled(kIdUpdate));
        QVERIFY(rig.Enabled(kIdConfigure));
    }

    // With no file queued the file dialog is answered as cancelled, after recording its filter and
    // default suffix.
    void openAsksForUpdateFilesAndTakesAnyChoice() {
        GuiRig rig;
        rig.Start();
        rig.IdentifyNow();
        rig.Button(kIdOpen)->click();  // cancelled
        QCOMPARE(rig.filters, QStringList{QStringLiteral("Update File(*.vup);;All File(*.*)")});
        QCOMPARE(rig.suffixes, QStringList{QStringLiteral("file")});
        QCOMPARE(rig.StatusText(), U("请选择更新文件"));
        QVERIFY(!rig.Enabled(kIdUpdate));
        // The open button takes any file; the update refuses what is not an update file.
        const QString archive = rig.File(QStringLiteral("package.zip"));
        rig.files.push_back(archive);
        rig.Button(kIdOpen)->click();
        QCOMPARE(rig.StatusText(), archive);
        QVERIFY(rig.Enabled(kIdUpdate));
    }

    // Only the first dropped file counts and its extension is compared without regard to case:
    // "b.zip" before "a.vup" takes nothing. A refused drop shows no message box.
    void dropsTakeTheFirstFileWhenItIsAnUpdateFile() {
        struct Case {
            QStringList names;
            int taken;  // index into names, -1 for none
        };
        const Case cases[] = {
            {{"a.vup", "b.zip"}, 0},  {{"A.VUP"}, 0}, {{"a.zip"}, -1},
            {{"b.zip", "a.vup"}, -1}, {{"a.7z"}, -1}, {{"c.Vup", "d.vup"}, 0},
        };
        for (const Case& c : cases) {
            GuiRig rig;
            rig.Start();
            rig.IdentifyNow();
            QStringList paths;
            for (const QString& name : c.names) paths << rig.File(name);
            Drop(rig.window.get(), paths);
            const QString label = c.names.join(QLatin1Char(','));
            if (c.taken < 0) {
                QVERIFY2(rig.StatusText() == U("请选择更新文件"), qPrintable(label));
                QVERIFY2(!rig.Enabled(kIdUpdate), qPrintable(label));
            } else {
                QVERIFY2(rig.StatusText() == paths[c.taken], qPrintable(label));
                QVERIFY2(rig.Enabled(kIdUpdate), qPrintable(label));
            }
            QVERIFY2(rig.boxes.empty(), qPrintable(label));
        }
    }

    // Each way is tried on a fresh, identified rig; Enter is pressed with the focus on the window
    // itself, so no button is pressed by it.
    void everyWayOfClosingRunsTheClosingSequence() {
        enum Way { CloseButton, Escape, CloseBox, Enter };
        for (Way way : {CloseButton, Escape, CloseBox, Enter}) {
            GuiRig rig;
            rig.Start();
            rig.IdentifyNow();
            QVERIFY(rig.window->Core().IsConnected());
            // Counted before closing so that exactly one more command, the session's end, can be
            // expected afterwards.
            const auto commandsBefore = rig.device.CommandsSeen();
            switch (way) {
                case CloseButton:
                    QTest::mouseClick(rig.Button(kIdClose), Qt::LeftButton);
                    break;
                case Escape:
                    QTest::keyClick(rig.window.get(), Qt::Key_Escape);
                    break;
                case CloseBox:
                    rig.window->close();
                    break;
                case Enter:
                    rig.window->setFocus();  // no button has the focus
                    QTest::keyClick(rig.window.get(), Qt::Key_Return);
                    break;
            }
            // The window goes at once; the closing sequence follows on the next turn.
            QVERIFY(!rig.window->isVisible());
            // The way's number labels a failure.
            QTRY_VERIFY2(rig.window->IsFinished(), qPrintable(QString::number(way)));
            QVERIFY(rig.window->Core().IsClosed());
            QVERIFY(!rig.window->Core().IsConnected());
            // Firmware 1011 is told that the session ends.
            QCOMPARE(rig.device.CommandsSeen(), commandsBefore + 1);
        }
    }

    // Enter on the focused open button runs the open command: the window stays and exactly one
    // file dialog was asked for.
    void enterPressesTheFocusedButton() {
        GuiRig rig;
        rig.Start();
        rig.IdentifyNow();
        rig.Button(kIdOpen)->setFocus();
        rig.files.push_back(rig.File(QStringLiteral("x.vup")));
        QTest::keyClick(rig.window.get(), Qt::Key_Return);
        QVERIFY(!rig.window->IsFinished());
        QCOMPARE(rig.filters.size(), 1);
    }

    void theMenuCarriesTheVersionEntryAndTheAboutBox() {
        GuiRig rig;
        rig.Start();
        // CreateMenu with no parent leaves the menu to the caller, so it is held in a unique_ptr.
        std::unique_ptr<QMenu> menu(rig.window->CreateMenu(nullptr));
        const QList<QAction*> actions = menu->actions();
        QVERIFY(actions.size() >= 2);
        QCOMPARE(actions[0]->text(), QString::fromStdString(Controller::SystemMenuText()));
        QCOMPARE(actions[0]->text(), U("青禾版本100"));
        const QString caption = rig.Caption();
        // The version entry has no action: the caption stays and the window keeps running.
        actions[0]->trigger();  // nothing happens
        QCOMPARE(rig.Caption(), caption);
        QVERIFY(!rig.window->IsFinished());
        QCOMPARE(actions[1]->text(), U("关于 Veltro"));

        // The about box is checked on its own; its children are found by the object names "line",
        // "icon" and "1".
        AboutDialog about;
        QCOMPARE(about.windowTitle(), U("关于 Veltro"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("line"))->text(), U("Veltro，2.0 版"));
        QVERIFY(!about.findChild<QLabel*>(QStringLiteral("icon"))->pixmap().isNull());
        auto* ok = about.findChild<QPushButton*>(QStringLiteral("1"));
        QCOMPARE(ok->text(), U("确定"));
        about.show();
        ok->click();
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    // "--sim-dir" with a value turns simulation on, Qt's own options such as "-style" pass
    // through, and a missing value or an unknown option gives no options and a non-empty error.
    void startOptions() {
        struct Case {
            QStringList args;
            bool ok;
            bool simulate;
            QString simDir;
        };
        const Case cases[] = {
            {{"veltro"}, true, false, ""},
            {{"veltro", "--simulate"}, true, true, ""},
            {{"veltro", "--simulate", "--sim-dir", "/d"}, true, true, "/d"},
            {{"veltro", "--sim-dir=/e"}, true, true, "/e"},
            {{"veltro", "-style", "fusion"}, true, false, ""},  // Qt's own
            {{"veltro", "--sim-dir"}, false, false, ""},
            {{"veltro", "--simulated"}, false, false, ""},
        };
        for (const Case& c : cases) {
            QString error;
            const auto options = ParseStartOptions(c.args, &error);
            QCOMPARE(options.has_value(), c.ok);
            if (!options) {
                QVERIFY(!error.isEmpty());
                continue;
            }
            QCOMPARE(options->simulate, c.simulate);
            QCOMPARE(options->simDir, c.simDir);
        }
    }

    // The demo device keeps its state in a temporary folder and supplies the window's backend; its
    // plug and unplug actions are added to the window's menu. It starts plugged, so only unplug is
    // enabled.
    void demoMenuPlugsAndUnplugs() {
        QTemporaryDir folder;
        QString error;
        auto demo = DemoDevice::Open(folder.filePath(QStringLiteral("device")), &error);
        QVERIFY2(demo, qPrintable(error));
        NoDiskSystem disks;
        RecordingDesktop desktop;
        MainWindow window(demo->Backend(), disks, desktop);
        const QList<QAction*> actions = demo->CreateActions(window, &window);
        window.AddMenuActions(actions);
        window.Start(nullptr);
        QTRY_COMPARE(window.windowTitle(), U(kCaptionConnecting));
        QCOMPARE(actions.size(), 2);
        QAction* plug = actions[0];
        QAction* unplug = actions[1];
        QVERIFY(!plug->isEnabled());
        QVERIFY(unplug->isEnabled());
        std::unique_ptr<QMenu> menu(window.CreateMenu(nullptr));
        QVERIFY(menu->actions().contains(unplug));

        // Each action disables itself and enables the other once used; the caption follows the
        // plug state.
        unplug->trigger();
        QTRY_COMPARE(window.windowTitle(), U(kCaptionNotConnected));
        QVERIFY(plug->isEnabled());
        QVERIFY(!unplug->isEnabled());
        plug->trigger();
        QTRY_COMPARE(window.windowTitle(), U(kCaptionConnecting));
        window.accept();
        // Saving writes the device's state as param.bin inside the device folder.
        QVERIFY(demo->Save(&error));
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("device/param.bin"))));
    }
};

// Registers the suite under the name "MainWindowTest".
VELTRO_GUI_SUITE(MainWindowTest);

}  // namespace veltro::test

#include "main_window_test.moc"
