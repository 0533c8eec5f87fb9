// Catalog pages, counts, group counts and series folders.
#include "data/repositories/playlist_repository.h"

#include "data/database/app_database.h"
#include "data/database/event_loop.h"
#include "data/repositories/catalog_filter.h"
#include "data/repositories/catalog_rows.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace orvik {

namespace {

constexpr int kMaxPageRows = 5000;
constexpr int kFolderPageSize = 120;


// The group names among the rows of a kind (and source) that the search pattern
// matches, one per name ignoring ASCII case. Names equal under NOCASE differ in
// ASCII case only, so they lower to the same text and all match or all fail, and
// one seek per name on the group index finds them without visiting every row.
QStringList groupsMatching(SqlConnection& c, const QString& kind, const std::optional<QString>& sourceId,
                           const QString& pattern)
{
    const QString scope = CatalogFilter::given(sourceId) ? QStringLiteral("kind = ?1 AND source_id = ?2")
                                                         : QStringLiteral("kind = ?1 AND ?2 IS NULL");
    const QString next = QStringLiteral("SELECT group_name FROM channels WHERE ") + scope;
    const QString order = QStringLiteral(" ORDER BY group_name COLLATE NOCASE LIMIT 1");
    const QList<ValueMap> rows = c.query(
        QStringLiteral("WITH RECURSIVE names(name) AS (SELECT (") + next + order + QStringLiteral(") UNION ALL SELECT (") +
            next + QStringLiteral(" AND group_name > names.name COLLATE NOCASE") + order +
            QStringLiteral(") FROM names WHERE names.name IS NOT NULL) "
                           "SELECT name FROM names WHERE name IS NOT NULL AND unicode_like(?3, name)"),
        {kind, CatalogFilter::given(sourceId) ? Value(*sourceId) : Value(), pattern});
    QStringList names;
    for (const ValueMap& row : rows)
        names.append(row.value(u"name").toString());
    return names;
}

// Built on the database thread: a search looks up the matching group names first.
CatalogFilter itemFilter(SqlConnection& c, const std::optional<ContentKind>& kind, bool favoritesOnly,
                         const QString& search, const std::optional<QString>& group,
                         const std::optional<QString>& sourceId)
{
    CatalogFilter filter;
    if (kind)
        filter.add(QStringLiteral("kind = ?"), {contentKindLabel(*kind)});
    if (favoritesOnly)
        filter.add(QStringLiteral("is_favorite = 1"));
    if (const QString pattern = CatalogFilter::searchPattern(search); !pattern.isEmpty()) {
        // The pattern is lowered in full Unicode, so the columns are matched lowered
        // the same way (unicode_like, registered on the connection); LIKE alone folds
        // ASCII letters only and 'Éxitos' would miss 'ÉXITOS'. With a kind, the group half
        // of the test becomes the list of matching groups (or nothing), and a name
        // that the index holds is tested without reading its row.
        if (!kind) {
            filter.add(QStringLiteral("(unicode_like(?, name) OR unicode_like(?, group_name))"),
                       {pattern, pattern});
        } else if (const QStringList groups = groupsMatching(c, contentKindLabel(*kind), sourceId, pattern);
                   groups.isEmpty()) {
            filter.add(QStringLiteral("unicode_like(?, name)"), {pattern});
        } else {
            ValueList values{pattern};
            QStringList placeholders;
            for (const QString& name : groups) {
                values.append(name);
                placeholders.append(QStringLiteral("?"));
            }
            filter.add(QStringLiteral("(unicode_like(?, name) OR group_name COLLATE NOCASE IN (%1))")
                           .arg(placeholders.join(u',')),
                       values);
        }
    }
    if (CatalogFilter::given(group))
        filter.add(QStringLiteral("group_name = ?"), {*group});
    if (CatalogFilter::given(sourceId))
        filter.add(QStringLiteral("source_id = ?"), {*sourceId});
    return filter;
}

// NULL years sort last under "year DESC" in SQLite, so this is the same order as
// putting the rows without a year last explicitly, and it walks the year indexes.
QString orderBy(CatalogSortMode mode)
{
    switch (mode) {
    case CatalogSortMode::alphabeticalDescending: return QStringLiteral("name COLLATE NOCASE DESC, id ASC");
    case CatalogSortMode::playlistOrder: return QStringLiteral("id ASC");
    case CatalogSortMode::newestFirst: return QStringLiteral("year DESC, name COLLATE NOCASE ASC, id ASC");
    case CatalogSortMode::recentMoviesThenAlphabetical:
    case CatalogSortMode::alphabeticalAscending: break;
    }
    return QStringLiteral("name COLLATE NOCASE ASC, id ASC");
}

QList<ValueMap> readPage(SqlConnection& c, const CatalogFilter& filter, const QString& order, int limit, int offset)
{
    ValueList values = filter.values();
    values << Value(qint64(limit)) << Value(qint64(offset));
    return c.query(catalogRows::selectItems() + filter.where() + QStringLiteral(" ORDER BY ") + order +
                       QStringLiteral(" LIMIT ? OFFSET ?"),
                   values);
}

// Rows from the last two years first (newest year first, then by name), then every
// other row by name. Read as two ranges over the year and name indexes instead of
// sorting the whole section by a computed key on every page.
QList<ValueMap> readRecentFirstPage(SqlConnection& c, const CatalogFilter& filter, int currentYear, int limit,
                                    int offset)
{
    const ValueList years{Value(qint64(currentYear - 1)), Value(qint64(currentYear))};
    CatalogFilter recent = filter;
    recent.add(QStringLiteral("year BETWEEN ? AND ?"), years);
    QList<ValueMap> rows = readPage(c, recent, orderBy(CatalogSortMode::newestFirst), limit, offset);
    if (rows.size() == limit)
        return rows;
    qint64 recentCount = offset + rows.size();
    if (rows.isEmpty())
        recentCount = c.scalar(QStringLiteral("SELECT COUNT(*) FROM channels") + recent.where(), recent.values())
                          .value_or(Value(0))
                          .toInt();
    CatalogFilter rest = filter;
    rest.add(QStringLiteral("(year IS NULL OR year NOT BETWEEN ? AND ?)"), years);
    rows += readPage(c, rest, orderBy(CatalogSortMode::alphabeticalAscending), limit - int(rows.size()),
                     int(std::max<qint64>(0, offset - recentCount)));
    return rows;
}

QList<ValueMap> readItems(SqlConnection& c, const CatalogFilter& filter, CatalogSortMode mode, int currentYear,
                          int limit, int offset)
{
    if (mode == CatalogSortMode::recentMoviesThenAlphabetical)
        return readRecentFirstPage(c, filter, currentYear, limit, offset);
    return readPage(c, filter, orderBy(mode), limit, offset);
}

CatalogFilter seriesFilter(bool favoritesOnly, const QString& search, const std::optional<QString>& group,
                           const std::optional<QString>& sourceId)
{
    CatalogFilter filter;
    filter.add(QStringLiteral("kind = ?"), {QStringLiteral("series")});
    if (favoritesOnly) {
        QString exists = QStringLiteral(
            "EXISTS (SELECT 1 FROM channels AS favorite WHERE favorite.kind = ? AND favorite.is_favorite = 1 "
            "AND favorite.series_key = channels.series_key COLLATE NOCASE");
        ValueList values{QStringLiteral("series")};
        if (CatalogFilter::given(sourceId)) {
            exists += QStringLiteral(" AND favorite.source_id = ?");
            values.append(*sourceId);
        }
        filter.add(exists + QLatin1Char(')'), values);
    }
    if (const QString pattern = CatalogFilter::searchPattern(search); !pattern.isEmpty())
        filter.add(QStringLiteral("(unicode_like(?, series_key) OR unicode_like(?, name) OR "
                                  "unicode_like(?, group_name))"),
                   {pattern, pattern, pattern});
    if (CatalogFilter::given(group))
        filter.add(QStringLiteral("group_name = ?"), {*group});
    if (CatalogFilter::given(sourceId))
        filter.add(QStringLiteral("source_id = ?"), {*sourceId});
    return filter;
}

const QString kFolderColumns = QStringLiteral(
    "SELECT series_key AS series_title, MIN(group_name) AS group_name, MAX(NULLIF(logo_url, '')) AS logo_url, "
    "MAX(NULLIF(backdrop_url, '')) AS backdrop_url, MAX(NULLIF(description, '')) AS description, "
    "MAX(NULLIF(genre, '')) AS genre, MAX(NULLIF(rating, '')) AS rating, MAX(year) AS year, "
    "COUNT(*) AS episode_count, CASE WHEN COUNT(DISTINCT season) = 0 THEN 1 ELSE COUNT(DISTINCT season) END "
    "AS season_count, MAX(is_favorite) AS is_favorite, MIN(id) AS first_id FROM channels");

// The folding of SQLite's NOCASE: ASCII letters only. Folders grouped by NOCASE must
// be matched back with it; full Unicode folding would merge 'ÉPICO' and 'épico',
// which SQLite keeps apart.
QString asciiLower(const QString& text)
{
    QString folded = text;
    for (QChar& ch : folded) {
        if (ch >= u'A' && ch <= u'Z')
            ch = QChar(ch.unicode() + 32);
    }
    return folded;
}

QList<SeriesCollection> foldersFrom(const QList<ValueMap>& rows)
{
    QList<SeriesCollection> folders;
    folders.reserve(rows.size());
    for (const ValueMap& row : rows)
        folders.append(SeriesCollection::fromMap(row));
    return folders;
}


const QString kFolderGrouping = QStringLiteral(" GROUP BY series_key COLLATE NOCASE");

// The folders of the given keys (one per key ignoring ASCII case), in the order of
// the keys; a key without a folder is skipped.
QList<SeriesCollection> foldersForKeys(SqlConnection& c, const CatalogFilter& filter, const ValueList& keys)
{
    if (keys.isEmpty())
        return {};
    CatalogFilter withKeys = filter;
    QStringList placeholders;
    for (qsizetype i = 0; i < keys.size(); ++i)
        placeholders.append(QStringLiteral("?"));
    withKeys.add(QStringLiteral("series_key COLLATE NOCASE IN (%1)").arg(placeholders.join(u',')), keys);
    QHash<QString, SeriesCollection> byKey;
    for (const SeriesCollection& folder :
         foldersFrom(c.query(kFolderColumns + withKeys.where() + kFolderGrouping, withKeys.values())))
        byKey.insert(asciiLower(folder.title), folder);
    QList<SeriesCollection> folders;
    for (const Value& key : keys) {
        const auto found = byKey.constFind(asciiLower(key.toString()));
        if (found != byKey.constEnd())
            folders.append(*found);
    }
    return folders;
}

// The keys of one page of folders ordered by their first episode. Walking the
// episodes by id, a key is met first at its folder's lowest id, so the walk stops
// after the page's last new key instead of grouping every episode of the catalog.
ValueList keysInPlaylistOrder(SqlConnection& c, const CatalogFilter& filter, qint64 offset)
{
    const SqlStatementPtr statement =
        c.prepare(QStringLiteral("SELECT series_key FROM channels") + filter.where() + QStringLiteral(" ORDER BY id"));
    struct Reset {
        SqlStatement& statement;
        ~Reset() { statement.reset(); }
    } reset{*statement};
    statement->bindAll(filter.values());
    QSet<QString> seen;
    ValueList keys;
    while (keys.size() < kFolderPageSize && statement->step()) {
        const Value key = statement->column(0);
        if (seen.contains(asciiLower(key.toString())))
            continue;
        seen.insert(asciiLower(key.toString()));
        if (seen.size() > offset)
            keys.append(key);
    }
    return keys;
}

} // namespace

