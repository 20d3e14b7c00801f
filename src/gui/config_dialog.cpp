/*
 * The settings dialog, built from a ConfigForm. Fixed controls are recorded with dialog-unit
 * rectangles through Place, and the band check boxes sit on a pane inside a scroll area. LayOut
 * converts all of them to pixels for one font size and pushes the controls below the bands down
 * when the bands would overlap them. On first show, FitInto lays the dialog out at shrinking font
 * sizes, each time measuring it, asking FitConfig how to fit the screen and applying that answer.
 * accept copies the widgets back into the form and closes only when the form accepts.
 */
#include "gui/config_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <algorithm>

#include "gui/desktop_services.h"
#include "gui/dialog_units.h"
#include "gui/screen_fit.h"
#include "texts/texts.h"

namespace veltro::gui {

namespace {

// The dialog's layout in dialog units, and its font; on a screen too small for it even with
// scrolled band columns, the font shrinks down to the smallest size still readable.
constexpr int kFontPoints = 8;
// The floor for FitInto's font loop; at this size the last layout is kept even if it still does
// not fit.
constexpr int kSmallestFontPoints = 5;
const QRect kClientArea(0, 0, 406, 191);
const QRect kOkArea(71, 161, 69, 23);
const QRect kCancelArea(266, 162, 69, 22);
// Only the template's x, y and height matter; each band's place is a copy of it moved down by its
// row.
const QRect kFirstColumn(7, 7, 122, 10);     // where the first band box goes
const QRect kSecondColumn(136, 7, 122, 10);  // where the second column starts
const QRect kTimeZoneEdit(366, 7, 32, 14);
const QRect kTimeZoneLabel(264, 7, 98, 14);
const QRect kDayStartLabel(264, 30, 98, 23);
const QRect kDayStartEdit(366, 30, 32, 14);
const QRect kDayEndLabel(264, 57, 98, 23);
const QRect kDayEndEdit(366, 57, 32, 14);
const QRect kTwelveHourBox(256, 131, 142, 10);
const QRect kFrequencyBox(6, 142, 142, 10);
// The gap between two band boxes of a column, in pixels.
constexpr int kBandGap = 15;

// fromStdString reads the text as UTF-8.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

ConfigDialog::ConfigDialog(ConfigForm& form, DesktopServices& desktop, QWidget* parent)
    : QDialog(parent), form(form), desktop(desktop) {
    // A plain modal frame with a caption and no window menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(Q(form.Caption()));
    // Controls must exist before LayOut places them, and the bands before LayOut positions them.
    BuildFixedControls();
    BuildBandBoxes();
    LayOut(kFontPoints);
}

QWidget* ConfigDialog::Place(QWidget* control, const QRect& units) {
    // Recorded so that every LayOut at a new font size can recompute pixels; only controls passed
    // through here are placed by LayOut's loop.
    placed.append({control, units});
    return control;
}

ConfigDialog::NumberControls ConfigDialog::AddNumber(int labelId, const QRect& labelUnits,
                                                     Qt::Alignment alignment, int editId,
                                                     const QRect& editUnits,
                                                     const ConfigForm::NumberField& field) {
    NumberControls controls;
    controls.label = new QLabel(Q(field.label), this);
    controls.label->setObjectName(QString::number(labelId));
    Place(controls.label, labelUnits);
    controls.label->setAlignment(alignment);
    // Word wrap lets the taller labels, such as the 23-unit day labels, break over two lines.
    controls.label->setWordWrap(true);
    controls.edit = new QLineEdit(Q(field.text), this);
    controls.edit->setObjectName(QString::number(editId));
    Place(controls.edit, editUnits);
    controls.label->setVisible(field.visible);
    // Hidden controls keep their places, but BandsClash, MakeRoomForBands and Measure skip them.
    controls.edit->setVisible(field.visible);
    return controls;
}

QCheckBox* ConfigDialog::AddOption(int id, const QRect& units,
                                   const ConfigForm::OptionBox& option) {
    auto* box = new QCheckBox(Q(option.text), this);
    box->setObjectName(QString::number(id));
    Place(box, units);
    box->setChecked(option.checked);
    box->setVisible(option.visible);
    return box;
}

void ConfigDialog::BuildFixedControls() {
    ok = new QPushButton(QString::fromUtf8(texts::kOk), this);
    ok->setObjectName(QStringLiteral("1"));
    Place(ok, kOkArea);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &ConfigDialog::accept);
    cancel = new QPushButton(QString::fromUtf8(texts::kCancel), this);
    cancel->setObjectName(QStringLiteral("2"));
    Place(cancel, kCancelArea);
    connect(cancel, &QPushButton::clicked, this, &ConfigDialog::reject);

