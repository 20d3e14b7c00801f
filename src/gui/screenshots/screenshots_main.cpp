// Renders the main window in its states, the configuration dialog in both layouts and with a
// long record, the file dialog, and the window and the long record's dialog as they fit a small
// screen to PNG files, driving the program's own classes with the simulated device.
//
//   veltro-screenshots OUT_DIR      (scripts/screenshots.sh runs it under xvfb-run)

#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "gui/config_dialog.h"
#include "gui/demo_device.h"
#include "gui/main_window.h"
#include "gui/qt_desktop_services.h"
#include "gui/resources.h"
#include "gui/shade_button.h"
#include "gui/text_progress_bar.h"
#include "gui/veltro_app.h"
#include "identity/device_identity.h"
#include "texts/texts.h"

namespace {

using namespace veltro;
using namespace veltro::gui;

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void Settle(int ms = 100) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The client area as the desktop would frame it: a title bar with the icon and the caption.
QImage Framed(QWidget& widget) {
    widget.repaint();
    const QPixmap client = widget.grab();
    const int border = 1;
    const int title = 30;
    QImage image(client.width() + 2 * border, client.height() + title + border,
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(60, 66, 78));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bar(0, 0, 0, title);
    bar.setColorAt(0, QColor(70, 110, 170));
    bar.setColorAt(1, QColor(44, 80, 136));
    p.fillRect(QRect(border, border, image.width() - 2 * border, title - border), bar);
    const QIcon icon = widget.windowIcon();
    if (!icon.isNull()) p.drawPixmap(QRect(9, 7, 16, 16), icon.pixmap(16, 16));
    QFont font = widget.font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(32, 0, image.width() - 60, title), Qt::AlignVCenter | Qt::AlignLeft,
               widget.windowTitle());
    // The close box.
    p.setPen(QPen(Qt::white, 1.6));
    const int x = image.width() - 22;
    p.drawLine(QPointF(x - 5, 10), QPointF(x + 5, 20));
    p.drawLine(QPointF(x + 5, 10), QPointF(x - 5, 20));
    p.drawPixmap(border, title, client);
    return image;
}

// A dialog box in front of its window, with a soft shadow.
QImage WithBox(const QImage& window, const QImage& box) {
    QImage image = window;
    QPainter p(&image);
    const QPoint at((window.width() - box.width()) / 2, (window.height() - box.height()) / 2);
    for (int i = 6; i > 0; --i) {
        p.fillRect(QRect(at + QPoint(i, i), box.size()), QColor(0, 0, 0, 14));
    }
    p.drawImage(at, box);
    return image;
}

