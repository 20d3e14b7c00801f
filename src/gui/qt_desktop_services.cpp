#include "gui/qt_desktop_services.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QStringList>
#include <QUrl>

#include "gui/screen_fit.h"
#include "texts/texts.h"

namespace veltro::gui {

void PrepareMessageBox(QMessageBox& box, const MessageBoxRequest& request) {
    box.setIcon(request.icon);
    box.setWindowTitle(request.caption);
    box.setText(request.text);
    if (request.question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QString::fromUtf8(texts::kYes));
        box.button(QMessageBox::No)->setText(QString::fromUtf8(texts::kNo));
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.button(QMessageBox::Ok)->setText(QString::fromUtf8(texts::kOk));
    }
    // A message box sizes itself by its text alone; a spacer across its grid keeps the caption
    // from being cut off. Besides the caption a title bar holds the icon, up to three buttons
    // and margins: in common themes about ten lines of the title's font.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        QFont titleFont = box.font();
        titleFont.setBold(true);
        const QFontMetrics title(titleFont);
        const int width = title.horizontalAdvance(request.caption) + 10 * title.height();
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

bool QtDesktopServices::ShowMessageBox(QWidget* parent, const MessageBoxRequest& request) {
    QMessageBox box(parent);
    PrepareMessageBox(box, request);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDesktopServices::ChooseOpenFile(QWidget* parent, const QString& filter,
                                                         const QString& defaultSuffix) {
    QFileDialog dialog(parent, QString(), QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // Qt's own dialog (where the desktop offers none) comes at a fixed size, higher than a
    // laptop's screen at 200 %.
    FitIntoScreenOnShow(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front();
}

void QtDesktopServices::OpenFolder(const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QString QtFileFilter(const std::string& pairs) {
    const QStringList parts = QString::fromStdString(pairs).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        if (description.isEmpty()) break;  // the "||" that ends the list
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << (description.contains(QLatin1Char('(') + patterns + QLatin1Char(')'))
                        ? description
                        : description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}

}  // namespace veltro::gui
