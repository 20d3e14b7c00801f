#include "gui/config_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "gui/desktop_services.h"
#include "gui/dialog_units.h"
#include "texts/texts.h"

namespace veltro::gui {

namespace {

// The dialog's layout in dialog units, and its font.
constexpr int kFontPoints = 8;
const QRect kClientArea(0, 0, 406, 191);
const QRect kOkArea(71, 161, 69, 23);
const QRect kCancelArea(266, 162, 69, 22);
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

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

ConfigDialog::ConfigDialog(ConfigForm& form, DesktopServices& desktop, QWidget* parent)
    : QDialog(parent), form(form), desktop(desktop) {
    // A plain modal frame with a caption and no window menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(DialogFont(kFontPoints));
    setWindowTitle(Q(form.Caption()));
    setFixedSize(DialogToPixels(kClientArea, BaseUnitsOf(fontMetrics())).size());
    BuildFixedControls();
    BuildBandBoxes();
    MakeRoomForBands();
}

ConfigDialog::NumberControls ConfigDialog::AddNumber(int labelId, const QRect& labelUnits,
                                                     Qt::Alignment alignment, int editId,
                                                     const QRect& editUnits,
                                                     const ConfigForm::NumberField& field) {
    const DialogBaseUnits base = BaseUnitsOf(fontMetrics());
    NumberControls controls;
    controls.label = new QLabel(Q(field.label), this);
    controls.label->setObjectName(QString::number(labelId));
    controls.label->setGeometry(DialogToPixels(labelUnits, base));
    controls.label->setAlignment(alignment);
    controls.label->setWordWrap(true);
    controls.edit = new QLineEdit(Q(field.text), this);
    controls.edit->setObjectName(QString::number(editId));
    controls.edit->setGeometry(DialogToPixels(editUnits, base));
    controls.label->setVisible(field.visible);
    controls.edit->setVisible(field.visible);
    return controls;
}

QCheckBox* ConfigDialog::AddOption(int id, const QRect& units,
                                   const ConfigForm::OptionBox& option) {
    auto* box = new QCheckBox(Q(option.text), this);
    box->setObjectName(QString::number(id));
    box->setGeometry(DialogToPixels(units, BaseUnitsOf(fontMetrics())));
    box->setChecked(option.checked);
    box->setVisible(option.visible);
    return box;
}

void ConfigDialog::BuildFixedControls() {
    const DialogBaseUnits base = BaseUnitsOf(fontMetrics());
    ok = new QPushButton(QString::fromUtf8(texts::kOk), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(DialogToPixels(kOkArea, base));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &ConfigDialog::accept);
    cancel = new QPushButton(QString::fromUtf8(texts::kCancel), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setGeometry(DialogToPixels(kCancelArea, base));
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

// Each column starts where its template box sits; every further box of a column goes 15 pixels
// below the one above it.
void ConfigDialog::BuildBandBoxes() {
    const DialogBaseUnits base = BaseUnitsOf(fontMetrics());
    const QRect columns[] = {DialogToPixels(kFirstColumn, base),
                             DialogToPixels(kSecondColumn, base)};
    for (const ConfigForm::BandBox& band : form.Boxes()) {
        QRect place = columns[band.column == 0 ? 0 : 1];
        place.translate(0, band.row * (place.height() + kBandGap));
        auto* box = new QCheckBox(Q(band.label), this);
        box->setObjectName(QString::number(band.id));
        box->setFont(font());
        box->setGeometry(place);
        box->setChecked(band.checked);
        bands.push_back(box);
    }
}

bool ConfigDialog::BandsClash() const {
    const QWidget* fixed[] = {ok,
                              cancel,
                              twelveHour,
                              frequency,
                              timeZone.label,
                              timeZone.edit,
                              dayStart.label,
                              dayStart.edit,
                              dayEnd.label,
                              dayEnd.edit};
    for (const QCheckBox* box : bands) {
        if (!rect().contains(box->geometry())) return true;
        for (const QWidget* control : fixed) {
            if (!control->isHidden() && control->geometry().intersects(box->geometry())) {
                return true;
            }
        }
    }
    return false;
}

// The layout of the record is kept wherever it fits; where it does not, the band columns keep
// their places and the option boxes and buttons below them keep their distances to each other.
void ConfigDialog::MakeRoomForBands() {
    if (!BandsClash()) return;
    int lowest = 0;
    for (const QCheckBox* box : bands) lowest = std::max(lowest, box->geometry().bottom() + 1);
    QWidget* below[] = {twelveHour, frequency, ok, cancel};
    int top = height();
    for (const QWidget* control : below) {
        if (!control->isHidden()) top = std::min(top, control->y());
    }
    const int shift = lowest + kBandGap - top;
    if (shift <= 0) return;
    for (QWidget* control : below) control->move(control->x(), control->y() + shift);
    setFixedSize(width(), height() + shift);
}

QCheckBox* ConfigDialog::BandBox(int id) const {
    for (QCheckBox* box : bands) {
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
    for (std::size_t i = 0; i < boxes.size() && i < bands.size(); ++i) {
        boxes[i].checked = bands[i]->isChecked();
    }
}

void ConfigDialog::accept() {
    CopyIntoForm();
    const std::string refusal = form.Accept();
    if (!refusal.empty()) {
        desktop.ShowMessageBox(this, MessageBoxRequest{Q(refusal), QApplication::applicationName(),
                                                       QMessageBox::Warning, false});
        return;
    }
    QDialog::accept();
}

}  // namespace veltro::gui
