#pragma once

#include <QDialog>
#include <QList>
#include <memory>

#include "app/controller.h"
#include "app/device_owner.h"
#include "device/device_monitor.h"
#include "gui/control_ids.h"
#include "gui/qt_dialog_view.h"
#include "platform/qt/qt_host.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;

namespace veltro::gui {

class ShadeButton;
class StatusLine;
class TextProgressBar;

// The one window of the program: the banner, the chosen file with its open button, the progress
// bar and the configure, update and close buttons, as a thin view over the window's controller.
// Everything the controller decides (texts, enabling, timers) comes through the view.
class MainWindow : public QDialog {
    Q_OBJECT
  public:
    MainWindow(HidBackend& backend, DiskSystem& disks, DesktopServices& desktop,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start-up: follows plugging through monitor (may be null; it delivers on its own
    // thread), then lets the controller start (texts, timers, the device already plugged in).
    void Start(DeviceMonitor* monitor);
    // Hands a plug or unplug event to the controller on the window's thread; any thread.
    void PostDeviceEvent(const DeviceEvent& event);
    // Asked for by a second start: shown normally, raised above the others and activated.
    void BringToFront();
    // Entries of the demo, added below the window's own menu entries.
    void AddMenuActions(const QList<QAction*>& actions);
    // The window's menu (right click): the version entry, which does nothing, and the about box.
    QMenu* CreateMenu(QWidget* parent);
    void ShowAbout();

    Controller& Core() { return *controller; }

    // Keeps the whole window, title bar included, inside available (a screen's free area): it
    // is moved inside, and where it is larger it is laid out again with a smaller font.
    void FitInto(const QRect& available);

    // The controls by their IDs; null for an unknown ID.
    QWidget* Control(int id) const;
    ShadeButton* Button(int id) const;
    TextProgressBar* ProgressBar() const { return progress; }
    gui::StatusLine* StatusLine() const { return statusLine; }
    QLabel* Banner() const { return banner; }
    bool IsFinished() const { return finished; }
    // Shows one state of the program: every text, enabled control and the progress bar.
    void Render(const WindowModel& model);

  public slots:
    // Every way of closing (the close button, Enter, Escape, the close box, a signal) ends here.
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    struct Placed {
        QWidget* control;
        QRect units;
    };
    void BuildControls();
    QWidget* Place(QWidget* control, const QRect& units);
    void LayOut(int points);
    ShadeButton* AddButton(int id, const QRect& units, const char* icon, bool greyAway);
    void Finish();
    // The user's ways of closing ask first while an update writes; true when the window may go.
    bool UserMayClose();
    void SetControlEnabled(QWidget* control, bool enable);

    platform::QtHost host;
    QtDialogView view;
    DeviceOwner deviceOwner;
    std::unique_ptr<Controller> controller;
    DeviceMonitor* monitor = nullptr;
    bool finished = false;
    bool closing = false;

    QLabel* banner = nullptr;
    QGroupBox* fileGroup = nullptr;
    gui::StatusLine* statusLine = nullptr;
    QGroupBox* progressGroup = nullptr;
    TextProgressBar* progress = nullptr;
    ShadeButton* openButton = nullptr;
    ShadeButton* configureButton = nullptr;
    ShadeButton* updateButton = nullptr;
    ShadeButton* closeButton = nullptr;
    QList<QAction*> extraActions;
    QList<Placed> placed;
    bool fitted = false;
};

}  // namespace veltro::gui
