#include "gui/stale_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace veltro::gui {

namespace {

// The owner's process id and the start time the kernel gives it, so that a reused id does not
// pass for the owner.
QByteArray ProcessStamp(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = stat.readAll();
    // Fields after the command name, which may hold blanks and brackets; the start time is the
    // 22nd field, the 20th after the name.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20) return {};
    return QByteArray::number(pid) + ' ' + fields[19];
}

bool OwnerIsGone(const QString& folder) {
    QFile owner(QDir(folder).filePath(QString::fromLatin1(kOwnerFileName)));
    if (!owner.open(QIODevice::ReadOnly)) return false;
    const QByteArray stamp = owner.readAll().trimmed();
    const qint64 pid = stamp.split(' ').value(0).toLongLong();
    if (pid <= 0) return false;
    return ProcessStamp(pid) != stamp;
}

}  // namespace

void MarkOwner(const QString& folder) {
    QFile owner(QDir(folder).filePath(QString::fromLatin1(kOwnerFileName)));
    if (owner.open(QIODevice::WriteOnly)) {
        owner.write(ProcessStamp(QCoreApplication::applicationPid()) + '\n');
    }
}

int RemoveStaleFolders(const QString& base, const QString& keep) {
    int removed = 0;
    const QDir dir(base);
    const auto entries = dir.entryInfoList({QStringLiteral("veltro-*")},
                                           QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& entry : entries) {
        if (entry.absoluteFilePath() == QFileInfo(keep).absoluteFilePath()) continue;
        if (!entry.isWritable() || !OwnerIsGone(entry.absoluteFilePath())) continue;
        if (QDir(entry.absoluteFilePath()).removeRecursively()) ++removed;
    }
    return removed;
}

}  // namespace veltro::gui
