#include "gui/status_line.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

namespace veltro::gui {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

void StatusLine::SetLineText(const QString& text) {
    lineText = text;
    ShowFitted();
}

QString StatusLine::SingleLine(const QString& text) {
    QString line = text;
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

QString StatusLine::Elided(const QString& line, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(line) <= width) return line;
    const QString cut = metrics.elidedText(line, Qt::ElideMiddle, width);
    const qsizetype slash = line.lastIndexOf(QLatin1Char('/'));
    const QString name = line.mid(slash + 1);
    if (slash < 0 || name.isEmpty() || cut.endsWith(QLatin1Char('/') + name)) return cut;
    // The cut ran into the file name: the folders give way first.
    const QString folders = line.left(slash + 1);
    const int nameWidth = metrics.horizontalAdvance(name);
    const QString ellipsis(QChar(0x2026));
    if (nameWidth + metrics.horizontalAdvance(ellipsis + QLatin1Char('/')) > width) {
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    }
    return metrics.elidedText(folders, Qt::ElideMiddle, width - nameWidth) + name;
}

// The room the label leaves its text as it draws it: the frame's inside less the margins and
// the indent on the aligned side (half an x where a framed label is given none).
int StatusLine::TextRoom() const {
    int indent = this->indent();
    if (indent < 0 && frameWidth() > 0) {
        indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 - margin();
    }
    return contentsRect().width() - 2 * margin() - std::max(indent, 0);
}

void StatusLine::ShowFitted() {
    const QString line = SingleLine(lineText);
    const QString shown = Elided(line, fontMetrics(), TextRoom());
    setText(shown);
    setToolTip(shown == line ? QString() : line);
}

void StatusLine::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    ShowFitted();
}

void StatusLine::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) ShowFitted();
}

}  // namespace veltro::gui
