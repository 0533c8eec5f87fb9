/*
 * Moves catalog items between ChannelItem and the channels table. An import first collects the
 * source's favourites from the stored rows, then writes its items in batches, marking each row
 * from that collection, so the favourites must be read while the old rows are still there. Reading
 * goes the other way, matching columns to item fields by name. The column list, the numbered marks
 * and the bind calls form one contract and must change together.
 */
#include "data/repositories/catalog_rows.h"

#include "core/base/text.h"
#include "data/catalog_ordering.h"
#include "data/database/database_error.h"
#include "data/database/sql_connection.h"

#include <sqlite3.h>

#include <algorithm>

namespace orvik::catalogRows {

// Columns are found by name when rows are read, so their order here is free, unlike that of the
// import columns.
const QString& selectItems()
{
    static const QString sql = QStringLiteral(
        "SELECT id, source_id, stable_key, name, group_name, stream_url, kind, logo_url, tvg_id, description, genre, "
        "year, rating, backdrop_url, duration, season, episode, series_title, series_key, is_favorite, name_sort_key "
        "FROM channels");
    return sql;
}

// The order is fixed by the bind numbers in bindImportRow: the first name takes ?1 and the last,
// series_sort_key, takes ?21.
const QString& importColumns()
{
    static const QString columns = QStringLiteral(
        "source_id, stable_key, name, group_name, stream_url, kind, logo_url, tvg_id, description, genre, year, "
        "rating, backdrop_url, duration, season, episode, series_title, series_key, is_favorite, name_sort_key, "
        "series_sort_key");
    return columns;
}

void bindImportRow(SqlStatement& s, const ChannelItem& item, const PlaylistImportSession& favorites,
                   const QString& sourceId)
{
    const std::optional<QString> seriesTitle = item.resolvedSeriesTitle();
    // A series episode without a resolved title is grouped under its own name; other kinds get an
    // empty key.
    const QString seriesKey = item.kind == ContentKind::series ? seriesTitle.value_or(item.name) : QString();
    s.bindText(1, sourceId);
    s.bindText(2, item.stableKey);
    s.bindText(3, item.name);
    s.bindText(4, item.groupName);
    s.bindText(5, item.streamUrl);
    s.bindText(6, contentKindLabel(item.kind));
    s.bindText(7, item.logoUrl);
    s.bindText(8, item.tvgId);
    s.bindText(9, item.description);
    s.bindText(10, item.genre);
    s.bindInt(11, item.year);
    s.bindText(12, item.rating);
    s.bindText(13, item.backdropUrl);
    s.bindInt(14, item.duration);
    s.bindInt(15, item.season);
    s.bindInt(16, item.episode);
    s.bindText(17, seriesTitle);
    s.bindText(18, seriesKey);
    s.bindInt(19, favorites.isFavorite(item.stableKey, seriesKey) ? 1 : 0);
    // Sort keys are computed once at import, so rows already stored keep their old keys if the
    // ordering rule changes.
    s.bindText(20, CatalogOrdering::sortKey(item.name));
    s.bindText(21, CatalogOrdering::sortKey(seriesKey));
}

namespace {

const QString kItemColumns = QStringLiteral(" INTO channels (") + importColumns() +
                             QStringLiteral(") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
                                            "?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)");
// A plain insert is tried first: an insert that may replace rows needs a statement
// journal, which copies every page it touches (about seventeen per row, one per
// index) before changing it. Only a row whose stable key is already there takes the
// replacing insert, which then gives the same result the replacing insert alone
// would: the failed plain insert changed nothing.
const QString kInsertItem = QStringLiteral("INSERT") + kItemColumns;
const QString kReplaceItem = QStringLiteral("INSERT OR REPLACE") + kItemColumns;

// Runs the bound statement to its end; false when a row with the same key exists.
bool stepUnlessDuplicate(SqlStatement& s)
{
    try {
        s.step();
    } catch (const DatabaseError& error) {
        // The statement is reset on failure too, so that the next row can bind and run it again.
        s.reset();
        // Only a uniqueness conflict is reported as a duplicate; other failures, such as a missing
        // required value, reach the caller.
        if (error.code() == SQLITE_CONSTRAINT_UNIQUE)
            return false;
        throw;
    }
    s.reset();
    return true;
}

} // namespace

void insertImportRows(SqlConnection& connection, const QList<ChannelItem>& items,
                      const PlaylistImportSession& favorites, const std::optional<QString>& sourceIdOverride,
                      qsizetype from, qsizetype count)
{
    // A negative count means up to the end of the list. With 10 items, from 8 and count 5, the end
    // is min(10, 13) = 10, so items 8 and 9 are written.
    const qsizetype end = count < 0 ? items.size() : std::min(items.size(), from + count);
    if (from >= end)
        return;
    const SqlStatementPtr insert = connection.prepare(kInsertItem);
    for (qsizetype i = from; i < end; ++i) {
        const ChannelItem& item = items[i];
        // The override, when given, replaces the source of each item in the batch.
        const QString& sourceId = sourceIdOverride ? *sourceIdOverride : item.sourceId;
        bindImportRow(*insert, item, favorites, sourceId);
        if (stepUnlessDuplicate(*insert))
            continue;
        // The replacing statement has its own bindings, so the row is bound again. When two items
        // of a batch share a key, the later one is what remains.
        const SqlStatementPtr replace = connection.prepare(kReplaceItem);
        bindImportRow(*replace, item, favorites, sourceId);
        stepUnlessDuplicate(*replace);
    }
}

QList<ChannelItem> queryItems(SqlConnection& connection, const QString& sql, const ValueList& values)
{
    QList<ChannelItem> items;
    // One value is reused for each lookup, so a returned pointer shows its column only until the
    // next lookup overwrites it.
    Value current;
    connection.eachRow(sql, values, [&](const SqlStatement& row) {
        items.append(ChannelItem::fromFields([&](QStringView key) -> const Value* {
            const int index = row.columnIndex(key);
            // A column the query did not select is reported as absent, so statements with fewer
            // columns can be read too.
            if (index < 0)
                return nullptr;
            current = row.column(index);
            return &current;
        }));
    });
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
        // A favourite episode marks its whole series, with the key in lower case: "Dark" is kept
        // as "dark". An empty key is skipped, since it names no series.
        if (row.value(u"kind").toString() == u"series" && !seriesKey.isEmpty())
            favorites.favoriteSeriesKeys.insert(text::lower(seriesKey));
    }
    return favorites;
}

} // namespace orvik::catalogRows
