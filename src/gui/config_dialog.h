#pragma once

#include <QDialog>
#include <QList>
#include <vector>

#include "gui/config_fit.h"
#include "identity/config_form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace veltro::gui {

class DesktopServices;

// The configuration dialog over one ConfigForm: the band check boxes are made from the form in
// one or two columns, the three numbers and the option boxes are fixed controls. A long record
// can hold more bands than the second column has room for: then the controls below the columns
// move down and the dialog grows, so that every box can be seen and set. On a screen too small
// for that the columns scroll instead, so that "确定" and "取消" stay in sight. OK hands the
// controls back to the form and lets it check and write; a refusal is shown and the dialog
// stays open (in a box from desktop). Cancel leaves the form's record untouched.
class ConfigDialog : public QDialog {
    Q_OBJECT
  public:
    ConfigDialog(ConfigForm& form, DesktopServices& desktop, QWidget* parent = nullptr);

    // The band box with control ID id (100 + its index), or null.
    QCheckBox* BandBox(int id) const;
    int BandBoxCount() const { return static_cast<int>(bands.size()); }

    // Keeps the whole dialog, title bar included, inside available (a screen's free area):
    // where it is too high the band columns scroll, and where even that is not enough it is
    // laid out again with a smaller font. It is moved inside.
    void FitInto(const QRect& available);

  public slots:
    // OK: the form's answer decides whether the dialog ends.
    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Placed {
        QWidget* control;
        QRect units;
    };
    struct NumberControls {
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
    };
    void BuildFixedControls();
    void BuildBandBoxes();
    QWidget* Place(QWidget* control, const QRect& units);
    void LayOut(int points);
    std::vector<QRect> BandPlaces() const;
    bool BandsClash(const std::vector<QRect>& places) const;
    void MakeRoomForBands(const std::vector<QRect>& places);
    std::vector<QWidget*> ControlsBelowBands() const;
    std::vector<QWidget*> ControlsBesideBands() const;
    ConfigLayout Measure() const;
    void Apply(const ConfigFit& fit);
    int ScrollBarWidth() const;
    NumberControls AddNumber(int labelId, const QRect& labelUnits, Qt::Alignment alignment,
                             int editId, const QRect& editUnits,
                             const ConfigForm::NumberField& field);
    QCheckBox* AddOption(int id, const QRect& units, const ConfigForm::OptionBox& option);
    void CopyIntoForm();

    ConfigForm& form;
    DesktopServices& desktop;
    NumberControls timeZone;
    NumberControls dayStart;
    NumberControls dayEnd;
    QCheckBox* twelveHour = nullptr;
    QCheckBox* frequency = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QScrollArea* bandView = nullptr;
    QWidget* bandPane = nullptr;
    std::vector<QCheckBox*> bands;
    QRect bandsArea;  // the columns, in the dialog's coordinates
    QList<Placed> placed;
    bool fitted = false;
};

}  // namespace veltro::gui
