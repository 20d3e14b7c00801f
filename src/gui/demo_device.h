#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <memory>

#include "device/device_monitor.h"
#include "device/disk_system.h"
#include "device/hid_backend.h"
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

// The demo's system has no removable disks to eject.
class NoRemovableDisks : public DiskSystem {
  public:
    std::vector<RemovableDisk> RemovableDisks() override { return {}; }
    bool Eject(const RemovableDisk&) override { return false; }
};

// Region sizes of a demo update file, in bytes.
struct DemoUpdateSizes {
    std::size_t area0 = 32 * 1024;
    std::size_t area1 = 256 * 1024;
    std::size_t area2 = 128 * 1024;
    std::size_t area3 = 512 * 1024;
    std::size_t modelImage = 64 * 1024;  // for the factory model "W73 "
};

// Writes an update file that the simulated device takes: this build's brand, the data areas
// stamped with day (the version the device shows afterwards) and a model image for "W73 ".
bool WriteDemoUpdateFile(const QString& path, QDate day, const DemoUpdateSizes& sizes = {});

// The plug or unplug event the system would report for the simulated device.
DeviceEvent SimulatedHidEvent(bool arrival);

}  // namespace veltro::gui
