#include "data/repositories/catalog_rows.h"

#include "core/base/text.h"
#include "data/database/sql_connection.h"

namespace orvik::catalogRows {

const QString& selectItems()
{
    static const QString sql = QStringLiteral(
        "SELECT id, source_id, stable_key, name, group_name, stream_url, kind, logo_url, tvg_id, description, genre, "
        "year, rating, backdrop_url, duration, season, episode, series_title, series_key, is_favorite FROM channels");
    return sql;
}

namespace {

const QString kInsertItem = QStringLiteral(
    "INSERT OR REPLACE INTO channels (source_id, stable_key, name, group_name, stream_url, kind, logo_url, tvg_id, "
    "description, genre, year, rating, backdrop_url, duration, season, episode, series_title, series_key, "
    "is_favorite) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)");

} // namespace

ValueList importRow(const ChannelItem& item, const PlaylistImportSession& favorites,
                    const std::optional<QString>& sourceIdOverride)
{
    const std::optional<QString> seriesTitle = item.resolvedSeriesTitle();
    const QString seriesKey = item.kind == ContentKind::series ? seriesTitle.value_or(item.name) : QString();
    const bool favorite = favorites.isFavorite(item.stableKey, seriesKey);
    return ValueList{
        Value(sourceIdOverride.value_or(item.sourceId)),
        Value(item.stableKey),
        Value(item.name),
        Value(item.groupName),
        Value(item.streamUrl),
        Value(contentKindLabel(item.kind)),
        Value(item.logoUrl),
        Value(item.tvgId),
        Value(item.description),
        Value(item.genre),
        Value(item.year),
        Value(item.rating),
        Value(item.backdropUrl),
        Value(item.duration),
        Value(item.season),
        Value(item.episode),
        Value(seriesTitle),
        Value(seriesKey),
        Value(qint64(favorite ? 1 : 0)),
    };
}

void insertRows(SqlConnection& connection, const QList<ValueList>& rows)
{
    connection.executeEach(kInsertItem, rows);
}

QList<ChannelItem> itemsFrom(const QList<ValueMap>& rows)
{
    QList<ChannelItem> items;
    items.reserve(rows.size());
    for (const ValueMap& row : rows)
        items.append(ChannelItem::fromMap(row));
    return items;
}

PlaylistImportSession favoritesOf(SqlConnection& connection, const QString& sourceId)
{
    PlaylistImportSession favorites;
    const auto rows = connection.query(
        QStringLiteral("SELECT stable_key, kind, series_key FROM channels WHERE source_id = ?1 AND is_favorite = 1"),
        {sourceId});
    for (const ValueMap& row : rows) {
        favorites.favoriteStableKeys.insert(row.value(u"stable_key").toString());
        const QString seriesKey = row.value(u"series_key").toString();
        if (row.value(u"kind").toString() == u"series" && !seriesKey.isEmpty())
            favorites.favoriteSeriesKeys.insert(text::lower(seriesKey));
    }
    return favorites;
}

} // namespace orvik::catalogRows
