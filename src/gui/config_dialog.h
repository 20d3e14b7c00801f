#pragma once

#include <QDialog>
#include <vector>

#include "identity/config_form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace veltro::gui {

class DesktopServices;

// The configuration dialog over one ConfigForm: the band check boxes are made from the form in
// one or two columns, the three numbers and the option boxes are fixed controls. A long record
// can hold more bands than the second column has room for: then the controls below the columns
// move down and the dialog grows, so that every box can be seen and set. OK hands the
// controls back to the form and lets it check and write; a refusal is shown and the dialog
// stays open (in a box from desktop). Cancel leaves the form's record untouched.
class ConfigDialog : public QDialog {
    Q_OBJECT
  public:
    ConfigDialog(ConfigForm& form, DesktopServices& desktop, QWidget* parent = nullptr);

    // The band box with control ID id (100 + its index), or null.
    QCheckBox* BandBox(int id) const;
    int BandBoxCount() const { return static_cast<int>(bands.size()); }

  public slots:
    // OK: the form's answer decides whether the dialog ends.
    void accept() override;

  private:
    struct NumberControls {
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
    };
    void BuildFixedControls();
    void BuildBandBoxes();
    bool BandsClash() const;
    void MakeRoomForBands();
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
    std::vector<QCheckBox*> bands;
};

}  // namespace veltro::gui
