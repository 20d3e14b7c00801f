#include "gui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "gui/about_dialog.h"
#include "gui/dialog_units.h"
#include "gui/resources.h"
#include "gui/screen_fit.h"
#include "gui/shade_button.h"
#include "gui/status_line.h"
#include "gui/text_progress_bar.h"
#include "texts/texts.h"

namespace veltro::gui {

namespace {

// The window's layout in dialog units, and its font; on a screen too small for it, the font
// shrinks down to the smallest size still readable.
constexpr int kFontPoints = 9;
constexpr int kSmallestFontPoints = 5;
const QRect kClientArea(0, 0, 282, 250);
const QRect kBannerArea(0, 0, 282, 134);
const QRect kFileGroupArea(0, 136, 282, 36);
const QRect kStatusLineArea(12, 148, 210, 18);
const QRect kOpenArea(228, 146, 42, 20);
const QRect kProgressGroupArea(0, 173, 282, 36);
const QRect kProgressArea(12, 185, 258, 16);
const QRect kConfigureArea(3, 215, 84, 28);
const QRect kUpdateArea(96, 215, 84, 28);
const QRect kCloseArea(194, 215, 84, 28);

// Until the controller gives the run-time texts, the controls hold those of the window's
// template.
constexpr const char* kTemplateCaption = "Update";
constexpr const char* kTemplateFileGroup = "Download File";
constexpr const char* kTemplateProgressGroup = "Downloading Indication";
constexpr const char* kTemplateConfigure = "配置";
constexpr const char* kTemplateUpdate = "发送";
constexpr const char* kTemplateClose = "关闭";

// The group boxes reach the window's edges, so their frames get a rounded line and their titles
// an indent of their own rather than the style's, which would sit on the edge. Applying a style
// sheet makes the font a widget inherits at that moment its own, so a smaller font of the window
// would not reach the titles; and the sheet's em is the application's font, not the widget's. So
// every layout gives the groups the window's font, and the frame's drop below the title top in
// pixels of that font.
void StyleGroup(QGroupBox* group, const QFont& font) {
    group->setFont(font);
    const int titleDrop = qRound(QFontMetrics(font).height() * 0.6);
    group->setStyleSheet(
        QStringLiteral("QGroupBox { border: 1px solid palette(mid); border-radius: 4px;"
                       " margin-top: %1px; }"
                       "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }")
            .arg(titleDrop));
}

}  // namespace

MainWindow::MainWindow(HidBackend& backend, DiskSystem& disks, DesktopServices& desktop,
                       QWidget* parent)
    : QDialog(parent), view(*this, desktop) {
    EnsureResources();
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kTemplateCaption));
    setWindowIcon(ResourceIcon(128));
    setFont(DialogFont(kFontPoints));
    setAcceptDrops(true);
    BuildControls();
    controller = std::make_unique<Controller>(backend, host, view, disks, deviceOwner);
    host.SetClient(controller.get());
}

MainWindow::~MainWindow() {
    Finish();
    host.SetClient(nullptr);
    controller.reset();
}

ShadeButton* MainWindow::AddButton(int id, const QRect& units, const char* icon, bool greyAway) {
    auto* button = new ShadeButton(this);
    button->setObjectName(QString::number(id));
    Place(button, units);
    // Enter is the window's own key (it presses the focused button or closes the window).
    button->setAutoDefault(false);
    button->SetIcons(ResourceIcon(QString::fromLatin1(icon).toInt()), greyAway);
    return button;
}

QWidget* MainWindow::Place(QWidget* control, const QRect& units) {
    placed.append({control, units});
    control->setGeometry(DialogToPixels(units, BaseUnitsOf(fontMetrics())));
    if (auto* button = qobject_cast<ShadeButton*>(control)) {
        const int iconSide = std::min(32, button->height() - 12);
        button->setIconSize(QSize(iconSide, iconSide));
    }
    return control;
}

