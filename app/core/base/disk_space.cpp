#include "core/base/disk_space.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace orvik::disk {

namespace {

// A file system's own blocks (directory entries, indirect blocks) take some room
// that a write of N bytes also needs.
constexpr qint64 kSlack = 1024 * 1024;

QString existingAncestor(QString path)
{
    QFileInfo info(path);
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            break;
        info = QFileInfo(parent);
    }
    return info.absoluteFilePath();
}

} // namespace

Room roomAt(const QString& path)
{
    const QStorageInfo storage(existingAncestor(path));
    if (!storage.isValid() || !storage.isReady())
        return {};
    return Room{storage.bytesAvailable(), storage.bytesTotal()};
}

qint64 freeBytes(const QString& path)
{
    return roomAt(path).free;
}

bool lacksRoom(const QString& path, qint64 wanted)
{
    const qint64 free = freeBytes(path);
    return free >= 0 && free < std::max<qint64>(wanted, 0) + kSlack;
}

} // namespace orvik::disk
