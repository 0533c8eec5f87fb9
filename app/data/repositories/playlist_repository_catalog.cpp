// Catalog pages, counts, group counts and series folders.
#include "data/repositories/playlist_repository.h"

#include "data/catalog_ordering.h"
#include "data/catalog_search.h"
#include "data/database/app_database.h"
#include "data/database/event_loop.h"
#include "data/repositories/catalog_arms.h"
#include "data/repositories/catalog_filter.h"
#include "data/repositories/catalog_rows.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>

namespace orvik {

namespace {

constexpr int kMaxPageRows = 5000;
constexpr int kFolderPageSize = PlaylistRepository::seriesFolderPageSize;


// The group half of a search in one part (CatalogArm): the names of its groups whose sort key
// the pattern matches, as one JSON array for json_each, so the test is a sub-query
// with one bound value however many groups match (a playlist may hold a group per
// item, far past SQLite's limit on bound values). The names are walked one seek per
// distinct name on a group index, so each group is tested once instead of once per
// row: those of the kind ignoring ASCII case, which do not change a sort key;
// without a kind, every distinct name of the part. Empty when none matches.
QString groupsMatching(SqlConnection& c, const std::optional<QString>& kind, const CatalogArm& arm,
                       const QString& pattern)
{
    QString scope = QStringLiteral(" WHERE ") + arm.condition();
    ValueList values = arm.values();
    QString order = QStringLiteral(" ORDER BY group_name LIMIT 1");
    QString after = QStringLiteral(" group_name > names.name");
    if (kind) {
        scope = QStringLiteral(" WHERE kind = ? AND ") + arm.condition();
        values = ValueList{*kind} + arm.values();
        order = QStringLiteral(" ORDER BY group_name COLLATE NOCASE LIMIT 1");
        after = QStringLiteral(" group_name > names.name COLLATE NOCASE");
    }
    const QString next = QStringLiteral("SELECT group_name FROM channels") + scope;
    const QString further = next + QStringLiteral(" AND") + after;
    ValueList bound = values;
    bound += values;
    bound.append(pattern);
    const QList<ValueMap> rows =
        c.query(QStringLiteral("WITH RECURSIVE names(name) AS (SELECT (") + next + order +
                    QStringLiteral(") UNION ALL SELECT (") + further + order +
                    QStringLiteral(") FROM names WHERE names.name IS NOT NULL) "
                                   "SELECT name FROM names WHERE name IS NOT NULL AND catalog_sort_key(name) LIKE ?"),
                bound);
    if (rows.isEmpty())
        return QString();
    QJsonArray names;
    for (const ValueMap& row : rows)
        names.append(row.value(u"name").toString());
    return QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact));
}

// "(<key> LIKE ? OR ...)" over the given key columns, with the groups the pattern
// matches (by name ignoring ASCII case when a kind is given). A name is tested on
// its stored key, which the sort indexes hold, so it is tested without reading the
// row; the group test reads the row only when some group matches at all. A search
// without words (CatalogSearch) looks for its text in the texts themselves.
void addSearch(SqlConnection& c, CatalogFilter& filter, const CatalogSearch& search, const QStringList& keyColumns,
               const QStringList& textColumns, const std::optional<QString>& kind, const CatalogArm& arm)
{
    QStringList tests;
    ValueList values;
    if (search.key().isEmpty()) {
        for (const QString& column : textColumns) {
            tests.append(QStringLiteral("instr(catalog_lower(%1), ?) > 0").arg(column));
            values.append(search.text());
        }
        filter.add(QLatin1Char('(') + tests.join(QStringLiteral(" OR ")) + QLatin1Char(')'), values);
        return;
    }
    const QString pattern = search.keyPattern();
    for (const QString& column : keyColumns) {
        tests.append(column + QStringLiteral(" LIKE ?"));
        values.append(pattern);
    }
    if (const QString groups = groupsMatching(c, kind, arm, pattern); !groups.isEmpty()) {
        tests.append(kind ? QStringLiteral("group_name COLLATE NOCASE IN (SELECT value FROM json_each(?))")
                          : QStringLiteral("group_name IN (SELECT value FROM json_each(?))"));
        values.append(groups);
    }
    filter.add(QLatin1Char('(') + tests.join(QStringLiteral(" OR ")) + QLatin1Char(')'), values);
}

// Each part's filter, built once per job on the database thread (a search looks up
// the part's matching group names first), and the statements of the parts.
class ArmedFilter {
public:
    ArmedFilter(const CatalogArms& arms, const std::function<CatalogFilter(const CatalogArm& arm)>& build)
    {
        for (const CatalogArm& arm : arms.arms())
            m_filters.append(build(arm));
    }

    bool isEmpty() const { return m_filters.isEmpty(); }
    bool isSingle() const { return m_filters.size() == 1; }

