#pragma once

#include "core/base/url.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace orvik::offline {

// One attribute of a tag's attribute list (NAME=VALUE,NAME="quoted, value").
struct HlsAttribute {
    QString name;
    QString value;      // without the quotes
    qsizetype start = 0; // where the value (its opening quote, when quoted) starts in the list
    qsizetype length = 0; // the value's length in the list, quotes included
    bool quoted = false;
};

// The attributes of a list in order. Names are matched whole, so "BANDWIDTH" is never
// read out of "AVERAGE-BANDWIDTH".
QList<HlsAttribute> hlsAttributes(QStringView list);

struct HlsVariant {
    Url uri;
    qint64 bandwidth = 0;
};

// The variants of a master playlist in playlist order: every "#EXT-X-STREAM-INF:"
// followed by an address line (a tag line in its place yields none), resolved
// against `base`. Empty for a media playlist.
QList<HlsVariant> masterVariants(const QString& text, const Url& base);
// The variant of highest bandwidth, the first of equals.
std::optional<HlsVariant> bestVariant(const QList<HlsVariant>& variants);

struct HlsResource {
    std::optional<Url> uri; // none when the line cannot be resolved to an address
    QString fileName;
    bool segment = false; // a media segment, not a key or initialisation section
};

// A media playlist with every key, initialisation section and segment renamed to a
// local file, and those files' sources in playlist order.
struct HlsLocalCopy {
    QStringList lines;
    QList<HlsResource> resources;
    int segmentCount = 0;
    // The rewritten playlist: the lines joined by "\n", ending with one "\n".
    QByteArray indexBytes() const;
};

HlsLocalCopy rewriteMediaPlaylist(const QString& text, const Url& base);

} // namespace orvik::offline