void MainWindow::LayOut(int points) {
    setFont(DialogFont(points));
    setFixedSize(DialogToPixels(kClientArea, BaseUnitsOf(fontMetrics())).size());
    const QList<Placed> controls = std::exchange(placed, {});
    for (const Placed& p : controls) Place(p.control, p.units);
    StyleGroup(fileGroup, font());
    StyleGroup(progressGroup, font());
    // The banner's bitmap keeps its own size in the window's own layout; in a smaller one it is
    // scaled down whole.
    const QPixmap bitmap = ResourceBitmap(144);
    if (!bitmap.isNull()) {
        banner->setPixmap(points == kFontPoints ? bitmap
                                                : bitmap.scaled(banner->size(), Qt::KeepAspectRatio,
                                                                Qt::SmoothTransformation));
    }
}

void MainWindow::FitInto(const QRect& available) {
    const QSize extra = FrameExtra(*this);
    int points = kFontPoints;
    LayOut(points);
    while (!FitsInto(size(), extra, available) && points > kSmallestFontPoints) LayOut(--points);
    MoveInside(*this, available);
}

void MainWindow::showEvent(QShowEvent* event) {
    // Once, when the window first appears on its screen.
    if (!fitted && screen()) {
        fitted = true;
        FitInto(screen()->availableGeometry());
    }
    QDialog::showEvent(event);
}

void MainWindow::BuildControls() {
    const DialogBaseUnits base = BaseUnitsOf(fontMetrics());
    setFixedSize(DialogToPixels(kClientArea, base).size());

    banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("1031"));
    Place(banner, kBannerArea);
    banner->setAlignment(Qt::AlignCenter);
    const QPixmap bitmap = ResourceBitmap(144);
    banner->setPixmap(bitmap);
    // The bitmap is centred, not stretched: the rest of the control takes its edge colour.
    if (!bitmap.isNull()) {
        QPalette p = banner->palette();
        p.setColor(QPalette::Window, bitmap.toImage().pixelColor(0, 0));
        banner->setPalette(p);
        banner->setAutoFillBackground(true);
    }

    fileGroup = new QGroupBox(QString::fromUtf8(kTemplateFileGroup), this);
    fileGroup->setObjectName(QStringLiteral("1012"));
    Place(fileGroup, kFileGroupArea);
    StyleGroup(fileGroup, font());
    statusLine = new gui::StatusLine(this);
    statusLine->setObjectName(QStringLiteral("1032"));
    Place(statusLine, kStatusLineArea);
    statusLine->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusLine->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    statusLine->setIndent(3);
    openButton = AddButton(kIdOpen, kOpenArea, "131", true);

    progressGroup = new QGroupBox(QString::fromUtf8(kTemplateProgressGroup), this);
    progressGroup->setObjectName(QStringLiteral("1011"));
    Place(progressGroup, kProgressGroupArea);
    StyleGroup(progressGroup, font());
    progress = new TextProgressBar(this);
    progress->setObjectName(QStringLiteral("1007"));
    Place(progress, kProgressArea);

    configureButton = AddButton(kIdConfigure, kConfigureArea, "142", false);
    configureButton->setText(QString::fromUtf8(kTemplateConfigure));
    updateButton = AddButton(kIdUpdate, kUpdateArea, "130", false);
    updateButton->setText(QString::fromUtf8(kTemplateUpdate));
    closeButton = AddButton(kIdClose, kCloseArea, "129", false);
    closeButton->setText(QString::fromUtf8(kTemplateClose));
    closeButton->setFlat(true);

    connect(openButton, &QPushButton::clicked, this, [this] { controller->OpenFile(); });
    connect(updateButton, &QPushButton::clicked, this, [this] { controller->StartUpdate(); });
    connect(configureButton, &QPushButton::clicked, this, [this] { controller->Configure(); });
    connect(closeButton, &QPushButton::clicked, this, [this] {
        if (UserMayClose()) accept();
    });
}

void MainWindow::Start(DeviceMonitor* deviceMonitor) {
    monitor = deviceMonitor;
    if (monitor) {
        monitor->Start([this](const DeviceEvent& event) { PostDeviceEvent(event); });
    }
    updateButton->setFocus();
    controller->Start();
    // Without a device the update button starts disabled; the focus waits on the window until
    // the button is enabled, rather than resting on "关闭", where Enter would close.
    if (!updateButton->isEnabled()) setFocus();
}

void MainWindow::PostDeviceEvent(const DeviceEvent& event) {
    host.PostTask([this, event] {
        if (!closing) controller->DeviceChanged(event);
    });
}

