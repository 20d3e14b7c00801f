#include "gui/resources.h"

#include <QFile>
#include <QString>

// The registration function that rcc generates lives in the global namespace, so the call
// that names it must be made from there.
static void InitVeltroResources() {
    Q_INIT_RESOURCE(veltro);
}

namespace veltro::gui {

void EnsureResources() {
    static const bool done = (InitVeltroResources(), true);
    (void)done;
}

QIcon ResourceIcon(int id) {
    EnsureResources();
    // Each icon is drawn at several sizes, so that none is scaled far.
    QIcon icon;
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/veltro/icon%1-%2.png").arg(id).arg(side);
        if (QFile::exists(file)) icon.addFile(file, QSize(side, side));
    }
    return icon;
}

QPixmap ResourceBitmap(int id) {
    EnsureResources();
    return QPixmap(QStringLiteral(":/veltro/bitmap%1.png").arg(id));
}

}  // namespace veltro::gui