    timeZone = AddNumber(1026, kTimeZoneLabel, Qt::AlignRight | Qt::AlignVCenter, 1025,
                         kTimeZoneEdit, form.TimeZone());
    dayStart = AddNumber(1027, kDayStartLabel, Qt::AlignRight | Qt::AlignTop, 1028, kDayStartEdit,
                         form.DayStart());
    dayEnd = AddNumber(1029, kDayEndLabel, Qt::AlignRight | Qt::AlignTop, 1030, kDayEndEdit,
                       form.DayEnd());
    twelveHour = AddOption(1033, kTwelveHourBox, form.TwelveHour());
    frequency = AddOption(1034, kFrequencyBox, form.Frequency());
}

// The band boxes sit on a pane of their own, which scrolls only where the screen is too small
// for the dialog; otherwise the pane lies exactly over the columns.
void ConfigDialog::BuildBandBoxes() {
    bandView = new QScrollArea(this);
    bandView->setObjectName(QStringLiteral("bands"));
    bandView->setFrameShape(QFrame::NoFrame);
    bandView->setFocusPolicy(Qt::NoFocus);
    bandView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget below hands it to the scroll area.
    bandPane = new QWidget;
    for (const ConfigForm::BandBox& band : form.Boxes()) {
        auto* box = new QCheckBox(Q(band.label), bandPane);
        box->setObjectName(QString::number(band.id));
        box->setChecked(band.checked);
        // A box reached with the keyboard is scrolled into sight.
        box->installEventFilter(this);
        bands.push_back(box);
    }
    bandView->setWidget(bandPane);
    // With no bands in the form, the view stays hidden.
    bandView->setVisible(!bands.empty());
}

// Each column starts where its template box sits; every further box of a column goes 15 pixels
// below the one above it. In the dialog's coordinates.
std::vector<QRect> ConfigDialog::BandPlaces() const {
    const DialogBaseUnits base = BaseUnitsOf(fontMetrics());
    const QRect columns[] = {DialogToPixels(kFirstColumn, base),
                             DialogToPixels(kSecondColumn, base)};
    std::vector<QRect> places;
    for (const ConfigForm::BandBox& band : form.Boxes()) {
        // Any column other than 0 falls into the second column.
        QRect place = columns[band.column == 0 ? 0 : 1];
        // Worked example: if a 10-unit row converts to 16 pixels, a box in row 2 lands 2 × (16 +
        // 15) = 62 pixels below its column's template.
        place.translate(0, band.row * (place.height() + kBandGap));
        places.push_back(place);
    }
    return places;
}

void ConfigDialog::LayOut(int points) {
    setFont(DialogFont(points));
    const DialogBaseUnits base = BaseUnitsOf(fontMetrics());
    setFixedSize(DialogToPixels(kClientArea, base).size());
    for (const Placed& p : placed) p.control->setGeometry(DialogToPixels(p.units, base));

    const std::vector<QRect> places = BandPlaces();
    bandsArea = QRect();
    // The union of all band places; it stays empty when there are no bands.
    for (const QRect& place : places) bandsArea |= place;
    for (std::size_t i = 0; i < bands.size() && i < places.size(); ++i) {
        // Each box gets the dialog's font as its own, as the dialog's template boxes have it.
        bands[i]->setFont(font());
        // Pane coordinates start at the bands' top-left corner, so that corner is subtracted.
        bands[i]->setGeometry(places[i].translated(-bandsArea.topLeft()));
    }
    bandPane->resize(bandsArea.size());
    // Reset on each pass; Apply switches the bar on when the fit scrolls.
    bandView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bandView->setGeometry(bandsArea);
    MakeRoomForBands(places);
}

std::vector<QWidget*> ConfigDialog::ControlsBelowBands() const {
    return {twelveHour, frequency, ok, cancel};
}

std::vector<QWidget*> ConfigDialog::ControlsBesideBands() const {
    return {timeZone.label, timeZone.edit, dayStart.label,
            dayStart.edit,  dayEnd.label,  dayEnd.edit};
}

bool ConfigDialog::BandsClash(const std::vector<QRect>& places) const {
    std::vector<QWidget*> fixed = ControlsBelowBands();
    const std::vector<QWidget*> beside = ControlsBesideBands();
    fixed.insert(fixed.end(), beside.begin(), beside.end());
    for (const QRect& place : places) {
        // A band outside the dialog counts as a clash too.
        if (!rect().contains(place)) return true;
        for (const QWidget* control : fixed) {
            if (!control->isHidden() && control->geometry().intersects(place)) return true;
        }
    }
    return false;
}

// The layout of the record is kept wherever it fits; where it does not, the band columns keep
// their places and the option boxes and buttons below them keep their distances to each other.
void ConfigDialog::MakeRoomForBands(const std::vector<QRect>& places) {
    if (!BandsClash(places)) return;
    // Starting at the dialog's height means that if every control below is hidden, top stays at
    // the bottom edge.
    int top = height();
    for (const QWidget* control : ControlsBelowBands()) {
        if (!control->isHidden()) top = std::min(top, control->y());
    }
    // QRect::bottom is the last row, hence the +1. Example: with bands ending at 180 and the
    // topmost control below at 170, shift = 181 + 15 − 170 = 26, so those controls move down 26
    // pixels and the dialog grows by 26.
    const int shift = bandsArea.bottom() + 1 + kBandGap - top;
    // The controls below are already at least a gap under the bands.
    if (shift <= 0) return;
    for (QWidget* control : ControlsBelowBands()) control->move(control->x(), control->y() + shift);
    setFixedSize(width(), height() + shift);
}

ConfigLayout ConfigDialog::Measure() const {
    ConfigLayout layout;
    layout.dialog = size();
    layout.bands = bandsArea;
    layout.belowTop = height();
    for (const QWidget* control : ControlsBelowBands()) {
        if (!control->isHidden()) layout.belowTop = std::min(layout.belowTop, control->y());
    }
    for (const QWidget* control : ControlsBesideBands()) {
        if (!control->isHidden()) {
            // bottom() + 1 gives the exclusive edge, like belowTop.
            layout.besideBottom = std::max(layout.besideBottom, control->geometry().bottom() + 1);
        }
    }
    layout.gap = kBandGap;
    // The pixel height of one band row at the current font, which FitConfig needs to step through
    // rows.
    layout.rowHeight = DialogToPixels(kFirstColumn, BaseUnitsOf(fontMetrics())).height();
    return layout;
}

// The room a vertical scroll bar takes beside the view it scrolls.
int ConfigDialog::ScrollBarWidth() const {
    int width = bandView->verticalScrollBar()->sizeHint().width();
    // The spacing is added only in styles that frame just the contents, where the bar sits apart
    // from the view.
    if (style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, bandView)) {
        width += style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarSpacing, nullptr, bandView);
    }
    return width;
}

