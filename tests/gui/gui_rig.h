#pragma once

// The main window on a simulated device, with the system dialogs answered by the test: the rig
// is the window's desktop (see RecordingDesktop).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "device/command_frame.h"
#include "device/hid_backend.h"
#include "gui/demo_device.h"
#include "gui/main_window.h"
#include "gui/shade_button.h"
#include "gui/status_line.h"
#include "gui/text_progress_bar.h"
#include "recording_desktop.h"
#include "sim/sim_hid_backend.h"
#include "sim/simulated_device.h"
#include "support/passing_backend.h"

namespace veltro::test {

inline QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Passes everything through to the simulated device and lets a test act when a command frame
// goes out (on whichever thread sends it).
class HookBackend : public PassingBackend {
  public:
    explicit HookBackend(HidBackend& inner) : PassingBackend(inner) {}
    // Called with each well-formed command frame before it is sent.
    std::function<void(const CommandFrame&)> onCommand;

  private:
    std::unique_ptr<HidConnection> Wrap(std::unique_ptr<HidConnection> connection) override {
        return std::make_unique<Connection>(*this, std::move(connection));
    }

    class Connection : public PassingConnection {
      public:
        Connection(HookBackend& hook, std::unique_ptr<HidConnection> inner)
            : PassingConnection(std::move(inner)), hook(hook) {}
        bool Write(const std::uint8_t* report, std::size_t length, std::uint32_t* transferred,
                   int timeoutMs) override {
            const CommandFrame frame = CommandFrame::Parse(report + 1);
            if (hook.onCommand && frame.IsWellFormed()) hook.onCommand(frame);
            return inner->Write(report, length, transferred, timeoutMs);
        }

      private:
        HookBackend& hook;
    };
};

// The window's boxes, files and folders are the rig's own: boxes, answers, files, filters,
// suffixes and openedFolders.
class GuiRig : public RecordingDesktop {
  public:
    explicit GuiRig(bool plugged = true, const sim::SimConfig& config = {})
        : device(config), backend(device), hooked(backend) {
        if (!plugged) device.Unplug();
        // A silent device costs a test only a moment: the wait bound the window takes from the
        // environment, as the program does.
        setenv("VELTRO_HID_WAIT_MS", "200", 1);
        window = std::make_unique<gui::MainWindow>(hooked, disks, *this);
    }

    ~GuiRig() {
        if (!window->IsFinished()) window->accept();
        window.reset();
    }

    // Runs the window's thread until the program's state reaches what a test waits for; the
    // device's answers come from the device owner's thread meanwhile. False at the bound.
    bool RunUntil(const std::function<bool(const ProgramState&)>& reached, int boundMs = 30000) {
        QElapsedTimer clock;
        clock.start();
        while (!reached(window->Core().State())) {
            if (clock.elapsed() > boundMs) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // The start-up, until the device has answered the open.
    void Start() {
        window->Start(nullptr);
        window->show();
        RunUntil([](const ProgramState& s) { return s.device != DeviceStage::Starting; });
    }

    // What the identification timer does when it fires, without waiting for the timer; until
    // the device has answered.
    void IdentifyNow() {
        window->Core().TimerFired(kTimerIdentify);
        RunUntil([](const ProgramState& s) { return s.device != DeviceStage::Connecting; });
    }

    void Plug() {
        device.Plug();
        window->PostDeviceEvent(gui::SimulatedHidEvent(true));
        RunUntil([](const ProgramState& s) { return s.device != DeviceStage::NoDevice; }, 5000);
    }
    void Unplug() {
        device.Unplug();
        window->PostDeviceEvent(gui::SimulatedHidEvent(false));
        QCoreApplication::processEvents();
    }

    QString Caption() const { return window->windowTitle(); }
    gui::ShadeButton* Button(int id) const { return window->Button(id); }
    // The status line's text as the window was given it (a long path is drawn shortened).
    QString StatusText() const { return window->StatusLine()->LineText(); }
    bool Enabled(int id) const { return window->Control(id)->isEnabled(); }

    // A file in the rig's own folder.
    QString File(const QString& name, const QByteArray& content = "x") {
        const QString path = temp.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(content);
        return path;
    }

    sim::SimulatedDevice device;
    sim::SimHidBackend backend;
    HookBackend hooked;
    NoDiskSystem disks;
    QTemporaryDir temp;
    std::unique_ptr<gui::MainWindow> window;
};

inline const char* kCaptionNotConnected = "数据更新服务   未连接硬件！";
inline const char* kCaptionConnecting = "数据更新服务    正在连接...";
inline const char* kCaptionIdentifiedPrefix = "数据更新服务   连接成功！   当前版本：";

}  // namespace veltro::test
