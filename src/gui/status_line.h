#pragma once

#include <QLabel>

namespace veltro::gui {

// The window's status line. Its text is data (the version file's first line keeps its line
// end), but a line end drawn by a label would push the text off the middle, so it is shown as
// one line and the text as given is kept for whoever reads it back.
class StatusLine : public QLabel {
    Q_OBJECT
  public:
    explicit StatusLine(QWidget* parent = nullptr);

    void SetLineText(const QString& text);
    QString LineText() const { return lineText; }

    // The text as drawn: line ends at the end dropped, any inside made blanks.
    static QString SingleLine(const QString& text);

  private:
    QString lineText;
};

}  // namespace veltro::gui
