#pragma once

#include <QFrame>
#include <QString>

namespace veltro::gui {

// A progress bar that writes a text across itself: centred over the filled and the unfilled
// part, in a colour that stands out on each. Without a text of its own it shows the percentage
// of its range.
class TextProgressBar : public QFrame {
    Q_OBJECT
  public:
    explicit TextProgressBar(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    // Kept inside the range, as a progress control keeps it.
    void SetPos(int position);
    int Pos() const { return position; }
    int Lower() const { return lower; }
    int Upper() const { return upper; }
    void SetText(const QString& text);
    QString Text() const { return text; }
    // What the bar shows: its text, or "N%" of the range when the text is empty.
    QString ShownText() const;
    // Width in pixels of the filled part of the contents.
    int FilledWidth() const;

  signals:
    void ShownTextChanged(const QString& shown);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void Changed(const QString& before);

    int lower = 0;
    int upper = 100;
    int position = 0;
    QString text;
};

}  // namespace veltro::gui