QCoro::Task<QList<ChannelItem>> PlaylistRepository::channels(int currentYear, CatalogItemQuery query)
{
    const CatalogSortMode mode = query.mode;
    auto filterIn = [query](SqlConnection& c) {
        return itemFilter(c, query.kind, query.favoritesOnly, query.search, query.group, query.sourceId);
    };
    // Rows become items inside the job: for a section of 100000 channels, building
    // them from the row maps and freeing the maps took a third of a second of the UI
    // thread.
    QList<ChannelItem> items;
    if (query.limit) {
        const int limit = std::clamp(*query.limit, 1, kMaxPageRows);
        const int offset = std::max(0, query.offset);
        auto job = m_database.run([filterIn, mode, currentYear, limit, offset](SqlConnection& c) {
            return catalogRows::itemsFrom(readItems(c, filterIn(c), mode, currentYear, limit, offset));
        });
        items = co_await job;
    } else {
        for (;;) {
            const int offset = int(items.size());
            auto job = m_database.run([filterIn, mode, currentYear, offset](SqlConnection& c) {
                return catalogRows::itemsFrom(readItems(c, filterIn(c), mode, currentYear, kMaxPageRows, offset));
            });
            QList<ChannelItem> page = co_await job;
            const qsizetype read = page.size();
            items.append(std::move(page));
            if (read < kMaxPageRows)
                break;
            auto pause = yieldToEventLoop();
            co_await pause;
        }
    }
    // The SQL order that cuts the pages is also the order within them (every ORDER BY
    // ends in the row id), so the pages read one after the other form one list.
    co_return items;
}