void MainWindow::BringToFront() {
    if (closing) return;
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::AddMenuActions(const QList<QAction*>& actions) {
    extraActions += actions;
}

QMenu* MainWindow::CreateMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const std::string entry = Controller::SystemMenuText();
    // The version entry is information only: choosing it does nothing.
    if (!entry.empty()) menu->addAction(QString::fromStdString(entry));
    menu->addAction(QString::fromUtf8(texts::kAboutCaption), this, &MainWindow::ShowAbout);
    if (!extraActions.isEmpty()) {
        menu->addSeparator();
        menu->addActions(extraActions);
    }
    return menu;
}

void MainWindow::ShowAbout() {
    AboutDialog about(this);
    about.exec();
}

QWidget* MainWindow::Control(int id) const {
    switch (id) {
        case kIdConfigure:
            return configureButton;
        case kIdUpdate:
            return updateButton;
        case kIdOpen:
            return openButton;
        case kIdProgress:
            return progress;
        case kIdClose:
            return closeButton;
        case kIdGroupProgress:
            return progressGroup;
        case kIdGroupFile:
            return fileGroup;
        case kIdStatusLine:
            return statusLine;
        default:
            return nullptr;
    }
}

ShadeButton* MainWindow::Button(int id) const {
    return qobject_cast<ShadeButton*>(Control(id));
}

void MainWindow::SetControlEnabled(QWidget* control, bool enable) {
    if (control->isEnabled() == enable) return;
    control->setEnabled(enable);
    if (control == updateButton && enable && (!focusWidget() || focusWidget() == this)) {
        control->setFocus();
    }
}

void MainWindow::Render(const WindowModel& model) {
    setWindowTitle(QString::fromStdString(model.caption));
    if (model.started) {
        fileGroup->setTitle(QString::fromStdString(model.fileGroup));
        progressGroup->setTitle(QString::fromStdString(model.progressGroup));
        openButton->setText(QString::fromStdString(model.openText));
        closeButton->setText(QString::fromStdString(model.closeText));
        configureButton->setText(QString::fromStdString(model.configureText));
        updateButton->setText(QString::fromStdString(model.updateText));
        statusLine->SetLineText(QString::fromStdString(model.statusLine));
        SetControlEnabled(configureButton, model.configureEnabled);
        SetControlEnabled(updateButton, model.updateEnabled);
        SetControlEnabled(openButton, model.openEnabled);
    }
    progress->SetRange(0, static_cast<int>(model.bar.range));
    progress->SetPos(static_cast<int>(model.bar.position));
    progress->SetText(QString::fromStdString(model.bar.text));
}

void MainWindow::Finish() {
    if (finished) return;
    finished = true;
    if (monitor) monitor->Stop();
    controller->Close();
}

void MainWindow::done(int result) {
    if (closing) return;
    closing = true;
    // The window goes at once. The closing sequence may wait for the device, so it runs on the
    // next turn of the event loop, once the window system has been told; until then nothing
    // reaches the controller, so no box of a worker that ends meanwhile appears.
    host.SetClient(nullptr);
    // A box or the configuration dialog open over the window goes with it.
    for (QDialog* open : findChildren<QDialog*>()) {
        if (open->isVisible()) open->reject();
    }
    QDialog::done(result);
    QMetaObject::invokeMethod(this, &MainWindow::Finish, Qt::QueuedConnection);
}

bool MainWindow::UserMayClose() {
    if (closing || !controller->IsUpdateRunning()) return true;
    return view.AskYesNo(texts::kStopUpdateQuestion, texts::kAppTitle);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!UserMayClose()) return event->ignore();
    QDialog::closeEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enter && plain) {
        // Enter presses the button that has the focus; anywhere else it closes the window,
        // except while an update writes, when only a button closes it, after asking.
        auto* button = qobject_cast<QPushButton*>(focusWidget());
        if (button && button->isEnabled()) {
            button->click();
        } else if (!controller->IsUpdateRunning()) {
            accept();
        }
        return;
    }
    // Escape is a key too easily struck to stop an update with.
    if (event->key() == Qt::Key_Escape && plain && controller->IsUpdateRunning()) return;
    QDialog::keyPressEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    controller->FilesDropped(paths);
    event->acceptProposedAction();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace veltro::gui
