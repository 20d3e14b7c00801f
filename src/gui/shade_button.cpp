/*
 * Draws a push button on generated face images instead of the style's bevel. ShadeImage makes a
 * grained vertical gradient from palette colours, and TintImage derives the normal, hover and
 * pressed faces from it. The faces live in mutable members. EnsureFaces rebuilds them lazily when
 * the size changes, and SetShade or a palette change rebuilds them at once. paintEvent picks a
 * face by pressed and hover state, then draws the border, icon, text and focus frame.
 */
#include "gui/shade_button.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <random>

namespace veltro::gui {

namespace {

// Linear blend per channel: t 0 gives from, t 1 gives to. fromRgbF's default alpha makes the
// result opaque.
QColor Mix(QColor from, QColor to, double t) {
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t));
}

int Clamp(int value) {
    return std::clamp(value, 0, 255);
}

constexpr int kIconGap = 6;

}  // namespace

QImage ShadeImage(QSize size, QColor shadow, QColor face, QColor highlight, int granularity,
                  std::uint32_t seed) {
    // A button of zero size still gets a 1x1 image, so the loops always run at least once.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32);
    std::minstd_rand grain(seed);
    std::uniform_int_distribution<int> step(-granularity, granularity);
    // At least 1, so a one-row image divides by 1 and keeps t at 0.
    const int last = std::max(1, image.height() - 1);
    for (int y = 0; y < image.height(); ++y) {
        // 0 at the top edge, 1 at the bottom edge.
        const double t = static_cast<double>(y) / last;
        // Example: height 21 gives last 20. Row 5 has t 0.25, halfway from highlight to face; row
        // 15 has t 0.75, halfway from face to shadow.
        const QColor row = t < 0.5 ? Mix(highlight, face, t * 2) : Mix(face, shadow, t * 2 - 1);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // One offset is added to all three channels, so the grain changes brightness but not
            // hue. Example: red 250 with n 8 clamps to 255.
            const int n = step(grain);
            line[x] = qRgb(Clamp(row.red() + n), Clamp(row.green() + n), Clamp(row.blue() + n));
        }
    }
    return image;
}

QImage TintImage(const QImage& source, QColor colour, int percent) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // Integer division truncates towards zero. Example: from 200 towards 55 at 5 % gives 200 +
    // (-725 / 100) = 193.
    const auto towards = [percent](int from, int to) { return from + (to - from) * percent / 100; };
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(towards(qRed(p), colour.red()), towards(qGreen(p), colour.green()),
                            towards(qBlue(p), colour.blue()), qAlpha(p));
        }
    }
    return image;
}

QImage GreyImage(const QImage& source) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int g = qGray(line[x]);
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    return image;
}

ShadeButton::ShadeButton(QWidget* parent) : QPushButton(parent) {
    setAttribute(Qt::WA_Hover);
}

void ShadeButton::SetIcons(const QIcon& icon, bool greyWhenAway) {
    colourIcon = icon;
    // The old grey copy is dropped first. Without greyWhenAway, or for a null icon or one with no
    // listed sizes, awayIcon stays null and the colour icon shows at all times.
    awayIcon = QIcon();
    if (greyWhenAway && !icon.isNull()) {
        for (const QSize& size : icon.availableSizes()) {
            awayIcon.addPixmap(QPixmap::fromImage(GreyImage(icon.pixmap(size).toImage())));
        }
    }
    setIcon(icon);
    update();
}

void ShadeButton::SetShade(const ShadeSettings& shade) {
    settings = shade;
    // The faces are rebuilt here because EnsureFaces only compares sizes and would miss new
    // settings.
    RebuildFaces();
    update();
}

const QImage& ShadeButton::NormalFace() const {
    EnsureFaces();
    return normalFace;
}

const QImage& ShadeButton::HoverFace() const {
    EnsureFaces();
    return hoverFace;
}

const QImage& ShadeButton::CurrentFace() const {
    EnsureFaces();
    // Pressed takes precedence over hover, and a disabled button never shows the hover face.
    if (isDown()) return pressedFace;
    return hovered && isEnabled() ? hoverFace : normalFace;
}

