#include "gui/veltro_app.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <memory>
#include <thread>

#include "gui/demo_device.h"
#include "gui/dialog_units.h"
#include "gui/main_window.h"
#include "gui/qt_desktop_services.h"
#include "gui/resources.h"
#include "gui/single_instance.h"
#include "platform/linux/archiver_host.h"
#include "platform/linux/disk_system.h"
#include "platform/linux/hidapi_backend.h"
#include "platform/linux/stale_folders.h"
#include "platform/linux/udev_monitor.h"
#include "platform/network_environment.h"
#include "platform/qt/signal_watch.h"
#include "platform/temp_dir.h"
#include "platform/unfinished_update_folder.h"
#include "publisher/version_check.h"
#include "sim/demo_publisher.h"
#include "sim/update_server.h"

namespace veltro::gui {

namespace {

// The name the program goes by: the caption of its plain message boxes and its user agent.
constexpr const char* kApplicationName = "Update";

constexpr const char* kUsage =
    "usage: veltro [--simulate [--sim-dir DIR]]\n"
    "  --simulate      use a simulated device instead of real hardware (demo)\n"
    "  --sim-dir DIR   the simulated device's state folder (default ~/.cache/veltro/demo-device)\n";

// What the window needs for updates from the network: the private folder of its temporary
// files, the archivers it may run and the version servers; in the demo also the local server.
struct Network {
    std::optional<platform::TempDir> folder = platform::CreateOwnedTempDir();
    platform::LinuxArchiverHost archivers;
    VersionHosts hosts;
    std::unique_ptr<sim::UpdateServer> server;

    TransferBounds bounds = platform::TransferBoundsFromEnvironment();

    Network() { platform::ApplyVersionHostEnvironment(hosts); }
};

// The demo's local update server publishes this build's version file and a package, and the
// version check of row A goes to it. Packing takes seconds, so it runs off the window's thread.
bool StartDemoUpdateServer(Network& network) {
    if (!network.folder) return false;
    network.server = std::make_unique<sim::UpdateServer>();
    std::string error;
    if (!network.server->Start() ||
        !sim::PublishDemoUpdate(*network.server, network.archivers,
                                network.folder->PathFor("demo-server"), &error)) {
        std::fprintf(stderr, "veltro: no local update server: %s\n", error.c_str());
        network.server.reset();
        return false;
    }
    network.hosts.Override('A', "127.0.0.1:" + std::to_string(network.server->Port()));
    return true;
}

void ConnectNetwork(MainWindow& window, Network& network) {
    if (network.folder) {
        window.Core().SetNetwork(network.folder->Path(), &network.archivers, network.hosts,
                                 network.bounds);
    }
}

// The demo's window appears at once, without a network; once the package is published the
// window gets it, and a device identified meanwhile is checked against the new server.
class DemoPublishing : public QObject {
  public:
    DemoPublishing(MainWindow& window, Network& network) : window(window), network(network) {}
    ~DemoPublishing() {
        if (worker.joinable()) worker.join();
    }
    DemoPublishing(const DemoPublishing&) = delete;
    DemoPublishing& operator=(const DemoPublishing&) = delete;

    // Packing runs an archiver that takes every core it can get; started before the window has
    // painted, it would hold the first paint back. A window that is never painted (no display
    // to paint on) still gets its server after kPublishAtLatestMs.
    void StartAfterFirstPaint() {
        window.installEventFilter(this);
        QTimer::singleShot(kPublishAtLatestMs, this, [this] { Start(); });
    }

  private:
    static constexpr int kPublishAtLatestMs = 1000;

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Queued, so that the paint this event starts is finished first.
        if (event->type() == QEvent::Paint) {
            QTimer::singleShot(0, this, [this] { Start(); });
            watched->removeEventFilter(this);
        }
        return false;
    }

    void Start() {
        if (started) return;
        started = true;
        worker = std::thread([this] {
            if (!StartDemoUpdateServer(network)) return;
            QMetaObject::invokeMethod(
                &window, [this] { Connect(); }, Qt::QueuedConnection);
        });
    }

    void Connect() {
        ConnectNetwork(window, network);
        Controller& controller = window.Core();
        if (controller.IsConnected() && !controller.IsUpdateRunning() &&
            !controller.State().versionCheck.running) {
            controller.StartVersionCheck();
        }
    }