void ConfigDialog::Apply(const ConfigFit& fit) {
    // Rise lifts the controls below the bands; widen shifts the controls beside them right to make
    // room for a scroll bar.
    for (QWidget* control : ControlsBelowBands())
        control->move(control->x(), control->y() - fit.rise);
    for (QWidget* control : ControlsBesideBands())
        control->move(control->x() + fit.widen, control->y());
    bandView->setVerticalScrollBarPolicy(fit.scrolls ? Qt::ScrollBarAlwaysOn
                                                     : Qt::ScrollBarAlwaysOff);
    bandView->setGeometry(
        QRect(bandsArea.topLeft(), QSize(bandsArea.width() + fit.widen, fit.bandsViewHeight)));
    setFixedSize(fit.dialog);
}

void ConfigDialog::FitInto(const QRect& available) {
    // The frame is subtracted so that room is measured in client size, as the layout is.
    const QSize room = available.size() - FrameExtra(*this);
    for (int points = kFontPoints;; --points) {
        // Each pass lays out from scratch, so the moves Apply made on an earlier pass do not add
        // up.
        LayOut(points);
        const ConfigFit fit = FitConfig(Measure(), room, ScrollBarWidth());
        Apply(fit);
        if (fit.fits || points <= kSmallestFontPoints) break;
    }
    // Moves the dialog so that it lies inside the available area.
    MoveInside(*this, available);
}

void ConfigDialog::showEvent(QShowEvent* event) {
    // Once, when the dialog first appears on its screen.
    if (!fitted && screen()) {
        // Set before fitting, so the dialog is fitted once; with no screen yet, the next show
        // tries again.
        fitted = true;
        FitInto(screen()->availableGeometry());
    }
    QDialog::showEvent(event);
}

bool ConfigDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (auto* box = qobject_cast<QCheckBox*>(watched)) bandView->ensureWidgetVisible(box);
    }
    // The event is passed on, so focus still reaches the box.
    return QDialog::eventFilter(watched, event);
}

QCheckBox* ConfigDialog::BandBox(int id) const {
    for (QCheckBox* box : bands) {
        // Matched on the object name, which was set from band.id; the first match wins.
        if (box->objectName() == QString::number(id)) return box;
    }
    return nullptr;
}

void ConfigDialog::CopyIntoForm() {
    form.TimeZone().text = timeZone.edit->text().toStdString();
    form.DayStart().text = dayStart.edit->text().toStdString();
    form.DayEnd().text = dayEnd.edit->text().toStdString();
    form.TwelveHour().checked = twelveHour->isChecked();
    form.Frequency().checked = frequency->isChecked();
    auto& boxes = form.Boxes();
    // Boxes and check boxes pair by index, since the bands were built in the form's order.
    for (std::size_t i = 0; i < boxes.size() && i < bands.size(); ++i) {
        boxes[i].checked = bands[i]->isChecked();
    }
}

void ConfigDialog::accept() {
    CopyIntoForm();
    // The form already holds the edits at this point, so a refusal leaves them in the form while
    // the dialog stays open with a warning.
    const std::string refusal = form.Accept();
    if (!refusal.empty()) {
        desktop.ShowMessageBox(this, MessageBoxRequest{Q(refusal), QApplication::applicationName(),
                                                       QMessageBox::Warning, false});
        return;
    }
    // Reached only when the form returned no refusal.
    QDialog::accept();
}

}  // namespace veltro::gui
