#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>

namespace veltro::gui {

// The two numbers a dialog layout is measured in: the average width of a letter and the height
// of a line of the dialog's font. A dialog unit is a quarter of the first horizontally and an
// eighth of the second vertically, so a layout keeps its proportions with any font.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
};

DialogBaseUnits BaseUnitsOf(const QFontMetrics& metrics);

// number * numerator / denominator, rounded half away from zero, without overflow on the way.
int MulDiv(int number, int numerator, int denominator);

// A rectangle given in dialog units (x, y, width, height), in pixels of the font's base units.
QRect DialogToPixels(const QRect& units, DialogBaseUnits base);
inline QRect DialogToPixels(int x, int y, int width, int height, DialogBaseUnits base) {
    return DialogToPixels(QRect(x, y, width, height), base);
}

// The font the dialogs are laid out with, at the given size in points: a Chinese UI face where
// one is installed, else the system's choice.
QFont DialogFont(int pointSize);

}  // namespace veltro::gui
