/*
 * A framed bar with a range from lower to upper, a position clamped into it and an optional text.
 * Each setter records the shown text before it changes any state. Changed then repaints and emits
 * ShownTextChanged only when the shown string differs, so a move within the same percent stays
 * quiet. paintEvent fills the contents, lays a gradient over the filled width, then draws the text
 * twice with complementary clips.
 */
#include "gui/text_progress_bar.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace veltro::gui {

TextProgressBar::TextProgressBar(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
}

void TextProgressBar::SetRange(int lo, int hi) {
    const QString before = ShownText();
    lower = lo;
    // Upper is never below lower: SetRange(50, 10) gives 50..50, an empty range that shows 0% and
    // no fill.
    upper = std::max(lo, hi);
    position = std::clamp(position, lower, upper);
    Changed(before);
}

void TextProgressBar::SetPos(int pos) {
    const QString before = ShownText();
    position = std::clamp(pos, lower, upper);
    Changed(before);
}

void TextProgressBar::SetText(const QString& value) {
    const QString before = ShownText();
    text = value;
    Changed(before);
}

QString TextProgressBar::ShownText() const {
    if (!text.isEmpty()) return text;
    // The arithmetic is 64-bit, so a range as wide as INT_MIN..INT_MAX and the multiply by 100
    // cannot overflow. For example, range 0..200 with position 50 gives 50*100/200 = 25, shown as
    // "25%", truncated toward zero.
    const qint64 range = static_cast<qint64>(upper) - lower;
    const qint64 percent = range > 0 ? (static_cast<qint64>(position) - lower) * 100 / range : 0;
    return QString::asprintf("%d%%", static_cast<int>(percent));
}

int TextProgressBar::FilledWidth() const {
    const qint64 range = static_cast<qint64>(upper) - lower;
    if (range <= 0) return 0;
    // With a contents width of 300, range 0..200 and position 50, this gives 300*50/200 = 75
    // pixels.
    return static_cast<int>(contentsRect().width() * (static_cast<qint64>(position) - lower) /
                            range);
}

void TextProgressBar::Changed(const QString& before) {
    update();
    const QString shown = ShownText();
    if (shown != before) emit ShownTextChanged(shown);
}

void TextProgressBar::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    const QPalette& p = palette();
    painter.fillRect(area, p.color(QPalette::Base));

    QRect filled = area;
    filled.setWidth(FilledWidth());
    QLinearGradient bar(filled.topLeft(), filled.bottomLeft());
    const QColor accent = p.color(QPalette::Highlight);
    bar.setColorAt(0, accent.lighter(135));
    bar.setColorAt(0.5, accent);
    bar.setColorAt(1, accent.darker(115));
    painter.fillRect(filled, bar);

    // The text twice, each time clipped to one part, so every letter stays readable where the
    // filled edge runs through it.
    const QString shown = ShownText();
    QRect empty = area;
    // QRect::right is left+width-1, so the unfilled part starts just past the fill; with no fill
    // it starts at the contents' left edge.
    empty.setLeft(filled.right() + 1);
    painter.setClipRect(filled);
    painter.setPen(p.color(QPalette::HighlightedText));
    painter.drawText(area, Qt::AlignCenter, shown);
    painter.setClipRect(empty);
    painter.setPen(p.color(QPalette::Text));
    painter.drawText(area, Qt::AlignCenter, shown);
}

}  // namespace veltro::gui
