#pragma once

#include "data/models/channel_item.h"

#include <QString>
#include <optional>

// The identifiers handed out for Xtream items. Stable keys and series keys name
// favourites, resume points and offline files, and the private address is stored
// inside those records, so their texts must never change.
namespace orvik::xtream {

// "remote:" + source key.
QString sourceIdFor(const QString& sourceKey);
// orvik-xtream://KEY/KIND/ID?ext=EXT: names the stream without the account, so
// stored items never carry the user name or password.
QString privateAddress(const QString& sourceKey, ContentKind kind, const QString& streamId, const QString& extension);
// Lower-case hex SHA-256 of "xtream|KEY|KIND|ID".
QString stableKey(const QString& sourceKey, ContentKind kind, const QString& streamId);
// "xtream:" + key + ":" + series id.
QString seriesKey(const QString& sourceKey, const QString& seriesId);
// The source key and series id of a series key, when it has that form.
struct SeriesKeyParts {
    QString sourceKey;
    QString seriesId;
};
std::optional<SeriesKeyParts> parseSeriesKey(QStringView key);
// Key of a remembered direct stream address: key, NUL, kind word, NUL, stream id.
QString playbackKey(const QString& sourceKey, const QString& kindWord, const QString& streamId);
// "direct:" + items delivered so far.
QString pageCursor(qint64 delivered);

// A private address taken apart; none when the text is not of that form (scheme,
// a host and exactly two path segments).
struct PrivateAddress {
    QString sourceKey;
    QString kindWord;
    QString streamId;
    std::optional<QString> extension;
};
std::optional<PrivateAddress> parsePrivateAddress(QStringView address);

} // namespace orvik::xtream
