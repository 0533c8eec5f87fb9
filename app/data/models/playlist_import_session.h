#pragma once

#include <QSet>
#include <QString>

namespace orvik {

// The handle of one staged import, held by the application state between begin,
// the appended batches and the commit or discard.
struct PlaylistImportSession {
    // The id the staged rows are written under: the source's own id for a new
    // source, else "__import__:<id>:<microseconds>".
    QString sourceId;
    // The id of the source the import fills or replaces (sourceId for a new source).
    QString targetId;
    bool isNew = false;
    // Favourites of the source being replaced, carried over to the new rows.
    QSet<QString> favoriteStableKeys;
    QSet<QString> favoriteSeriesKeys; // lower-cased

    bool isFavorite(const QString& stableKey, const QString& seriesKey) const;
};

} // namespace orvik
