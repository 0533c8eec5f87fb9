#pragma once

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace orvik::testing {

// The permission bits of a file or folder (0600, 0700), or -1 when there is none.
inline int fileMode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

} // namespace orvik::testing