QPixmap ShadeButton::CurrentIcon() const {
    const QIcon& icon = hovered || awayIcon.isNull() ? colourIcon : awayIcon;
    return icon.pixmap(iconSize(), devicePixelRatio(),
                       isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

QSize ShadeButton::sizeHint() const {
    const QFontMetrics metrics = fontMetrics();
    const int textWidth = metrics.horizontalAdvance(text());
    // Padding of 16 pixels across and 10 down; the icon gap is counted even when there is no text.
    return QSize(textWidth + iconSize().width() + kIconGap + 16,
                 std::max(metrics.height(), iconSize().height()) + 10);
}

void ShadeButton::EnsureFaces() const {
    // The comparison uses the expanded size because ShadeImage never makes an image below 1x1;
    // otherwise an empty button would rebuild on every call.
    if (normalFace.size() != size().expandedTo(QSize(1, 1))) RebuildFaces();
}

void ShadeButton::RebuildFaces() const {
    const QPalette& p = palette();
    const QImage shade = ShadeImage(size(), p.color(QPalette::Dark), p.color(QPalette::Button),
                                    p.color(QPalette::Light), settings.granularity, settings.seed);
    normalFace = TintImage(shade, settings.tintColour, settings.normalTintPercent);
    // Hover and pressed start from normalFace, so they keep its tint and grain; pressed darkens by
    // a fixed 15 %.
    hoverFace = TintImage(normalFace, p.color(QPalette::Light), settings.hoverHighlightPercent);
    pressedFace = TintImage(normalFace, p.color(QPalette::Dark), 15);
}

void ShadeButton::DrawBorder(QPainter& painter) const {
    // Shrunk by one because drawRect with a one-pixel pen reaches one pixel beyond the rectangle.
    const QRect outer = rect().adjusted(0, 0, -1, -1);
    const QPalette& p = palette();
    painter.setPen(p.color(QPalette::Shadow));
    painter.drawRect(outer);
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    // The light and dark edges swap while pressed, so the bevel looks sunken.
    const QColor lit = isDown() ? p.color(QPalette::Dark) : p.color(QPalette::Light);
    const QColor dim = isDown() ? p.color(QPalette::Light) : p.color(QPalette::Dark);
    painter.setPen(lit);
    painter.drawLine(inner.topLeft(), inner.topRight());
    painter.drawLine(inner.topLeft(), inner.bottomLeft());
    painter.setPen(dim);
    painter.drawLine(inner.bottomLeft(), inner.bottomRight());
    painter.drawLine(inner.topRight(), inner.bottomRight());
}

void ShadeButton::DrawContent(QPainter& painter) const {
    const QPixmap icon = CurrentIcon();
    const QSize iconArea = icon.isNull() ? QSize() : iconSize();
    const QFontMetrics metrics = fontMetrics();
    const int textWidth = metrics.horizontalAdvance(text());
    // The gap counts only when both an icon and text are present.
    const int gap = iconArea.isEmpty() || text().isEmpty() ? 0 : kIconGap;
    const int total = iconArea.width() + gap + textWidth;
    const int shift = isDown() ? 1 : 0;
    // Example: width 100, icon 16, gap 6 and text 50 give a total of 72, so x is 14 (15 while
    // pressed).
    int x = (width() - total) / 2 + shift;
    if (!icon.isNull()) {
        painter.drawPixmap(QRect(QPoint(x, (height() - iconArea.height()) / 2 + shift), iconArea),
                           icon);
        x += iconArea.width() + gap;
    }
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(QRect(x, shift, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
}

void ShadeButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The face is drawn first, so the border, content and focus frame lie on top of it.
    painter.drawImage(0, 0, CurrentFace());
    DrawBorder(painter);
    DrawContent(painter);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(4, 4, -4, -4);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void ShadeButton::resizeEvent(QResizeEvent* event) {
    // The faces are fitted to the new size before the base handler runs, so the next paint uses
    // them.
    EnsureFaces();
    QPushButton::resizeEvent(event);
}

void ShadeButton::enterEvent(QEnterEvent* event) {
    hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void ShadeButton::leaveEvent(QEvent* event) {
    hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

void ShadeButton::changeEvent(QEvent* event) {
    // The faces take their colours from the palette, and the size check in EnsureFaces would not
    // notice a palette change.
    if (event->type() == QEvent::PaletteChange) RebuildFaces();
    QPushButton::changeEvent(event);
}

}  // namespace veltro::gui
