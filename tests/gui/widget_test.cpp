/*
 * Checks the window's building blocks one by one, without a running main window. It covers MulDiv
 * rounding, conversion from dialog units to pixels, base units taken from the font, and
 * TextProgressBar's text, clamping and two-colour drawing. It also checks ShadeImage's gradient
 * and seeded grain, TintImage, ShadeButton's faces and icons as the mouse enters and leaves, the
 * file filter converted to Qt's form, and the built-in resources. Images are judged by file-local
 * helpers that scan pixels directly. Hover is simulated by sending enter and leave events straight
 * to a widget.
 */
#include <QEnterEvent>
#include <QFontMetrics>
#include <QTest>

#include "gui/dialog_units.h"
#include "gui/qt_desktop_services.h"
#include "gui/resources.h"
#include "gui/shade_button.h"
#include "gui/text_progress_bar.h"
#include "gui_suites.h"

namespace veltro::test {

using namespace veltro::gui;

namespace {

// Fully transparent pixels are skipped, so an image with no visible pixels counts as grey; callers
// must check that the icon is not null first.
bool IsGrey(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) != 0 && (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))) return false;
        }
    }
    return true;
}

// Uses qGray's weighted lightness averaged over one row; the row must lie inside the image.
double MeanLightness(const QImage& image, int row) {
    double sum = 0;
    for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, row));
    return sum / image.width();
}

// Pixels within distance of colour inside rect.
int CountNear(const QImage& image, const QRect& rect, QColor colour, int distance) {
    // Each channel must lie within distance of the target; the loops include rect's right and
    // bottom edges, as QRect's are inclusive.
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) <= distance &&
                std::abs(p.green() - colour.green()) <= distance &&
                std::abs(p.blue() - colour.blue()) <= distance) {
                ++count;
            }
        }
    }
    return count;
}

void SendEnter(QWidget* widget) {
    // Local, window and global positions for the same point (2,2), inside any button used here.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QApplication::sendEvent(widget, &enter);
}

void SendLeave(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

}  // namespace

class WidgetTest : public QObject {
    Q_OBJECT
  private slots:
    void mulDivRoundsHalfAwayFromZero() {
        struct Case {
            int number, numerator, denominator, expected;
        };
        // Worked values: 250*13/8 is 406.25 and becomes 406; 3/2 is 1.5 and becomes 2, while -1.5
        // becomes -2 (away from zero). 2000000000*3 exceeds int, so the product must be held wider
        // before the division.
        const Case cases[] = {
            {282, 6, 4, 423},
            {250, 13, 8, 406},
            {20, 13, 8, 33},  // 32.5 rounds up
            {3, 1, 2, 2},
            {-3, 1, 2, -2},
            {5, 7, 0, -1},                   // no division by zero
            {2000000000, 3, 4, 1500000000},  // no overflow on the way
        };
        for (const Case& c : cases) {
            QCOMPARE(MulDiv(c.number, c.numerator, c.denominator), c.expected);
        }
    }

    void dialogUnitsScaleWithTheBaseUnits() {
        const DialogBaseUnits base{6, 13};
        // X scales by base.x/4 and y by base.y/8: 282*6/4 = 423, 215*13/8 = 349.375 gives 349, and
        // 28*13/8 = 45.5 rounds up to 46.
        QCOMPARE(DialogToPixels(0, 0, 282, 250, base), QRect(0, 0, 423, 406));
        QCOMPARE(DialogToPixels(96, 215, 84, 28, base), QRect(144, 349, 126, 46));
        // A larger font makes everything larger in proportion.
        const DialogBaseUnits large{8, 18};
        // 146*18/8 = 328.5 rounds up to 329, and 20*18/8 is exactly 45.
        QCOMPARE(DialogToPixels(228, 146, 42, 20, large), QRect(456, 329, 84, 45));
    }

    void baseUnitsComeFromTheFont() {
        const QFontMetrics small(DialogFont(8));
        const QFontMetrics big(DialogFont(16));
        const DialogBaseUnits a = BaseUnitsOf(small);
        const DialogBaseUnits b = BaseUnitsOf(big);
        // Only y is tied to a known metric, the font height; x is only checked for being positive
        // and growing with the font.
        QCOMPARE(a.y, small.height());
        QVERIFY(a.x > 0);
        QVERIFY(b.x > a.x);
        QVERIFY(b.y > a.y);
    }