QCoro::Task<qint64> PlaylistRepository::channelCount(CatalogCountQuery query)
{
    auto job = m_database.run([query](SqlConnection& c) {
        CatalogFilter filter =
            itemFilter(c, query.kind, query.favoritesOnly, query.search, query.group, query.sourceId);
        if (query.yearFrom)
            filter.add(QStringLiteral("year >= ?"), {*query.yearFrom});
        if (query.yearTo)
            filter.add(QStringLiteral("year <= ?"), {*query.yearTo});
        return c.scalar(QStringLiteral("SELECT COUNT(*) AS total FROM channels") + filter.where(), filter.values())
            .value_or(Value(0))
            .toInt();
    });
    co_return co_await job;
}

QCoro::Task<GroupCounts> PlaylistRepository::groupCounts(ContentKind kind, std::optional<QString> sourceId)
{
    CatalogFilter filter;
    filter.add(QStringLiteral("kind = ?"), {contentKindLabel(kind)});
    if (sourceId)
        filter.add(QStringLiteral("source_id = ?"), {*sourceId});
    // A series counts once per distinct key, compared exactly.
    const QString count = kind == ContentKind::series
                              ? QStringLiteral("COUNT(DISTINCT COALESCE(NULLIF(series_key, ''), LOWER(name)))")
                              : QStringLiteral("COUNT(*)");
    const QString sql = QStringLiteral("SELECT group_name, %1 AS total FROM channels").arg(count) + filter.where() +
                        QStringLiteral(" GROUP BY group_name ORDER BY group_name COLLATE NOCASE");
    auto job = m_database.run([sql, filter](SqlConnection& c) { return c.query(sql, filter.values()); });
    const QList<ValueMap> rows = co_await job;
    GroupCounts counts;
    for (const ValueMap& row : rows) {
        const QString group = row.value(u"group_name").toString();
        if (!group.isEmpty())
            counts.append({group, row.value(u"total").toInt()});
    }
    co_return counts;
}