    MainWindow& window;
    Network& network;
    std::thread worker;
    bool started = false;
};

// The message boxes and the file dialog speak Chinese like the rest of the window when Qt's own
// translations are installed; the file dialog's dates and sizes follow the same locale.
void LoadQtTranslations(QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        app.installTranslator(translator);
    }
}

int RunWindow(QApplication& app, SingleInstance& instance, HidBackend& backend, DiskSystem& disks,
              DeviceMonitor* monitor, DemoDevice* demo, Network& network) {
    QtDesktopServices desktop;
    // Outlives the window, whose closing may still end an update.
    platform::UnfinishedUpdateFolder unfinishedUpdates(platform::UserStateFolder());
    MainWindow window(backend, disks, desktop);
    window.Core().SetUnfinishedUpdates(&unfinishedUpdates);
    QObject::connect(&instance, &SingleInstance::ActivationRequested, &window,
                     &MainWindow::BringToFront);
    DemoPublishing publishing(window, network);
    if (demo) {
        window.AddMenuActions(demo->CreateActions(window, &window));
        publishing.StartAfterFirstPaint();
    } else {
        ConnectNetwork(window, network);
    }
    window.Start(monitor);
    window.show();
    // A logout or Ctrl-C closes the window like its close button.
    if (auto* watch = platform::SignalWatch::Current())
        watch->OnSignal([&window] { window.accept(); });
    return app.exec();
}

int RunDemo(QApplication& app, SingleInstance& instance, const StartOptions& options) {
    const QString folder = options.simDir.isEmpty() ? DemoDevice::DefaultFolder() : options.simDir;
    QString error;
    auto demo = DemoDevice::Open(folder, &error);
    if (!demo) {
        std::fprintf(stderr, "veltro: %s\n", qPrintable(error));
        return 1;
    }
    Network network;
    NoDiskSystem disks;
    const int status =
        RunWindow(app, instance, demo->Backend(), disks, nullptr, demo.get(), network);
    if (!demo->Save(&error)) std::fprintf(stderr, "veltro: %s\n", qPrintable(error));
    return status;
}

int RunOnHardware(QApplication& app, SingleInstance& instance) {
    platform::HidapiBackend backend;
    platform::SysfsDiskSystem disks;
    platform::UdevMonitor monitor;
    Network network;
    return RunWindow(app, instance, backend, disks, &monitor, nullptr, network);
}

}  // namespace

std::optional<StartOptions> ParseStartOptions(const QStringList& arguments, QString* error) {
    StartOptions options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg == QLatin1String("--simulate")) {
            options.simulate = true;
        } else if (arg == QLatin1String("--sim-dir") && i + 1 < arguments.size()) {
            options.simulate = true;
            options.simDir = arguments[++i];
        } else if (arg.startsWith(QLatin1String("--sim-dir="))) {
            options.simulate = true;
            options.simDir = arg.mid(10);
        } else if (arg.startsWith(QLatin1String("--"))) {
            if (error) *error = QStringLiteral("unknown argument %1").arg(arg);
            return std::nullopt;
        }
        // Anything else is Qt's own (-style, -platform and their values).
    }
    return options;
}

void PrepareApplication(QApplication& app) {
    QApplication::setApplicationName(QString::fromUtf8(kApplicationName));
    EnsureResources();
    LoadQtTranslations(app);
    QApplication::setFont(DialogFont(9));
}

int RunVeltro(int argc, char** argv) {
    // A wrong command line is told without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QString error;
    const auto options = ParseStartOptions(arguments, &error);
    if (!options) {
        std::fprintf(stderr, "veltro: %s\n%s", qPrintable(error), kUsage);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationName));
    const platform::SignalWatch signalWatch;
    // A copy is running: it comes forward and this one ends without a word.
    SingleInstance instance(SingleInstance::DefaultName());
    if (instance.ActivateRunning()) return 0;
    if (!instance.Listen() && instance.ActivateRunning()) return 0;

    PrepareApplication(app);
    return options->simulate ? RunDemo(app, instance, *options) : RunOnHardware(app, instance);
}

}  // namespace veltro::gui