    void progressBarShowsThePercentageWithoutText() {
        TextProgressBar bar;
        QCOMPARE(bar.ShownText(), QStringLiteral("0%"));
        bar.SetPos(50);
        QCOMPARE(bar.ShownText(), QStringLiteral("50%"));
        // The position is taken relative to the range: (20-10)/(30-10) is 50%.
        bar.SetRange(10, 30);
        bar.SetPos(20);
        QCOMPARE(bar.ShownText(), QStringLiteral("50%"));
        bar.SetRange(0, 3);
        bar.SetPos(2);
        // 2 of 3 is 66.67%, shown as 66%, so the percentage is cut down and not rounded.
        QCOMPARE(bar.ShownText(), QStringLiteral("66%"));
        bar.SetText(QStringLiteral("已更新 66.67%"));
        QCOMPARE(bar.ShownText(), QStringLiteral("已更新 66.67%"));
        bar.SetText(QString());
        // Clearing the text brings back the percentage for the current position.
        QCOMPARE(bar.ShownText(), QStringLiteral("66%"));
    }

    void progressBarKeepsThePositionInRange() {
        TextProgressBar bar;
        bar.SetRange(0, 1000);
        bar.SetPos(1500);
        QCOMPARE(bar.Pos(), 1000);
        bar.SetPos(-5);
        QCOMPARE(bar.Pos(), 0);
        bar.SetPos(700);
        bar.SetRange(0, 500);
        // Narrowing the range pulls the earlier position of 700 back to the new maximum.
        QCOMPARE(bar.Pos(), 500);
        bar.SetRange(0, 0);  // an empty range shows nothing filled
        QCOMPARE(bar.ShownText(), QStringLiteral("0%"));
        QCOMPARE(bar.FilledWidth(), 0);
    }

    void progressBarTextContrastsOnBothParts() {
        TextProgressBar bar;
        bar.resize(400, 24);
        bar.SetRange(0, 100);
        bar.SetPos(50);
        // Solid glyphs give many text pixels on both sides of the fill edge.
        bar.SetText(QStringLiteral("██████████████████"));  // solid glyphs across the middle
        const QImage image = bar.grab().toImage();
        const QRect area = bar.contentsRect();
        QRect filled = area;
        filled.setWidth(bar.FilledWidth());
        QRect empty = area;
        empty.setLeft(filled.right() + 1);
        // About half of the 400-pixel width, less the frame, is filled at position 50 of 100.
        QVERIFY(bar.FilledWidth() > 150 && bar.FilledWidth() < 250);
        const QColor onFilled = bar.palette().color(QPalette::HighlightedText);
        const QColor onEmpty = bar.palette().color(QPalette::Text);
        QVERIFY(CountNear(image, filled, onFilled, 10) > 20);
        // Text over the filled part uses only the highlighted-text colour, never the normal text
        // colour.
        QCOMPARE(CountNear(image, filled, onEmpty, 10), 0);
        QVERIFY(CountNear(image, empty, onEmpty, 10) > 20);
    }

    void shadeRunsFromHighlightToShadowWithBoundedGrain() {
        const QColor shadow(40, 40, 40), face(128, 128, 128), light(230, 230, 230);
        // The test treats the last two arguments as grain bound and seed: the grain stays within 8
        // steps, and changing the 7 changes the image.
        const QImage shade = ShadeImage(QSize(60, 30), shadow, face, light, 8, 7);
        // Rows 0, 15 and 29 are top, middle and bottom of a 30-pixel-high image; lightness must
        // fall from top to bottom.
        QVERIFY(MeanLightness(shade, 0) > MeanLightness(shade, 15));
        QVERIFY(MeanLightness(shade, 15) > MeanLightness(shade, 29));
        // With one colour throughout only the grain is left: within 8 steps, and not flat.
        const QImage flat = ShadeImage(QSize(40, 20), face, face, face, 8, 7);
        int lowest = 255, highest = 0;
        for (int y = 0; y < flat.height(); ++y) {
            for (int x = 0; x < flat.width(); ++x) {
                lowest = std::min(lowest, qRed(flat.pixel(x, y)));
                highest = std::max(highest, qRed(flat.pixel(x, y)));
            }
        }
        // Face grey is 128, so a grain of at most 8 keeps every red value between 120 and 136.
        QVERIFY(lowest >= 120 && highest <= 136);
        // A spread above 8 shows that the grain reaches both sides of the face value.
        QVERIFY(highest - lowest > 8);
        // The same seed gives the same grain.
        QCOMPARE(ShadeImage(QSize(40, 20), face, face, face, 8, 7), flat);
        QVERIFY(ShadeImage(QSize(40, 20), face, face, face, 8, 8) != flat);
    }