class Shooter {
  public:
    explicit Shooter(QDir out) : out(std::move(out)) {}
    bool Save(const QImage& image, const QString& name) {
        const QString path = out.filePath(name);
        if (!image.save(path)) {
            std::fprintf(stderr, "veltro-screenshots: cannot write %s\n", qPrintable(path));
            ok = false;
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    }
    bool ok = true;

  private:
    QDir out;
};

// The configuration dialog on a copy of the device's record, made to show the given model.
// The configuration dialog over the window for these inputs, framed.
// With a screen, the dialog is fitted to that free area of a screen.
QImage DialogShot(MainWindow& window, DesktopServices& desktop, const ConfigInputs& inputs,
                  const std::optional<QRect>& screen = std::nullopt) {
    ConfigForm form(inputs);
    ConfigDialog dialog(form, desktop, &window);
    dialog.setWindowIcon(window.windowIcon());
    dialog.show();
    if (screen) dialog.FitInto(*screen);
    Settle();
    const QImage image = Framed(dialog);
    dialog.reject();
    return image;
}

QImage ConfigShot(MainWindow& window, DesktopServices& desktop, const char* modelKey) {
    DeviceInfo device = window.Core().Device();
    Block record = device.settingsBlock;
    for (int i = 0; i < 4; ++i) record[28 + i] = static_cast<std::uint8_t>(modelKey[i]);
    return DialogShot(window, desktop, ConfigInputsFor(device, &record));
}

// A long record with more bands than the second column has room for (2 X, 2 Ku, 6 K, 8 Ka,
// 2 laser): the dialog grows so that every box shows; on a small screen the boxes scroll.
QImage LongConfigShot(MainWindow& window, DesktopServices& desktop,
                      const std::optional<QRect>& screen = std::nullopt) {
    DeviceInfo device = window.Core().Device();
    Block record{};
    const int counts[] = {2, 2, 6, 8, 2};
    for (int g = 0; g < 5; ++g) record[19 + g] = static_cast<std::uint8_t>(counts[g]);
    for (int i = 0; i < 20; ++i) record[24 + i] = i % 3 != 2;
    const char model[] = "L70 ";
    for (int i = 0; i < 4; ++i) record[4 + i] = static_cast<std::uint8_t>(model[i]);
    record[8] = 31;     // program version
    record[16] = 0xC0;  // the device offers the frequency display, and it is on
    record[18] = 8;
    record[48] = 5;
    record[50] = 7;
    record[51] = 19;
    record[52] = 1;
    ConfigInputs inputs = ConfigInputsFor(device, &record);
    inputs.settingsLayout = kLayoutLong;
    inputs.versionRecord = nullptr;
    return DialogShot(window, desktop, inputs, screen);
}

// Qt's own file dialog, as the open button shows it where the desktop offers none of its own.
QImage FileDialogShot(MainWindow& window, const QString& folder) {
    QFileDialog dialog(&window, QString(), folder, QtFileFilter(texts::kFileFilter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setWindowIcon(window.windowIcon());
    dialog.resize(760, 420);
    dialog.show();
    Settle(300);
    const QImage image = Framed(dialog);
    dialog.reject();
    return image;
}

// The desktop of the shots: the file dialog hands over the demo's update file at once, and each
// message box is shown without waiting for a click, long enough to be drawn; the box that
// tells of a finished update is taken together with the window under it.
class ShotDesktop : public QtDesktopServices {
  public:
    explicit ShotDesktop(QString updateFile) : updateFile(std::move(updateFile)) {}

    bool ShowMessageBox(QWidget* parent, const MessageBoxRequest& request) override {
        QMessageBox box(parent);
        PrepareMessageBox(box, request);
        box.show();
        Settle();
        if (request.text == QString::fromUtf8(texts::kUpdateDone)) {
            successShot = WithBox(Framed(*parent), Framed(box));
        }
        return true;
    }
    std::optional<QString> ChooseOpenFile(QWidget*, const QString&, const QString&) override {
        return updateFile;
    }

    QImage successShot;

  private:
    QString updateFile;
};

int Run(const QDir& outDir) {
    Shooter shots(outDir);
    QTemporaryDir temp;
    QString error;
    auto demo = DemoDevice::Open(temp.filePath(QStringLiteral("device")), &error);
    if (!demo) {
        std::fprintf(stderr, "veltro-screenshots: %s\n", qPrintable(error));
        return 1;
    }
    // A fixed place, so that the status line reads the same in every run.
    QDir files(QDir::temp().filePath(QStringLiteral("veltro-demo")));
    files.mkpath(QStringLiteral("."));
    const QString updateFile = files.filePath(QStringLiteral("demo-20261201.vup"));
    if (!WriteDemoUpdateFile(updateFile, QDate(2026, 12, 1))) {
        std::fprintf(stderr, "veltro-screenshots: cannot write the demo update file\n");
        return 1;
    }
    // A device on a full-speed link, slow enough that the update can be caught half-way.
    sim::SimTiming timing;
    timing.reportDelayUs = 250;
    demo->Device().SetTiming(timing);
    demo->Device().Unplug();

    ShotDesktop desktop(updateFile);
    NoDiskSystem disks;
    MainWindow window(demo->Backend(), disks, desktop);
    window.Start(nullptr);
    window.show();
    Settle(300);
    shots.Save(Framed(window), QStringLiteral("main-no-device.png"));

    demo->Plug(window);
    WaitFor([&] { return window.Core().IsConnected(); }, 2000);
    Settle();
    shots.Save(Framed(window), QStringLiteral("main-connecting.png"));

    WaitFor([&] { return window.Button(kIdConfigure)->isEnabled(); }, 5000);
    window.Button(kIdOpen)->click();
    Settle();
    shots.Save(Framed(window), QStringLiteral("main-identified.png"));
    // The factory device names its model "W73 " in its record: the per-band layout. Any other
    // model shows the five band groups.
    shots.Save(ConfigShot(window, desktop, "W73 "), QStringLiteral("config-per-band.png"));
    shots.Save(ConfigShot(window, desktop, "L5  "), QStringLiteral("config-five-group.png"));
    shots.Save(LongConfigShot(window, desktop), QStringLiteral("config-long-record.png"));
    shots.Save(FileDialogShot(window, files.path()), QStringLiteral("file-dialog.png"));

    window.Button(kIdUpdate)->click();
    TextProgressBar* bar = window.ProgressBar();
    WaitFor([&] { return bar->Upper() > 100 && bar->Pos() * 100 / bar->Upper() >= 40; }, 30000);
    Settle(400);
    shots.Save(Framed(window), QStringLiteral("main-updating.png"));

    WaitFor([&] { return !desktop.successShot.isNull(); }, 60000);
    if (!desktop.successShot.isNull()) {
        shots.Save(desktop.successShot, QStringLiteral("main-success.png"));
    }
    WaitFor([&] { return window.Button(kIdConfigure)->isEnabled(); }, 10000);
    WaitFor(
        [&] { return window.windowTitle().contains(QString::fromUtf8(texts::kCurrentVersion)); },
        5000);
    Settle();
    shots.Save(Framed(window), QStringLiteral("main-updated.png"));

    // A laptop's screen of 1280x800 at 200 % less a panel leaves 640x372 pixels of layout:
    // the window takes a smaller font, and a long record's band boxes scroll.
    const QRect smallScreen(0, 0, 640, 372);
    window.FitInto(smallScreen);
    Settle();
    shots.Save(Framed(window), QStringLiteral("main-small-screen.png"));
    shots.Save(LongConfigShot(window, desktop, smallScreen),
               QStringLiteral("config-long-record-small-screen.png"));

    window.accept();
    QFile::remove(updateFile);
    QDir::temp().rmdir(QStringLiteral("veltro-demo"));
    return shots.ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    veltro::gui::PrepareApplication(app);
    if (argc != 2) {
        std::fprintf(stderr, "usage: veltro-screenshots OUT_DIR\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "veltro-screenshots: cannot create %s\n", argv[1]);
        return 1;
    }
    return Run(out);
}
