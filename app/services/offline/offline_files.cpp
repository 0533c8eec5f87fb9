/*
 * Guards the names and paths of stored downloads: one check accepts a key, one takes a short
 * extension from an address, and one tests a path against a folder. The functions hold no state,
 * and only the folder test looks at the disk.
 */
#include "services/offline/offline_files.h"

#include <QDir>
#include <QFileInfo>

namespace orvik::offline {

bool isDownloadKey(QStringView key)
{
    if (key.size() != 64)
        return false;
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

QString safeExtension(const Url& uri, const QString& fallback)
{
    const QString path = uri.decodedPath();
    const QStringView segment = QStringView(path).sliced(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = segment.lastIndexOf(u'.');
    // For "/v/Film.MKV" the dot is at 4 and ".mkv" results; for "/v/.mkv" it is at 0 and the
    // fallback is used.
    if (dot <= 0)
        return fallback;
    const QString extension = segment.sliced(dot).toString().toLower();
    if (extension.size() < 2 || extension.size() > 6)
        return fallback;
    for (qsizetype i = 1; i < extension.size(); ++i) {
        const QChar c = extension[i];
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return fallback;
    }
    return extension;
}

bool isInsideFolder(const QString& root, const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString folder = QFileInfo(root).canonicalFilePath();
    const QString target = QFileInfo(path).canonicalFilePath();
    if (folder.isEmpty() || target.isEmpty())
        return false;
    // The added slash keeps a sibling folder out: "/data/dl2/a" does not start with "/data/dl/".
    return target.startsWith(folder + u'/') && target.size() > folder.size() + 1;
}

} // namespace orvik::offline
