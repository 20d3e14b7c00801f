/*
 * Builds a fixed-size about box whose geometry is given in dialog units. The units are converted
 * to pixels from the metrics of the dialog's own font, so the box scales with that font.
 */
#include "gui/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "gui/dialog_units.h"
#include "gui/resources.h"
#include "texts/texts.h"

namespace veltro::gui {

namespace {

constexpr int kFontPoints = 9;
const QRect kClientArea(0, 0, 170, 62);
const QRect kIconArea(14, 14, 21, 20);
const QRect kLineArea(42, 14, 114, 8);
const QRect kOkArea(113, 41, 50, 14);

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(texts::kAboutCaption));
    // The font must be set before the base units are measured; in the other order, the layout
    // would be sized from the default font.
    setFont(DialogFont(kFontPoints));
    const DialogBaseUnits base = BaseUnitsOf(fontMetrics());
    setFixedSize(DialogToPixels(kClientArea, base).size());

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    const QRect iconRect = DialogToPixels(kIconArea, base);
    icon->setGeometry(iconRect);
    // The icon is drawn at 32 by 32 pixels, whatever sizes the resource holds.
    icon->setPixmap(ResourceIcon(128).pixmap(32, 32));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* line = new QLabel(QString::fromUtf8(texts::kAboutLine), this);
    line->setObjectName(QStringLiteral("line"));
    QRect lineRect = DialogToPixels(kLineArea, base);
    // The label is at least one font line tall, so an 8-unit height that rounds low cannot clip
    // the text.
    lineRect.setHeight(std::max(lineRect.height(), fontMetrics().height()));
    line->setGeometry(lineRect);

    auto* ok = new QPushButton(QString::fromUtf8(texts::kOk), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setGeometry(DialogToPixels(kOkArea, base));
    // Default button, so Enter accepts the box.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace veltro::gui
