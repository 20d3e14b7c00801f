#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <memory>

#include "device/device_monitor.h"
#include "device/disk_system.h"
#include "device/hid_backend.h"
#include "sim/demo_publisher.h"
#include "sim/sim_hid_backend.h"
#include "sim/sim_state.h"

class QAction;
class QObject;

namespace veltro::gui {

class MainWindow;

// The simulated device of the demo (`--simulate`): its state folder, the HID port in front of
// it and the menu entries that plug and unplug it, which the window hears about as it would
// hear the system.
class DemoDevice {
  public:
    // ~/.cache/veltro/demo-device (the user's cache folder).
    static QString DefaultFolder();
    // Opens the folder, creating a device fresh from the factory where files are missing.
    static std::unique_ptr<DemoDevice> Open(const QString& folder, QString* error);

    HidBackend& Backend() { return backend; }
    sim::SimulatedDevice& Device() { return state->Device(); }
    const QString& Folder() const { return folder; }

    void Plug(MainWindow& window);
    void Unplug(MainWindow& window);
    // "插入模拟设备" and "拔出模拟设备", enabled to match the device's state.
    QList<QAction*> CreateActions(MainWindow& window, QObject* owner);
    // Writes the memories back into the state folder.
    bool Save(QString* error) const;

  private:
    DemoDevice(QString folder, std::unique_ptr<sim::SimStateFolder> state);

    QString folder;
    std::unique_ptr<sim::SimStateFolder> state;
    sim::SimHidBackend backend;
};

using sim::DemoUpdateSizes;

// The window's demo writes a smaller update than the publisher's, so that it ends in seconds.
inline constexpr DemoUpdateSizes kWindowDemoUpdate{32 * 1024, 256 * 1024, 128 * 1024, 512 * 1024,
                                                   64 * 1024};

// Writes the demo update (sim::DemoUpdateContents) with its data stamped with day, the version
// the device shows afterwards.
bool WriteDemoUpdateFile(const QString& path, QDate day,
                         const DemoUpdateSizes& sizes = kWindowDemoUpdate);

using sim::SimulatedHidEvent;

}  // namespace veltro::gui
