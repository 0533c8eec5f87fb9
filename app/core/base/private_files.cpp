/*
 * Creates folders and files by handing owner-only permissions to the creating call itself, and
 * checks whether a folder is private. Missing folders are found by walking up to the nearest
 * existing ancestor, then made on the way back down.
 */
#include "core/base/private_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orvik {

bool makePrivateFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir())
        return true;
    // The missing levels, innermost first, then created outermost first.
    QStringList missing;
    QString level = absolute;
    // With only /a present, /a/b/c gives the list /a/b, /a/b/c.
    while (!QFileInfo::exists(level)) {
        missing.prepend(level);
        const QString parent = QFileInfo(level).path();
        // A root is its own parent, so a root that does not exist ends the walk here.
        if (parent == level)
            break;
        level = parent;
    }
    for (const QString& folder : std::as_const(missing)) {
        // A folder made meanwhile by another writer is fine.
        if (!QDir().mkdir(folder, privateFolderPermissions) && !QFileInfo(folder).isDir())
            return false;
    }
    return QFileInfo(absolute).isDir();
}

bool isPrivateFolder(const QString& path)
{
#if defined(Q_OS_UNIX)
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
#else
    return QFileInfo(path).isDir();
#endif
}

bool openPrivateFile(QFile& file, QIODevice::OpenMode mode)
{
    // ReadWrite includes the WriteOnly bit and so takes the branch below.
    if (!(mode & QIODevice::WriteOnly))
        return file.open(mode);
    return file.open(mode, privateFilePermissions);
}

bool createPrivateFile(const QString& path)
{
    if (QFileInfo::exists(path))
        return true;
    QFile file(path);
    // NewOnly fails if another writer made the file since the check above; that file then counts
    // as success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, privateFilePermissions))
        return QFileInfo::exists(path);
    file.close();
    return true;
}

} // namespace orvik