    // The same parts, each with one more condition.
    ArmedFilter with(const QString& condition, const ValueList& values) const
    {
        ArmedFilter more = *this;
        for (CatalogFilter& filter : more.m_filters)
            filter.add(condition, values);
        return more;
    }

    // "<select><WHERE of the part><rest>" per part, joined by `join`; one part's as it is.
    BoundSql joined(const QString& select, QStringView join, const QString& rest = QString()) const
    {
        BoundSql statement;
        for (const CatalogFilter& filter : m_filters) {
            if (!statement.sql.isEmpty())
                statement.sql += QLatin1Char(' ') + join.toString() + QLatin1Char(' ');
            statement.sql += select + filter.where() + rest;
            statement.values += filter.values();
        }
        return statement;
    }
    qint64 total(SqlConnection& c, const QString& select, const QString& rest = QString()) const
    {
        qint64 sum = 0;
        for (const CatalogFilter& filter : m_filters)
            sum += c.scalar(select + filter.where() + rest, filter.values()).value_or(Value(0)).toInt();
        return sum;
    }

private:
    QList<CatalogFilter> m_filters;
};

std::optional<QString> selection(const std::optional<QString>& sourceId)
{
    return CatalogFilter::given(sourceId) ? sourceId : std::nullopt;
}

// One part's filter.
CatalogFilter itemFilter(SqlConnection& c, const std::optional<ContentKind>& kind, bool favoritesOnly,
                         const QString& search, const std::optional<QString>& group, const CatalogArm& arm)
{
    CatalogFilter filter;
    std::optional<QString> kindLabel;
    if (kind) {
        kindLabel = contentKindLabel(*kind);
        filter.add(QStringLiteral("kind = ?"), {*kindLabel});
    }
    if (favoritesOnly)
        filter.add(QStringLiteral("is_favorite = 1"));
    if (const CatalogSearch searched(search); !searched.isEmpty())
        addSearch(c, filter, searched, {QStringLiteral("name_sort_key")},
                  {QStringLiteral("name"), QStringLiteral("group_name")}, kindLabel, arm);
    if (CatalogFilter::given(group))
        filter.add(QStringLiteral("group_name = ?"), {*group});
    filter.add(arm.condition(), arm.values());
    return filter;
}

// Names go by their stored sort key (see CatalogOrdering::sortKey), ties by row id
// in playlist order in both directions, so one order both cuts the pages and orders
// each of them. NULL years sort last under "year DESC" in SQLite, so that is the same
// order as putting the rows without a year last explicitly, and it walks the year
// indexes.
QString orderBy(CatalogSortMode mode)
{
    switch (mode) {
    case CatalogSortMode::alphabeticalDescending: return QStringLiteral("name_sort_key DESC, id ASC");
    case CatalogSortMode::playlistOrder: return QStringLiteral("id ASC");
    case CatalogSortMode::newestFirst: return QStringLiteral("year DESC, name_sort_key ASC, id ASC");
    case CatalogSortMode::recentMoviesThenAlphabetical:
    case CatalogSortMode::alphabeticalAscending: break;
    }
    return QStringLiteral("name_sort_key ASC, id ASC");
}

// Over several sources, one arm each, which SQLite merges in the order's index order
// (the order's terms are result columns).
QList<ChannelItem> readPage(SqlConnection& c, const ArmedFilter& filter, const QString& order, int limit, int offset)
{
    BoundSql page = filter.joined(catalogRows::selectItems(), u"UNION ALL");
    page.values << Value(qint64(limit)) << Value(qint64(offset));
    return catalogRows::queryItems(c, page.sql + QStringLiteral(" ORDER BY ") + order + QStringLiteral(" LIMIT ? OFFSET ?"),
                                   page.values);
}

// How a page of one group is read. The group index gives its rows, which are then
// sorted: a row read for each row of the group. The year and name indexes give the
// section in the page's order, the group's rows among the others: a large group comes
// up every few entries, so its page is found sooner walking them, while a small one
// would have the walk pass most of the section. A "+" before a column keeps SQLite
// from seeking by it, so the order's index is walked; it changes no answer.
struct GroupPlan {
    std::optional<QString> group;
    bool walksNames = false;    // by name: the name index, its entries holding the group
    bool recentByGroup = false; // the last two years: the group's rows, not the year index
};

// From this many rows a group's page walks the name index: 120 rows of a group of
// 2,000 in a section of a million are about 60,000 index entries, less than 2,000
// row reads. Below the other size its rows are fewer than those of two years of
// a large section, each of which the year index would have read for its group.
constexpr qint64 kGroupWalksNamesFrom = 2000;
constexpr qint64 kGroupReadsRecentBelow = 10000;

