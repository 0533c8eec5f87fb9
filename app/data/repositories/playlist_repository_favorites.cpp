// Favourite flags of stored rows, and stored copies of favourites browsed from a server.
#include "data/repositories/playlist_repository.h"

#include "core/base/errors.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "data/catalog_ordering.h"
#include "data/catalog_search.h"
#include "data/database/app_database.h"
#include "data/repositories/catalog_arms.h"
#include "data/repositories/catalog_filter.h"

#include <QHash>
#include <algorithm>

namespace orvik {

namespace {

// The seven placeholders follow the column list, and the two row builders below must fill them in
// exactly this order. The key comes first, which replaceRemoteFavorite relies on when it reads the
// key back from a finished row.
const QString kSaveFavorite = QStringLiteral(
    "INSERT OR REPLACE INTO catalog_favorites (favorite_key, favorite_type, kind, source_id, group_name, payload, "
    "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
const QString kDeleteFavorite = QStringLiteral("DELETE FROM catalog_favorites WHERE favorite_key = ?1");

ValueList itemFavoriteRow(const ChannelItem& item)
{
    // The flag is set on a copy, so the payload records a favourite even when the caller passes an
    // item whose flag is still off. The key comes from the untouched item, since the flag plays no
    // part in it.
    ChannelItem favorite = item;
    favorite.isFavorite = true;
    return ValueList{PlaylistRepository::favoriteItemKey(item), QStringLiteral("item"), contentKindLabel(item.kind),
                     item.sourceId, item.groupName, json::encode(Value(favorite.toMap())),
                     Instant::now().toIsoString()};
}

ValueList seriesFavoriteRow(const SeriesCollection& folder)
{
    // The title is stored under "title", while SeriesCollection::fromMap is given "series_title";
    // seriesFromPayload translates between the two. Renaming a key here without changing that
    // function would make rows already stored unreadable.
    const ValueMap payload{
        {QStringLiteral("title"), folder.title},
        {QStringLiteral("series_key"), Value(folder.seriesKey)},
        {QStringLiteral("group_name"), folder.groupName},
        {QStringLiteral("episode_count"), folder.episodeCount},
        {QStringLiteral("season_count"), folder.seasonCount},
        {QStringLiteral("logo_url"), Value(folder.logoUrl)},
        {QStringLiteral("backdrop_url"), Value(folder.backdropUrl)},
        {QStringLiteral("description"), Value(folder.description)},
        {QStringLiteral("genre"), Value(folder.genre)},
        {QStringLiteral("year"), Value(folder.year)},
        {QStringLiteral("rating"), Value(folder.rating)},
    };
    // The source column stays null and the key names no source either, so a series with the same
    // key on two sources shares one favourite. That is why remoteFavoriteSeries takes no source to
    // filter by.
    return ValueList{PlaylistRepository::favoriteSeriesKey(folder), QStringLiteral("series"), QStringLiteral("series"),
                     Value(), folder.groupName, json::encode(Value(payload)), Instant::now().toIsoString()};
}

// Needs only the payload column, so the list queries select nothing else. Text that decodes to
// something other than a map, such as a list or a number, is refused here before any field is
// read.
ValueMap payloadObject(const ValueMap& row)
{
    const Value payload = json::decode(row.value(u"payload").toString());
    if (!payload.isMap())
        throw FormatError(QStringLiteral("Favorito inválido."));
    return payload.toMap();
}

SeriesCollection seriesFromPayload(const ValueMap& row)
{
    const ValueMap payload = payloadObject(row);
    ValueMap folderMap;
    // Every field keeps its name except the title, so {"title": "Dark", "year": 2017} becomes
    // {"series_title": "Dark", "year": 2017}.
    for (const auto& [key, value] : payload)
        folderMap.insert(key == u"title" ? QStringLiteral("series_title") : key, value);
    // A missing or non-text title rejects the row before the folder is built, because the title is
    // needed later for searching and sorting.
    if (!payload.value(u"title").isString())
        throw TypeError(QStringLiteral("Favorito inválido."));
    SeriesCollection folder = SeriesCollection::fromMap(folderMap);
    // The payload written by seriesFavoriteRow holds no flag; the row's existence is what makes
    // the series a favourite.
    folder.isFavorite = true;
    return folder;
}

// The stored catalog's test (CatalogSearch): on the sort keys, or on the texts
// themselves for a search without words.
bool containsSearch(const CatalogSearch& search, std::initializer_list<QString> texts)
{
    // Each text is tested on its own and one match is enough. A search that would match only the
    // name and group joined together is not found.
    return std::any_of(texts.begin(), texts.end(), [&search](const QString& text) { return search.matches(text); });
}

QSet<QString> keysOf(const QList<ValueMap>& rows)
{
    QSet<QString> keys;
    for (const ValueMap& row : rows)
        keys.insert(row.value(u"favorite_key").toString());
    return keys;
}

} // namespace

QString PlaylistRepository::favoriteItemKey(const ChannelItem& item)
{
    // Source "s1" with stable key "abc" gives "item|s1|abc". Saving, deleting and the state lookup
    // all build the key here, so a changed format would leave stored rows that none of them can
    // find.
    return QStringLiteral("item|") + item.sourceId + QLatin1Char('|') + item.stableKey;
}

QString PlaylistRepository::favoriteSeriesKey(const SeriesCollection& folder)
{
    // The title stands in only when there is no series key at all; a key that is present but empty
    // is used as it is. Lower-casing makes "Dark" and "DARK" one favourite, "series|dark".
    return QStringLiteral("series|") + text::lower(folder.seriesKey.value_or(folder.title));
}

QCoro::Task<> PlaylistRepository::setFavorite(ChannelItem item, bool isFavorite)
{
    // Without an id there is no row in channels to update, so the call ends without touching the
    // database.
    if (!item.id)
        co_return;
    const qint64 id = *item.id;
    auto job = m_database.run([id, isFavorite](SqlConnection& c) {
        c.execute(QStringLiteral("UPDATE channels SET is_favorite = ?1 WHERE id = ?2"),
                  {qint64(isFavorite ? 1 : 0), id});
    });
    co_await job;
}

QCoro::Task<> PlaylistRepository::setSeriesFavorite(QString seriesKey, bool isFavorite,
                                                    std::optional<QString> sourceId)
{
    const std::optional<QString> selected = CatalogFilter::given(sourceId) ? sourceId : std::nullopt;
    // These are bound by position: flag, sort key, series key. The statement must keep its first
    // three question marks in that order, because the values of each arm are appended after them.
    const ValueList values{qint64(isFavorite ? 1 : 0), CatalogOrdering::sortKey(seriesKey), seriesKey};
    // One statement per part of the catalog (CatalogArms), each with the condition of
    // its series key index; every stored source's episodes, as one statement over the
    // table flagged them.
    auto job = m_database.run([selected, values](SqlConnection& c) {
        const CatalogArms arms = CatalogArms::covering(c, selected, {});
        // The arms are updated in one transaction, committed after the last of them, so a failure
        // midway does not commit a series flagged in only part of the catalog.
        SqlTransaction transaction(c);
        // The sort key narrows the search through the index, and the series key comparison then
        // confirms the match, since different keys may share a sort key. NOCASE ignores case for
        // the letters A to Z only.
        for (const CatalogArm& arm : arms.arms())
            c.execute(QStringLiteral("UPDATE channels SET is_favorite = ? WHERE kind = 'series' AND series_sort_key = ? "
                                     "AND series_key = ? COLLATE NOCASE AND ") +
                          arm.condition(),
                      ValueList(values) + arm.values());
        transaction.commit();
    });
    co_await job;
}

QCoro::Task<> PlaylistRepository::setRemoteFavorite(ChannelItem item, bool isFavorite)
{
    // The row and the statement are chosen by the same flag and must stay paired: seven values for
    // the save, the key alone for the delete.
    const ValueList row = isFavorite ? itemFavoriteRow(item) : ValueList{favoriteItemKey(item)};
    auto job = m_database.run(
        [row, isFavorite](SqlConnection& c) { c.execute(isFavorite ? kSaveFavorite : kDeleteFavorite, row); });
    co_await job;
}

QCoro::Task<> PlaylistRepository::setRemoteSeriesFavorite(SeriesCollection folder, bool isFavorite)
{
    // Removing needs only the key, so the folder passed in may differ from the stored copy in
    // every other field.
    const ValueList row = isFavorite ? seriesFavoriteRow(folder) : ValueList{favoriteSeriesKey(folder)};
    auto job = m_database.run(
        [row, isFavorite](SqlConnection& c) { c.execute(isFavorite ? kSaveFavorite : kDeleteFavorite, row); });
    co_await job;
}

// Stores the new item as a favourite whether or not the old one had a row; callers decide if a
// replacement is wanted.
QCoro::Task<> PlaylistRepository::replaceRemoteFavorite(ChannelItem oldItem, ChannelItem newItem)
{
    const QString oldKey = favoriteItemKey(oldItem);
    const ValueList row = itemFavoriteRow(newItem);
    auto job = m_database.run([oldKey, row](SqlConnection& c) {
        // Delete and save are committed together, so a failed save does not lose the old
        // favourite.
        SqlTransaction transaction(c);
        // With equal keys the delete is skipped and the save alone replaces the row's contents.
        if (oldKey != row.first().toString())
            c.execute(kDeleteFavorite, {oldKey});
        c.execute(kSaveFavorite, row);
        transaction.commit();
    });
    co_await job;
}

QCoro::Task<QList<ChannelItem>> PlaylistRepository::remoteFavoriteItems(int currentYear, std::optional<QString> group,
                                                                        std::optional<ContentKind> kind, QString search,
                                                                        CatalogSortMode mode,
                                                                        std::optional<QString> sourceId)
{
    // Type, kind, group and source are columns, so the database filters on them. The item's name
    // exists only inside the payload, so the search has to wait until the rows are decoded.
    CatalogFilter filter;
    filter.add(QStringLiteral("favorite_type = 'item'"));
    if (kind)
        filter.add(QStringLiteral("kind = ?"), {contentKindLabel(*kind)});
    if (CatalogFilter::given(group))
        filter.add(QStringLiteral("group_name = ?"), {*group});
    if (CatalogFilter::given(sourceId))
        filter.add(QStringLiteral("source_id = ?"), {*sourceId});
    auto job = m_database.read([filter](SqlConnection& c) {
        return c.query(QStringLiteral("SELECT payload FROM catalog_favorites") + filter.where(), filter.values());
    });
    const QList<ValueMap> rows = co_await job;
    const CatalogSearch needle(search);
    QList<ChannelItem> items;
    for (const ValueMap& row : rows) {
        ChannelItem item;
        try {
            item = ChannelItem::fromMap(payloadObject(row));
        } catch (const OrvikError&) {
            // One unreadable copy must not hide every other favourite; its row stays.
            continue;
        }
        // Being in this table is what counts, whatever flag the payload carries.
        item.isFavorite = true;
        if (containsSearch(needle, {item.name, item.groupName}))
            items.append(item);
    }
    co_return CatalogOrdering::sorted(items, currentYear, mode);
}

QCoro::Task<QList<SeriesCollection>> PlaylistRepository::remoteFavoriteSeries(std::optional<QString> group,
                                                                              QString search, CatalogSortMode mode)
{
    CatalogFilter filter;
    filter.add(QStringLiteral("favorite_type = 'series'"));
    if (CatalogFilter::given(group))
        filter.add(QStringLiteral("group_name = ?"), {*group});
    auto job = m_database.read([filter](SqlConnection& c) {
        return c.query(QStringLiteral("SELECT payload FROM catalog_favorites") + filter.where(), filter.values());
    });
    const QList<ValueMap> rows = co_await job;
    const CatalogSearch needle(search);
    QList<std::pair<QString, SeriesCollection>> folders;
    for (const ValueMap& row : rows) {
        SeriesCollection folder;
        try {
            folder = seriesFromPayload(row);
        } catch (const OrvikError&) {
            // As with items, an unreadable copy is left out of the list and its row is kept.
            continue;
        }
        // The sort key is worked out once per folder and kept beside it, rather than again at each
        // comparison of the sort.
        if (containsSearch(needle, {folder.title, folder.groupName}))
            folders.append({CatalogOrdering::sortKey(folder.title), folder});
    }
    // By the titles' sort keys, as every other list, so "Óculos" stands with the O's;
    // equal keys go by the lower-cased title.
    const bool descending = mode == CatalogSortMode::alphabeticalDescending;
    auto less = [](const auto& a, const auto& b) {
        if (const int c = a.first.compare(b.first); c != 0)
            return c < 0;
        return text::lower(a.second.title) < text::lower(b.second.title);
    };
    // Descending swaps the arguments instead of negating the result. Negation would report equal
    // entries as less than each other, which std::stable_sort does not allow. Entries equal in
    // both key and title keep their query order in either direction.
    std::stable_sort(folders.begin(), folders.end(),
                     [descending, less](const auto& a, const auto& b) { return descending ? less(b, a) : less(a, b); });
    QList<SeriesCollection> sorted;
    for (const auto& entry : folders)
        sorted.append(entry.second);
    co_return sorted;
}

QCoro::Task<QSet<QString>> PlaylistRepository::remoteFavoriteItemKeys(ContentKind kind)
{
    // The label must be the one itemFavoriteRow writes to the kind column, so both take it from
    // contentKindLabel.
    const QString word = contentKindLabel(kind);
    auto job = m_database.read([word](SqlConnection& c) {
        return keysOf(c.query(QStringLiteral("SELECT favorite_key FROM catalog_favorites WHERE favorite_type = 'item' "
                                             "AND kind = ?1"),
                              {word}));
    });
    co_return co_await job;
}

QCoro::Task<QSet<QString>> PlaylistRepository::remoteFavoriteSeriesKeys()
{
    auto job = m_database.read([](SqlConnection& c) {
        return keysOf(
            c.query(QStringLiteral("SELECT favorite_key FROM catalog_favorites WHERE favorite_type = 'series'")));
    });
    co_return co_await job;
}

QCoro::Task<QList<ChannelItem>> PlaylistRepository::withRemoteFavoriteState(QList<ChannelItem> items)
{
    if (items.isEmpty())
        co_return items;
    // Indexed by the numeric value of the kind, so those values must stay within 0 to 2; a further
    // kind needs a larger array.
    std::optional<QSet<QString>> keysByKind[3];
    for (const ChannelItem& item : items) {
        // No value means the kind has not been read yet, while an empty set means it was read and
        // has no favourites. A list of 200 items of one kind therefore costs one query, even when
        // nothing is found.
        if (!keysByKind[int(item.kind)]) {
            auto read = remoteFavoriteItemKeys(item.kind);
            keysByKind[int(item.kind)] = co_await read;
        }
    }
    // The loop above has filled the slot of each kind present, so the dereference holds. An item
    // whose key is absent gets false, which also clears an outdated flag.
    for (ChannelItem& item : items)
        item = item.copyWith(keysByKind[int(item.kind)]->contains(favoriteItemKey(item)));
    co_return items;
}

QCoro::Task<QList<SeriesCollection>> PlaylistRepository::withRemoteSeriesFavoriteState(
    QList<SeriesCollection> folders)
{
    if (folders.isEmpty())
        co_return folders;
    // Series keys are not divided by kind, so one read serves the whole list.
    auto read = remoteFavoriteSeriesKeys();
    const QSet<QString> keys = co_await read;
    // The key is rebuilt from the folder's series key or title, so a folder browsed from any
    // source matches a favourite saved under the same key.
    for (SeriesCollection& folder : folders)
        folder = folder.copyWith(keys.contains(favoriteSeriesKey(folder)));
    co_return folders;
}

} // namespace orvik
