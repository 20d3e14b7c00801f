/*
 * Opens the simulated device's state folder and puts a simulated HID backend in front of it. Plug
 * and Unplug change the device and post the same kind of device event to the main window that a
 * real plug would bring. The menu actions call them and then re-enable themselves to match. Save
 * writes the state back, and WriteDemoUpdateFile builds an update stamped with a given day.
 */
#include "gui/demo_device.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimeZone>

#include "gui/main_window.h"
#include "update/update_file_writer.h"

namespace veltro::gui {

namespace {

// The demo's own menu entries; the product's texts live with the controller.
constexpr const char* kPlugText = "插入模拟设备";
constexpr const char* kUnplugText = "拔出模拟设备";

}  // namespace

QString DemoDevice::DefaultFolder() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return QDir(cache).filePath(QStringLiteral("veltro/demo-device"));
}

// On failure the result is null and the folder's reason goes into error, but only when error is
// given.
std::unique_ptr<DemoDevice> DemoDevice::Open(const QString& folder, QString* error) {
    std::string reason;
    auto state = sim::SimStateFolder::Open(QFile::encodeName(folder).toStdString(), &reason);
    if (!state) {
        if (error) *error = QString::fromStdString(reason);
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it and the pointer is wrapped
    // by hand.
    return std::unique_ptr<DemoDevice>(new DemoDevice(folder, std::move(state)));
}

// The backend takes the member state, because the parameter has already been moved from. This
// relies on state being declared before backend.
DemoDevice::DemoDevice(QString folder, std::unique_ptr<sim::SimStateFolder> state)
    : folder(std::move(folder)), state(std::move(state)), backend(*this->state) {}

bool WriteDemoUpdateFile(const QString& path, QDate day, const DemoUpdateSizes& sizes) {
    // The stamp is 12:00 UTC of day in seconds since the epoch, cut to 32 bits; for 1970-01-02 it
    // is 86400 + 43200 = 129600.
    const auto stamp = static_cast<std::uint32_t>(
        QDateTime(day, QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch());
    return WriteUpdateFile(QFile::encodeName(path).toStdString(),
                           sim::DemoUpdateContents(stamp, sizes));
}

void DemoDevice::Plug(MainWindow& window) {
    // A second plug posts nothing, so the window never hears the same change twice.
    if (Device().IsPlugged()) return;
    Device().Plug();
    window.PostDeviceEvent(SimulatedHidEvent(true));
}

void DemoDevice::Unplug(MainWindow& window) {
    if (!Device().IsPlugged()) return;
    Device().Unplug();
    window.PostDeviceEvent(SimulatedHidEvent(false));
}

QList<QAction*> DemoDevice::CreateActions(MainWindow& window, QObject* owner) {
    auto* plug = new QAction(QString::fromUtf8(kPlugText), owner);
    auto* unplug = new QAction(QString::fromUtf8(kUnplugText), owner);
    // Each action is enabled only in the state where it changes something.
    const auto refresh = [this, plug, unplug] {
        plug->setEnabled(!Device().IsPlugged());
        unplug->setEnabled(Device().IsPlugged());
    };
    // Owner is the connection's context, so the connection ends with it. The window is captured by
    // reference and must outlive these actions.
    QObject::connect(plug, &QAction::triggered, owner, [this, &window, refresh] {
        Plug(window);
        refresh();
    });
    QObject::connect(unplug, &QAction::triggered, owner, [this, &window, refresh] {
        Unplug(window);
        refresh();
    });
    refresh();
    return {plug, unplug};
}

bool DemoDevice::Save(QString* error) const {
    std::string reason;
    if (state->Save(&reason)) return true;
    if (error) *error = QString::fromStdString(reason);
    return false;
}

}  // namespace veltro::gui
