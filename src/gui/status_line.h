#pragma once

#include <QLabel>

namespace veltro::gui {

// The window's status line. Its text is data (the version file's first line keeps its line
// end), but a line end drawn by a label would push the text off the middle, so it is shown as
// one line and the text as given is kept for whoever reads it back. A path longer than the line
// loses the middle of its folders, never its file name, and the whole of it becomes the tooltip.
class StatusLine : public QLabel {
    Q_OBJECT
  public:
    explicit StatusLine(QWidget* parent = nullptr);

    void SetLineText(const QString& text);
    QString LineText() const { return lineText; }

    // The text as drawn: line ends at the end dropped, any inside made blanks.
    static QString SingleLine(const QString& text);
    // line as it fits into width pixels of metrics: whole when it fits; otherwise cut in the
    // middle, where a path keeps its file name as long as the name alone fits.
    static QString Elided(const QString& line, const QFontMetrics& metrics, int width);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void ShowFitted();
    int TextRoom() const;

    QString lineText;
};

}  // namespace veltro::gui
