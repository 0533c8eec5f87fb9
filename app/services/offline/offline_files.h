#pragma once

#include "core/base/url.h"

#include <QString>
#include <QStringView>

namespace orvik::offline {

// Where the copies of a download key K live in the downloads folder.
inline QString partFileName(const QString& key) { return key + QStringLiteral(".part"); }
inline QString hlsFolderName(const QString& key) { return key + QStringLiteral(".hls"); }
inline QString hlsPartFolderName(const QString& key) { return key + QStringLiteral(".hls.part"); }

// Keys are item keys: 64 lower-case hexadecimal characters. Only such a key may name
// a file, so a key can never reach outside the downloads folder ("../x", "/etc").
bool isDownloadKey(QStringView key);

// The extension of the address's decoded last path segment, lower-cased, when it is
// "." followed by 1 to 5 letters or digits; `fallback` otherwise (no extension, a
// name whose only dot comes first, anything longer or stranger).
QString safeExtension(const Url& uri, const QString& fallback);

// Whether `path` exists and, with links resolved, lies inside `root` (itself
// resolved), never being `root` itself.
bool isInsideFolder(const QString& root, const QString& path);

} // namespace orvik::offline