GroupPlan groupPlan(SqlConnection& c, const CatalogArms& arms, const std::optional<QString>& group)
{
    GroupPlan plan;
    if (!CatalogFilter::given(group))
        return plan;
    plan.group = group;
    qint64 rows = 0;
    for (const CatalogArm& arm : arms.arms()) {
        // Counted on the group index alone, at most as far as the larger size.
        rows += c.scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM channels WHERE group_name = ? AND ") +
                             arm.condition() + QStringLiteral(" LIMIT ?)"),
                         ValueList{*group} + arm.values() + ValueList{Value(kGroupReadsRecentBelow)})
                    .value_or(Value(0))
                    .toInt();
    }
    plan.walksNames = rows >= kGroupWalksNamesFrom;
    plan.recentByGroup = rows < kGroupReadsRecentBelow;
    return plan;
}

ArmedFilter inGroup(const ArmedFilter& filter, const GroupPlan& plan, bool walk)
{
    if (!plan.group)
        return filter;
    return filter.with(walk ? QStringLiteral("+group_name = ?") : QStringLiteral("group_name = ?"), {*plan.group});
}

// Rows from the last two years first (newest year first, then by name), then every
// other row by name. Read as two ranges over the year and name indexes instead of
// sorting the whole section by a computed key on every page.
QList<ChannelItem> readRecentFirstPage(SqlConnection& c, const ArmedFilter& filter, const GroupPlan& plan,
                                       int currentYear, int limit, int offset)
{
    const ValueList years{Value(qint64(currentYear - 1)), Value(qint64(currentYear))};
    const ArmedFilter recent =
        inGroup(filter, plan, false)
            .with(plan.group && plan.recentByGroup ? QStringLiteral("+year BETWEEN ? AND ?")
                                                   : QStringLiteral("year BETWEEN ? AND ?"),
                  years);
    QList<ChannelItem> rows = readPage(c, recent, orderBy(CatalogSortMode::newestFirst), limit, offset);
    if (rows.size() == limit)
        return rows;
    qint64 recentCount = offset + rows.size();
    if (rows.isEmpty())
        recentCount = recent.total(c, QStringLiteral("SELECT COUNT(*) FROM channels"));
    const ArmedFilter rest =
        inGroup(filter, plan, plan.walksNames).with(QStringLiteral("(year IS NULL OR year NOT BETWEEN ? AND ?)"), years);
    rows += readPage(c, rest, orderBy(CatalogSortMode::alphabeticalAscending), limit - int(rows.size()),
                     int(std::max<qint64>(0, offset - recentCount)));
    return rows;
}

// `filter` leaves the group out: `plan` adds it to each part as it is best read.
QList<ChannelItem> readItems(SqlConnection& c, const ArmedFilter& filter, const GroupPlan& plan, CatalogSortMode mode,
                             int currentYear, int limit, int offset)
{
    if (filter.isEmpty())
        return {};
    if (mode == CatalogSortMode::recentMoviesThenAlphabetical)
        return readRecentFirstPage(c, filter, plan, currentYear, limit, offset);
    const bool byName =
        mode == CatalogSortMode::alphabeticalAscending || mode == CatalogSortMode::alphabeticalDescending;
    return readPage(c, inGroup(filter, plan, byName && plan.walksNames), orderBy(mode), limit, offset);
}

// The filter of `query` over the sources it covers, made inside each job (the sources
// and a search's groups are read there). It leaves the group out: the plan adds it to
// each page as it is best read (GroupPlan).
struct PlannedFilter {
    ArmedFilter filter;
    GroupPlan plan;
};

auto itemFilterIn(const CatalogItemQuery& query, const QStringList& hidden)
{
    return [query, hidden](SqlConnection& c) {
        const CatalogArms arms = CatalogArms::covering(c, selection(query.sourceId), hidden);
        return PlannedFilter{ArmedFilter(arms,
                                         [&](const CatalogArm& arm) {
                                             return itemFilter(c, query.kind, query.favoritesOnly, query.search,
                                                               std::nullopt, arm);
                                         }),
                             groupPlan(c, arms, query.group)};
    };
}

// Where the read of a whole list stands. A list by name is two stretches, the rows
// without a stored key (they sort first going up and last going down; the open gives
// every row its key, so the stretch is mostly empty) and the rows with one: a page goes
// on in its stretch after the row `id` (whose key is `key`), so it seeks to its first
// row through the sort index instead of stepping over every row read before it. An
// order without such a position (newest first, recent movies first) goes on by offset.
struct ListPosition {
    int stretch = 0;
    std::optional<qint64> id;
    QString key;
    qint64 read = 0;
};

struct ListPage {
    QList<ChannelItem> items;
    ListPosition next;
};