QCoro::Task<qint64> PlaylistRepository::seriesCollectionCount(bool favoritesOnly, std::optional<QString> group,
                                                              QString search, std::optional<QString> sourceId)
{
    const CatalogFilter filter = seriesFilter(favoritesOnly, search, group, sourceId);
    auto job = m_database.run([filter](SqlConnection& c) {
        return c.scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM channels") + filter.where() +
                            QStringLiteral(" GROUP BY series_key COLLATE NOCASE)"),
                        filter.values())
            .value_or(Value(0))
            .toInt();
    });
    co_return co_await job;
}

QCoro::Task<QList<SeriesCollection>> PlaylistRepository::seriesCollections(SeriesFolderQuery query)
{
    const CatalogFilter filter = seriesFilter(query.favoritesOnly, query.search, query.group, query.sourceId);
    const qint64 offset = std::max(0, query.offset);
    const CatalogSortMode mode = query.mode;
    auto job = m_database.run([filter, offset, mode](SqlConnection& c) -> QList<SeriesCollection> {
        if (mode == CatalogSortMode::playlistOrder)
            return foldersForKeys(c, filter, keysInPlaylistOrder(c, filter, offset));
        if (mode == CatalogSortMode::newestFirst) {
            const QString order = QStringLiteral("CASE WHEN year IS NULL THEN 1 ELSE 0 END ASC, year DESC, "
                                                 "series_title COLLATE NOCASE ASC");
            ValueList values = filter.values();
            values << Value(qint64(kFolderPageSize)) << Value(offset);
            return foldersFrom(c.query(kFolderColumns + filter.where() + kFolderGrouping + QStringLiteral(" ORDER BY ") +
                                           order + QStringLiteral(" LIMIT ? OFFSET ?"),
                                       values));
        }
        ValueList keyValues = filter.values();
        keyValues << Value(qint64(kFolderPageSize)) << Value(offset);
        const QString direction =
            mode == CatalogSortMode::alphabeticalDescending ? QStringLiteral("DESC") : QStringLiteral("ASC");
        const QList<ValueMap> keyRows =
            c.query(QStringLiteral("SELECT DISTINCT series_key COLLATE NOCASE AS series_title FROM channels") +
                        filter.where() + QStringLiteral(" ORDER BY series_title COLLATE NOCASE ") + direction +
                        QStringLiteral(" LIMIT ? OFFSET ?"),
                    keyValues);
        ValueList keys;
        for (const ValueMap& row : keyRows)
            keys.append(row.value(u"series_title"));
        return foldersForKeys(c, filter, keys);
    });
    co_return co_await job;
}

QCoro::Task<QList<ChannelItem>> PlaylistRepository::seriesEpisodes(QString seriesKey, std::optional<QString> sourceId)
{
    CatalogFilter filter;
    filter.add(QStringLiteral("kind = 'series'"));
    filter.add(QStringLiteral("series_key = ? COLLATE NOCASE"), {seriesKey});
    if (CatalogFilter::given(sourceId))
        filter.add(QStringLiteral("source_id = ?"), {*sourceId});
    auto job = m_database.run([filter](SqlConnection& c) {
        return c.query(catalogRows::selectItems() + filter.where() +
                           QStringLiteral(" ORDER BY CASE WHEN season IS NULL THEN 1 ELSE 0 END ASC, season ASC, "
                                          "CASE WHEN episode IS NULL THEN 1 ELSE 0 END ASC, episode ASC, "
                                          "name COLLATE NOCASE ASC, id ASC"),
                       filter.values());
    });
    const QList<ValueMap> rows = co_await job;
    co_return catalogRows::itemsFrom(rows);
}

} // namespace orvik