    void tintMovesTowardsTheColour() {
        QImage image(2, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgba(100, 100, 100, 255));
        image.setPixel(1, 0, qRgba(200, 0, 0, 10));
        const QImage tinted = TintImage(image, QColor(55, 55, 255), 5);
        QCOMPARE(tinted.pixel(0, 0), qRgba(98, 98, 107, 255));
        // Only alpha is checked for the faint pixel: tinting keeps each pixel's alpha unchanged.
        QCOMPARE(qAlpha(tinted.pixel(1, 0)), 10);
        // The expected 131 equals 100 + (255-100)*20/100.
        QCOMPARE(TintImage(image, QColor(255, 255, 255), 20).pixel(0, 0),
                 qRgba(131, 131, 131, 255));
    }

    void buttonFacesLightenWhileHovered() {
        ShadeButton button;
        button.resize(120, 46);
        QVERIFY(!button.IsHovered());
        // Faces are drawn at the widget's size, so a resize must redraw them.
        QCOMPARE(button.CurrentFace().size(), QSize(120, 46));
        // Row 23 is the middle of the 46-pixel height.
        const double normal = MeanLightness(button.NormalFace(), 23);
        SendEnter(&button);
        QVERIFY(button.IsHovered());
        QCOMPARE(button.CurrentFace(), button.HoverFace());
        QVERIFY(MeanLightness(button.HoverFace(), 23) > normal);
        SendLeave(&button);
        QCOMPARE(button.CurrentFace(), button.NormalFace());
        // Faces follow the size; two buttons of one size look the same.
        button.resize(80, 30);
        QCOMPARE(button.NormalFace().size(), QSize(80, 30));
        ShadeButton other;
        other.resize(80, 30);
        // No per-button randomness: two buttons of the same size produce identical faces.
        QCOMPARE(other.NormalFace(), button.NormalFace());
        // The normal face leans towards blue.
        const QImage& face = button.NormalFace();
        double blue = 0, red = 0;
        for (int x = 0; x < face.width(); ++x) {
            // Row 15 is the middle of the new 30-pixel height.
            blue += qBlue(face.pixel(x, 15));
            red += qRed(face.pixel(x, 15));
        }
        QVERIFY(blue > red);
    }

    void openIconIsGreyUntilTheMouseIsOver() {
        ShadeButton open;
        open.setIconSize(QSize(24, 24));
        // With true the icon is shown grey until hovered; close passes false and keeps its colour
        // throughout.
        open.SetIcons(ResourceIcon(131), true);
        ShadeButton close;
        close.setIconSize(QSize(24, 24));
        close.SetIcons(ResourceIcon(129), false);
        // Not null, so the grey check below cannot pass on an empty pixmap.
        QVERIFY(!open.CurrentIcon().isNull());
        QVERIFY(IsGrey(open.CurrentIcon().toImage()));
        QVERIFY(!IsGrey(close.CurrentIcon().toImage()));
        SendEnter(&open);
        SendEnter(&close);
        QVERIFY(!IsGrey(open.CurrentIcon().toImage()));
        QVERIFY(!IsGrey(close.CurrentIcon().toImage()));
        SendLeave(&open);
        QVERIFY(IsGrey(open.CurrentIcon().toImage()));
    }

    void fileFilterInQtForm() {
        // Pairs separated by "|" and ended by "||" become ";;"-separated Qt filters. A label that
        // already ends in parentheses stays as it is, while "Logs" gets its patterns appended with
        // spaces between them.
        QCOMPARE(QtFileFilter("Update File(*.vup)|*.vup|All File(*.*)|*.*||"),
                 QStringLiteral("Update File(*.vup);;All File(*.*)"));
        QCOMPARE(QtFileFilter("Logs|*.txt;*.log||"), QStringLiteral("Logs (*.txt *.log)"));
        QCOMPARE(QtFileFilter(""), QString());
    }

    void resourcesArePresent() {
        // Each of these icon ids must load from the built-in resources.
        for (int id : {128, 129, 130, 131, 142}) {
            QVERIFY2(!ResourceIcon(id).isNull(), qPrintable(QString::number(id)));
        }
        QCOMPARE(ResourceBitmap(144).size(), QSize(500, 233));
    }
};

VELTRO_GUI_SUITE(WidgetTest);

}  // namespace veltro::test

#include "widget_test.moc"