ListPage readListPage(SqlConnection& c, const PlannedFilter& planned, CatalogSortMode mode, int currentYear,
                      int limit, ListPosition at)
{
    ListPage page;
    const bool byName =
        mode == CatalogSortMode::alphabeticalAscending || mode == CatalogSortMode::alphabeticalDescending;
    if (planned.filter.isEmpty()) {
        page.next = at;
        return page;
    }
    if (!byName && mode != CatalogSortMode::playlistOrder) {
        page.items = readItems(c, planned.filter, planned.plan, mode, currentYear, limit, int(at.read));
        at.read += page.items.size();
        page.next = at;
        return page;
    }
    const bool descending = mode == CatalogSortMode::alphabeticalDescending;
    // The playlist order is one stretch, by id.
    const int stretches = byName ? 2 : 1;
    for (;;) {
        const bool keyless = byName && (at.stretch == 0) != descending;
        ArmedFilter part = inGroup(planned.filter, planned.plan, byName && !keyless && planned.plan.walksNames);
        QString order = QStringLiteral("id ASC");
        if (keyless) {
            part = part.with(QStringLiteral("name_sort_key IS NULL"), {});
        } else if (byName) {
            order = orderBy(mode);
            part = !at.id ? part.with(QStringLiteral("name_sort_key IS NOT NULL"), {})
                          : part.with(descending ? QStringLiteral("name_sort_key <= ? AND (name_sort_key < ? OR id > ?)")
                                                 : QStringLiteral("name_sort_key >= ? AND (name_sort_key > ? OR id > ?)"),
                                      {at.key, at.key, *at.id});
        }
        if (at.id && (keyless || !byName))
            part = part.with(QStringLiteral("id > ?"), {*at.id});
        const int wanted = limit - int(page.items.size());
        QList<ChannelItem> rows = readPage(c, part, order, wanted, 0);
        const bool full = rows.size() == wanted;
        if (!rows.isEmpty()) {
            at.id = rows.last().id.value_or(0);
            if (byName && !keyless)
                at.key = c.scalar(QStringLiteral("SELECT name_sort_key FROM channels WHERE id = ?"), {*at.id})
                             .value_or(Value())
                             .toString();
        }
        at.read += rows.size();
        page.items += std::move(rows);
        if (full || at.stretch + 1 == stretches)
            break;
        at = {at.stretch + 1, std::nullopt, QString(), at.read};
    }
    page.next = at;
    return page;
}

// One part's filter of episodes. A folder of the whole library is a favourite when
// an episode of any source is flagged, so the flagged episodes are sought in the
// `selected` source only when there is one.
CatalogFilter seriesFilter(SqlConnection& c, bool favoritesOnly, const QString& search,
                           const std::optional<QString>& group, const std::optional<QString>& selected,
                           const CatalogArm& arm)
{
    CatalogFilter filter;
    filter.add(QStringLiteral("kind = ?"), {QStringLiteral("series")});
    if (favoritesOnly) {
        // The sort keys of the flagged episodes come first: a folder with a flagged
        // episode has its sort key, so the folders are sought by those few keys on
        // the series key index instead of testing every episode of the catalog.
        QString flagged = QStringLiteral("FROM channels AS favorite WHERE favorite.kind = ? AND favorite.is_favorite = 1");
        ValueList scope{QStringLiteral("series")};
        if (selected) {
            flagged += QStringLiteral(" AND favorite.source_id = ?");
            scope.append(*selected);
        }
        filter.add(QStringLiteral("series_sort_key IN (SELECT favorite.series_sort_key ") + flagged + QLatin1Char(')'),
                   scope);
        filter.add(QStringLiteral("EXISTS (SELECT 1 ") + flagged +
                       QStringLiteral(" AND favorite.series_sort_key = channels.series_sort_key "
                                      "AND favorite.series_key = channels.series_key COLLATE NOCASE)"),
                   scope);
    }
    if (const CatalogSearch searched(search); !searched.isEmpty())
        addSearch(c, filter, searched, {QStringLiteral("series_sort_key"), QStringLiteral("name_sort_key")},
                  {QStringLiteral("series_key"), QStringLiteral("name"), QStringLiteral("group_name")},
                  QStringLiteral("series"), arm);
    if (CatalogFilter::given(group))
        filter.add(QStringLiteral("group_name = ?"), {*group});
    filter.add(arm.condition(), arm.values());
    return filter;
}

ArmedFilter armedSeriesFilter(SqlConnection& c, bool favoritesOnly, const QString& search,
                              const std::optional<QString>& group, const std::optional<QString>& sourceId,
                              const QStringList& hidden)
{
    const std::optional<QString> selected = selection(sourceId);
    return ArmedFilter(CatalogArms::covering(c, selected, hidden), [&](const CatalogArm& arm) {
        return seriesFilter(c, favoritesOnly, search, group, selected, arm);
    });
}

const QString kFolderAggregates = QStringLiteral(
    "SELECT series_key AS series_title, MIN(group_name) AS group_name, MAX(NULLIF(logo_url, '')) AS logo_url, "
    "MAX(NULLIF(backdrop_url, '')) AS backdrop_url, MAX(NULLIF(description, '')) AS description, "
    "MAX(NULLIF(genre, '')) AS genre, MAX(NULLIF(rating, '')) AS rating, MAX(year) AS year, "
    "COUNT(*) AS episode_count, CASE WHEN COUNT(DISTINCT season) = 0 THEN 1 ELSE COUNT(DISTINCT season) END "
    "AS season_count, MAX(is_favorite) AS is_favorite, MIN(id) AS first_id, series_sort_key");
