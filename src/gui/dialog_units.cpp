/*
 * Turns layouts given in dialog units into pixels of a font: BaseUnitsOf measures the font, and
 * DialogToPixels scales each edge through MulDiv's rounding.
 */
#include "gui/dialog_units.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace veltro::gui {

DialogBaseUnits BaseUnitsOf(const QFontMetrics& metrics) {
    // The average over both alphabets, rounded the way dialog layouts have always been rounded.
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Width over 26 is twice the average letter; adding one and halving rounds it. A width of 312
    // gives (12 + 1) / 2 = 6.
    return DialogBaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

int MulDiv(int number, int numerator, int denominator) {
    // A zero denominator gives -1 instead of dividing.
    if (denominator == 0) return -1;
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const std::int64_t half = std::llabs(denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    // Half the denominator is added before dividing. MulDiv(7, 6, 4) gives (42 + 2) / 4 = 11, and
    // -11 when negative.
    const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(denominator);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

QRect DialogToPixels(const QRect& units, DialogBaseUnits base) {
    // A width of 282 units with base.x 6 becomes 282 * 6 / 4 = 423 pixels.
    return QRect(MulDiv(units.x(), base.x, 4), MulDiv(units.y(), base.y, 8),
                 MulDiv(units.width(), base.x, 4), MulDiv(units.height(), base.y, 8));
}

QFont DialogFont(int pointSize) {
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Source Han Sans SC"), QStringLiteral("Microsoft YaHei")});
    font.setPointSize(pointSize);
    return font;
}

}  // namespace veltro::gui
