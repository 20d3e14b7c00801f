#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <cstdint>

namespace veltro::gui {

// The look of the window's four buttons: a vertical shade from the button-shadow colour through
// the face to the highlight colour, roughened with a fixed grain and tinted slightly blue; while
// the mouse is over the button the face turns lighter.
struct ShadeSettings {
    int granularity = 8;        // the grain: each pixel moves by up to this many steps
    int normalTintPercent = 5;  // towards tintColour on the normal face
    QColor tintColour = QColor(55, 55, 255);
    int hoverHighlightPercent = 20;  // towards the highlight colour on the hover face
    std::uint32_t seed = 0x5EEDu;    // the same grain on every button and every run
};

// A vertical shade: shadow at the bottom edge, the face in the middle, highlight at the top.
QImage ShadeImage(QSize size, QColor shadow, QColor face, QColor highlight, int granularity,
                  std::uint32_t seed);
// Every pixel moved percent % of the way towards colour (alpha kept).
QImage TintImage(const QImage& image, QColor colour, int percent);
// A grey copy of an image with the same transparency.
QImage GreyImage(const QImage& image);

class ShadeButton : public QPushButton {
    Q_OBJECT
  public:
    explicit ShadeButton(QWidget* parent = nullptr);

    // The icon shown while the mouse is over the button. With greyWhenAway the button makes a
    // grey copy of it for the rest of the time; otherwise the icon is shown in colour always.
    void SetIcons(const QIcon& icon, bool greyWhenAway);
    void SetShade(const ShadeSettings& settings);

    bool IsHovered() const { return hovered; }
    // What is drawn now: the face under the content and the icon beside the text.
    const QImage& CurrentFace() const;
    QPixmap CurrentIcon() const;
    const QImage& NormalFace() const;
    const QImage& HoverFace() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The faces are made at the button's size, so they are made again whenever it changes.
    void EnsureFaces() const;
    void RebuildFaces() const;
    void DrawBorder(QPainter& painter) const;
    void DrawContent(QPainter& painter) const;

    ShadeSettings settings;
    mutable QImage normalFace;
    mutable QImage hoverFace;
    mutable QImage pressedFace;
    QIcon colourIcon;
    QIcon awayIcon;  // null: the colour icon is shown away too
    bool hovered = false;
};

}  // namespace veltro::gui