const QString kFolderColumns = kFolderAggregates + QStringLiteral(" FROM channels");
// The columns the folder aggregates read, for the arms of several sources.
const QString kFolderRows = QStringLiteral(
    "SELECT series_key, group_name, logo_url, backdrop_url, description, genre, rating, year, season, is_favorite, "
    "id, series_sort_key FROM channels");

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

// A folder is the episodes whose series keys are equal ignoring ASCII case; such
// keys have one sort key, so grouping by both gives the same folders and walks the
// series key indexes, which lead with the sort key.
const QString kFolderGrouping = QStringLiteral(" GROUP BY series_sort_key, series_key COLLATE NOCASE");

// The folders of the given keys (one per key ignoring ASCII case), in the order of
// the keys; a key without a folder is skipped. They are sought by their sort keys
// (at most one page of them), and a folder that only shares a sort key with one of
// them ('épico' beside 'ÉPICO') is dropped when they are matched back.
QList<SeriesCollection> foldersForKeys(SqlConnection& c, const ArmedFilter& filter, const ValueList& keys)
{
    if (keys.isEmpty())
        return {};
    QSet<QString> sortKeys;
    for (const Value& key : keys)
        sortKeys.insert(CatalogOrdering::sortKey(key.toString()));
    QStringList placeholders;
    ValueList sortKeyValues;
    for (const QString& sortKey : sortKeys) {
        placeholders.append(QStringLiteral("?"));
        sortKeyValues.append(sortKey);
    }
    const ArmedFilter withKeys =
        filter.with(QStringLiteral("series_sort_key IN (%1)").arg(placeholders.join(u',')), sortKeyValues);
    // Over several sources, the few episodes of the page's folders are read from each
    // and grouped together, as one source's are.
    BoundSql grouped = withKeys.isSingle() ? withKeys.joined(kFolderColumns, u"UNION ALL")
                                           : withKeys.joined(kFolderRows, u"UNION ALL");
    if (!withKeys.isSingle())
        grouped.sql = kFolderAggregates + QStringLiteral(" FROM (") + grouped.sql + QLatin1Char(')');
    QHash<QString, SeriesCollection> byKey;
    for (const SeriesCollection& folder : foldersFrom(c.query(grouped.sql + kFolderGrouping, grouped.values)))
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
// episodes by id (the sources' arms merged on it), a key is met first at its folder's
// lowest id, so the walk stops after the page's last new key instead of grouping
// every episode of the catalog.
ValueList keysInPlaylistOrder(SqlConnection& c, const ArmedFilter& filter, qint64 offset)
{
    const BoundSql walk = filter.joined(QStringLiteral("SELECT series_key, id FROM channels"), u"UNION ALL");
    const SqlStatementPtr statement = c.prepare(walk.sql + QStringLiteral(" ORDER BY id"));
    struct Reset {
        SqlStatement& statement;
        ~Reset() { statement.reset(); }
    } reset{*statement};
    statement->bindAll(walk.values);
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
    auto filterIn = itemFilterIn(query, m_hiddenSources);
    // Rows become items inside the job: for a section of 100000 channels, building
    // them from the row maps and freeing the maps took a third of a second of the UI
    // thread.
    QList<ChannelItem> items;
    if (query.limit) {
        const int limit = std::clamp(*query.limit, 1, kMaxPageRows);
        const int offset = std::max(0, query.offset);
        auto job = m_database.read([filterIn, mode, currentYear, limit, offset, query, hidden = m_hiddenSources,
                                    memos = m_memos](SqlConnection& c) {
            return memos->pages.get(c, {query, currentYear, hidden},
                                    [&] {
                                        const auto [filter, plan] = filterIn(c);
                                        return readItems(c, filter, plan, mode, currentYear, limit, offset);
                                    });
        });
        items = co_await job;
    } else {
        // Each page joins the list inside its job too: growing a list of 80000 items
        // moves every one of them, 50 ms of the UI thread. Only the running job touches
        // the list and the position.
        auto listed = std::make_shared<QList<ChannelItem>>();
        auto at = std::make_shared<ListPosition>();
        for (;;) {
            auto job = m_database.read([filterIn, mode, currentYear, listed, at](SqlConnection& c) {
                ListPage page = readListPage(c, filterIn(c), mode, currentYear, kMaxPageRows, *at);
                *at = page.next;
                const qsizetype read = page.items.size();
                listed->append(std::move(page.items));
                return read;
            });
            const qsizetype added = co_await job;
            if (added < kMaxPageRows)
                break;
            auto pause = yieldToEventLoop();
            co_await pause;
        }
        items = std::move(*listed);
    }
    // The SQL order that cuts the pages is also the order within them (every ORDER BY
    // ends in the row id), so the pages read one after the other form one list.
    co_return items;
}

QCoro::Task<> PlaylistRepository::channelPages(int currentYear, CatalogItemQuery query, ItemPages onPage)
{
    const CatalogSortMode mode = query.mode;
    auto filterIn = itemFilterIn(query, m_hiddenSources);
    const auto readAfter = [this, filterIn, mode, currentYear](ListPosition at) {
        return m_database.read([filterIn, mode, currentYear, at](SqlConnection& c) {
            return readListPage(c, filterIn(c), mode, currentYear, kMaxPageRows, at);
        });
    };
    // The next page is read while the caller takes this one.
    auto reading = readAfter(ListPosition());
    for (;;) {
        ListPage page = co_await std::move(reading);
        if (page.items.size() < kMaxPageRows) {
            onPage(std::move(page.items));
            co_return;
        }
        reading = readAfter(page.next);
        if (!onPage(std::move(page.items))) {
            // The page already asked for is read to its end: its job may be running.
            co_await std::move(reading);
            co_return;
        }
    }
}

QCoro::Task<qint64> PlaylistRepository::channelCount(CatalogCountQuery query)
{
    auto job = m_database.read([query, hidden = m_hiddenSources, memos = m_memos](SqlConnection& c) {
        return memos->counts.get(c, {query, hidden}, [&] {
            const ArmedFilter filter(CatalogArms::covering(c, selection(query.sourceId), hidden), [&](const CatalogArm& arm) {
                CatalogFilter filter = itemFilter(c, query.kind, query.favoritesOnly, query.search, query.group, arm);
                if (query.yearFrom)
                    filter.add(QStringLiteral("year >= ?"), {*query.yearFrom});
                if (query.yearTo)
                    filter.add(QStringLiteral("year <= ?"), {*query.yearTo});
                return filter;
            });
            return filter.total(c, QStringLiteral("SELECT COUNT(*) AS total FROM channels"));
        });
    });
    co_return co_await job;
}

namespace {

// Whether a part holds episodes without a series key (an older reader wrote them):
// such an episode counts by its lower-cased name. The test walks the empty sort
// key's entries (an empty key has an empty sort key; a row an older reader wrote has
// none).
bool holdsKeylessEpisodes(SqlConnection& c, const CatalogArm& arm)
{
    return c.scalar(QStringLiteral("SELECT 1 FROM channels WHERE ") + arm.condition() +
                        QStringLiteral(" AND kind = 'series' AND (series_sort_key = '' OR series_sort_key IS NULL) "
                                       "AND series_key = '' LIMIT 1"),
                    arm.values())
        .has_value();
}

// What a series counts as: its distinct key, compared exactly; an episode without a
// key, its lower-cased name. While no episode of the part lacks a key the keys
// alone are counted, from the group and key index without reading the rows' names.
QString seriesCountedBy(SqlConnection& c, const CatalogArm& arm)
{
    return holdsKeylessEpisodes(c, arm) ? QStringLiteral("COALESCE(NULLIF(series_key, ''), LOWER(name))")
                                             : QStringLiteral("series_key");
}

// Group names in SQLite's order of "ORDER BY group_name COLLATE NOCASE": their UTF-8
// bytes with ASCII letters folded, ties by the bytes themselves.
bool nocaseBefore(const QString& a, const QString& b)
{
    const QByteArray foldedA = a.toUtf8().toLower();
    const QByteArray foldedB = b.toUtf8().toLower();
    if (foldedA != foldedB)
        return foldedA < foldedB;
    return a.toUtf8() < b.toUtf8();
}

// Several parts' group counts, read per part and added up: a series in two sources
// counts once, as in one source.
GroupCounts mergedGroupCounts(SqlConnection& c, ContentKind kind, const CatalogArms& arms)
{
    QHash<QString, qint64> totals;
    QHash<QString, QSet<QString>> series;
    for (const CatalogArm& arm : arms.arms()) {
        const ValueList scope = ValueList{contentKindLabel(kind)} + arm.values();
        if (kind != ContentKind::series) {
            for (const ValueMap& row : c.query(QStringLiteral("SELECT group_name, COUNT(*) AS total FROM channels "
                                                              "WHERE kind = ? AND ") +
                                                   arm.condition() + QStringLiteral(" GROUP BY group_name"),
                                               scope))
                totals[row.value(u"group_name").toString()] += row.value(u"total").toInt();
            continue;
        }
        const QString sql = QStringLiteral("SELECT DISTINCT group_name, %1 AS series FROM channels "
                                           "WHERE kind = ? AND %2")
                                .arg(seriesCountedBy(c, arm), arm.condition());
        c.eachRow(sql, scope, [&series](const SqlStatement& row) {
            series[row.column(0).toString()].insert(row.column(1).toString());
        });
    }
    for (auto it = series.cbegin(); it != series.cend(); ++it)
        totals.insert(it.key(), it.value().size());
    QStringList names = totals.keys();
    names.removeAll(QString());
    std::sort(names.begin(), names.end(), nocaseBefore);
    GroupCounts counts;
    counts.reserve(names.size());
    for (const QString& name : names)
        counts.append({name, totals.value(name)});
    return counts;
}

// Read in the database job, so the rows never reach the UI thread.
GroupCounts readGroupCounts(SqlConnection& c, ContentKind kind, const std::optional<QString>& sourceId,
                            const QStringList& hidden)
{
    const CatalogArms arms = CatalogArms::covering(c, sourceId, hidden);
    if (arms.isEmpty())
        return {};
    if (!arms.isSingle())
        return mergedGroupCounts(c, kind, arms);
    const CatalogArm& arm = arms.arms().first();
    const QString count = kind == ContentKind::series
                              ? QStringLiteral("COUNT(DISTINCT %1)").arg(seriesCountedBy(c, arm))
                              : QStringLiteral("COUNT(*)");
    const QString sql = QStringLiteral("SELECT group_name, %1 AS total FROM channels WHERE kind = ? AND %2 "
                                       "GROUP BY group_name ORDER BY group_name COLLATE NOCASE")
                            .arg(count, arm.condition());
    GroupCounts counts;
    for (const ValueMap& row : c.query(sql, ValueList{contentKindLabel(kind)} + arm.values())) {
        const QString group = row.value(u"group_name").toString();
        if (!group.isEmpty())
            counts.append({group, row.value(u"total").toInt()});
    }
    return counts;
}

} // namespace

QCoro::Task<GroupCounts> PlaylistRepository::groupCounts(ContentKind kind, std::optional<QString> sourceId)
{
    auto job = m_database.read(
        [kind, sourceId, hidden = m_hiddenSources](SqlConnection& c) { return readGroupCounts(c, kind, sourceId, hidden); });
    co_return co_await job;
}

QCoro::Task<OrderedGroups> PlaylistRepository::orderedGroupCounts(ContentKind kind, std::optional<QString> sourceId)
{
    auto job = m_database.read([kind, sourceId, hidden = m_hiddenSources, memos = m_memos](SqlConnection& c) {
        return memos->groupCounts.get(c, {kind, sourceId, hidden}, [&] {
            return CatalogOrdering::orderedGroups(readGroupCounts(c, kind, sourceId, hidden), kind);
        });
    });
    co_return co_await job;
}

namespace {

// The key of every folder the filter leaves, once per key ignoring ASCII case, over
// every source it covers: each source's keys made distinct as one source's are, and
// the sources' keys united the same way. Ordered by "series_sort_key, series_title",
// the arms are merged in their index order; the key column compares ignoring ASCII
// case by its own COLLATE, since a COLLATE in a compound's ORDER BY would have SQLite
// gather and sort every arm's keys instead.
BoundSql folderKeys(const ArmedFilter& filter)
{
    return filter.joined(
        QStringLiteral("SELECT DISTINCT series_sort_key, series_key COLLATE NOCASE AS series_title FROM channels"),
        u"UNION");
}

} // namespace

QCoro::Task<qint64> PlaylistRepository::seriesCollectionCount(bool favoritesOnly, std::optional<QString> group,
                                                              QString search, std::optional<QString> sourceId)
{
    auto job = m_database.read(
        [favoritesOnly, group, search, sourceId, hidden = m_hiddenSources, memos = m_memos](SqlConnection& c) {
            return memos->folderCounts.get(c, {favoritesOnly, group, search, sourceId, hidden}, [&] {
                const ArmedFilter filter = armedSeriesFilter(c, favoritesOnly, search, group, sourceId, hidden);
                if (filter.isEmpty())
                    return qint64(0);
                // In key order the sources' keys are merged as they are read; unordered,
                // SQLite would gather every key in a temporary table to unite them.
                const BoundSql keys = folderKeys(filter);
                return c.scalar(QStringLiteral("SELECT COUNT(*) FROM (") + keys.sql +
                                    QStringLiteral(" ORDER BY series_sort_key, series_title)"),
                                keys.values)
                    .value_or(Value(0))
                    .toInt();
            });
        });
    co_return co_await job;
}

namespace {

// One page of folders, newest first (folders without a year last), then by key.
QList<SeriesCollection> newestFolders(SqlConnection& c, const ArmedFilter& filter, qint64 offset)
{
    const ValueList page{Value(qint64(kFolderPageSize)), Value(offset)};
    if (filter.isSingle()) {
        BoundSql folders = filter.joined(kFolderColumns, u"UNION ALL", kFolderGrouping);
        folders.values += page;
        return foldersFrom(c.query(folders.sql +
                                       QStringLiteral(" ORDER BY CASE WHEN year IS NULL THEN 1 ELSE 0 END ASC, year DESC, "
                                                      "series_sort_key ASC, series_title COLLATE NOCASE ASC "
                                                      "LIMIT ? OFFSET ?"),
                                   folders.values));
    }
    // Each source's folders with their newest year, grouped again across the sources;
    // the page's folders are then read whole.
    BoundSql years = filter.joined(QStringLiteral("SELECT series_sort_key, series_key COLLATE NOCASE AS series_title, "
                                                  "MAX(year) AS year FROM channels"),
                                   u"UNION ALL", kFolderGrouping);
    years.values += page;
    const QList<ValueMap> rows = c.query(
        QStringLiteral("SELECT series_title FROM (") + years.sql +
            QStringLiteral(") GROUP BY series_sort_key, series_title COLLATE NOCASE ORDER BY CASE WHEN MAX(year) IS NULL "
                           "THEN 1 ELSE 0 END ASC, MAX(year) DESC, series_sort_key ASC, series_title COLLATE NOCASE ASC "
                           "LIMIT ? OFFSET ?"),
        years.values);
    ValueList keys;
    for (const ValueMap& row : rows)
        keys.append(row.value(u"series_title"));
    return foldersForKeys(c, filter, keys);
}

} // namespace

QCoro::Task<QList<SeriesCollection>> PlaylistRepository::seriesCollections(SeriesFolderQuery query)
{
    const qint64 offset = std::max(0, query.offset);
    const CatalogSortMode mode = query.mode;
    auto job = m_database.read([query, offset, mode, hidden = m_hiddenSources,
                                memos = m_memos](SqlConnection& c) -> QList<SeriesCollection> {
      return memos->folderPages.get(c, {query, hidden}, [&]() -> QList<SeriesCollection> {
        const ArmedFilter filter =
            armedSeriesFilter(c, query.favoritesOnly, query.search, query.group, query.sourceId, hidden);
        if (filter.isEmpty())
            return {};
        if (mode == CatalogSortMode::playlistOrder)
            return foldersForKeys(c, filter, keysInPlaylistOrder(c, filter, offset));
        if (mode == CatalogSortMode::newestFirst)
            return newestFolders(c, filter, offset);
        // The folders' keys by sort key, ties (keys that differ beyond ASCII case)
        // by the key itself; Z-A is the exact reverse.
        BoundSql keyPage = folderKeys(filter);
        keyPage.values << Value(qint64(kFolderPageSize)) << Value(offset);
        const QString direction =
            mode == CatalogSortMode::alphabeticalDescending ? QStringLiteral("DESC") : QStringLiteral("ASC");
        const QList<ValueMap> keyRows =
            c.query(keyPage.sql +
                        QStringLiteral(" ORDER BY series_sort_key %1, series_title %1").arg(direction) +
                        QStringLiteral(" LIMIT ? OFFSET ?"),
                    keyPage.values);
        ValueList keys;
        for (const ValueMap& row : keyRows)
            keys.append(row.value(u"series_title"));
        return foldersForKeys(c, filter, keys);
      });
    });
    co_return co_await job;
}

QCoro::Task<QList<ChannelItem>> PlaylistRepository::seriesEpisodes(QString seriesKey, std::optional<QString> sourceId)
{
    auto job = m_database.read([seriesKey, sourceId = selection(sourceId), hidden = m_hiddenSources](SqlConnection& c) {
        const ArmedFilter filter(CatalogArms::covering(c, sourceId, hidden), [&](const CatalogArm& arm) {
            CatalogFilter filter;
            filter.add(QStringLiteral("kind = 'series'"));
            // The sort key leads the series key indexes and follows from the key.
            filter.add(QStringLiteral("series_sort_key = ?"), {CatalogOrdering::sortKey(seriesKey)});
            filter.add(QStringLiteral("series_key = ? COLLATE NOCASE"), {seriesKey});
            filter.add(arm.condition(), arm.values());
            return filter;
        });
        if (filter.isEmpty())
            return QList<ChannelItem>();
        // One series' few episodes: several sources' are read together, then ordered.
        BoundSql episodes = filter.joined(catalogRows::selectItems(), u"UNION ALL");
        if (!filter.isSingle())
            episodes.sql = QStringLiteral("SELECT * FROM (") + episodes.sql + QLatin1Char(')');
        return catalogRows::queryItems(
            c,
            episodes.sql +
                QStringLiteral(" ORDER BY CASE WHEN season IS NULL THEN 1 ELSE 0 END ASC, season ASC, "
                               "CASE WHEN episode IS NULL THEN 1 ELSE 0 END ASC, episode ASC, name_sort_key ASC, id ASC"),
            episodes.values);
    });
    co_return co_await job;
}

} // namespace orvik
