/*
 * Turns the objects of a panel answer into catalog items, series folders and episodes, and puts
 * them in order. rowsFromValue first brings the various answer shapes down to a flat list of row
 * objects, from which the builders make one entry each and leave out rows without an id. The
 * sorting templates work on finished entries as well as on RowKey, so a listing can be ordered
 * before its items exist. The public ordering functions differ only in the accessors they hand to
 * those templates.
 */
#include "services/xtream/xtream_rows.h"

#include "core/base/regex.h"
#include "core/base/text.h"
#include "data/catalog_ordering.h"
#include "data/catalog_search.h"
#include "services/xtream/xtream_identifiers.h"
#include "services/xtream/xtream_values.h"

#include <algorithm>

namespace orvik::xtream {

namespace {

// Elements that are not objects are dropped, so a row's position in the result can differ from its
// position in the answer.
QList<ValueMap> objectsOf(const ValueList& list)
{
    QList<ValueMap> rows;
    for (const Value& element : list)
        if (element.isMap())
            rows.append(element.toMap());
    return rows;
}

// Sorts by the catalog's sort key of each name (lower-cased, accents folded, see
// CatalogOrdering::sortKey), so "Ação" stands with the A's as it does in a playlist's
// catalog; equal keys keep the server's order. The keys are made once, not per
// comparison, since a category can hold thousands of items.
template <typename T, typename NameOf, typename Less>
QList<T> sortedByNameKey(QList<T> list, NameOf nameOf, Less less)
{
    // Only small pairs of key and position are moved while sorting; the items follow once at the
    // end. `less` gets the items as well as their keys, so an order can look at the year first.
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        keys.append({CatalogOrdering::sortKey(nameOf(std::as_const(list)[i])), i});
    // The const access matters: the plain [] of a list that is shared would detach it, copying
    // every item just to compare them.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return less(std::as_const(list)[a.second], a.first, std::as_const(list)[b.second], b.first);
    });
    // A list shared with a cache is copied item by item; one of our own gives its items up.
    const bool own = list.isDetached();
    QList<T> sorted;
    sorted.reserve(list.size());
    for (const auto& key : keys) {
        // Each position stands in `keys` once, so no item is read after it has been moved from.
        if (own)
            sorted.append(std::move(list[key.second]));
        else
            sorted.append(std::as_const(list)[key.second]);
    }
    return sorted;
}

// Search by name, then the order of the sort word, for items or for anything sorted as
// items are (the rows of a category before their items are made).
template <typename T, typename NameOf, typename YearOf>
QList<T> filterAndSortEntries(QList<T> entries, const QString& search, const QString& sort, NameOf nameOf,
                              YearOf yearOf)
{
    const CatalogSearch needle(search);
    if (!needle.isEmpty())
        entries.removeIf([&](const T& entry) { return !needle.matches(nameOf(entry)); });
    // The order as received is kept, less the entries the search removed.
    if (sort == u"playlist")
        return entries;
    // Newest year first, then by name. A missing year comes in as 0 and so lands at the end: 2020,
    // none and 2023 become 2023, 2020, none.
    if (sort == u"recent") {
        return sortedByNameKey(std::move(entries), nameOf,
                               [&yearOf](const T& a, const QString& aName, const T& b, const QString& bName) {
                                   const qint64 aYear = yearOf(a);
                                   const qint64 bYear = yearOf(b);
                                   return aYear != bYear ? aYear > bYear : aName < bName;
                               });
    }
    // Any sort word not handled above means ascending by name.
    const bool descending = sort == u"alpha_desc";
    return sortedByNameKey(std::move(entries), nameOf,
                           [descending](const T&, const QString& aName, const T&, const QString& bName) {
                               // Swapping the operands, instead of reversing the sorted list,
                               // keeps entries with equal names in the server's order in both
                               // directions.
                               return descending ? bName < aName : aName < bName;
                           });
}

// Series folders, or what sorts as they do: by title whatever the sort word, reversed
// for "alpha_desc".
template <typename T, typename NameOf>
QList<T> filterAndSortFolders(QList<T> entries, const QString& search, const QString& sort, NameOf nameOf)
{
    const CatalogSearch needle(search);
    if (!needle.isEmpty())
        entries.removeIf([&](const T& entry) { return !needle.matches(nameOf(entry)); });
    entries = sortedByNameKey(std::move(entries), nameOf, [](const T&, const QString& aName, const T&,
                                                             const QString& bName) { return aName < bName; });
    // Reversing the finished list also turns round folders whose titles have equal keys, unlike
    // the descending order for items.
    if (sort == u"alpha_desc")
        std::reverse(entries.begin(), entries.end());
    return entries;
}

} // namespace

QList<ValueMap> rowsFromValue(const Value& answer)
{
    if (answer.isList())
        return objectsOf(answer.toList());
    if (answer.isMap())
        return rowsFromMap(answer.toMap());
    return {};
}

// Tries three shapes in turn: a list under a known wrapper name, lists under any other names, and
// an object whose members are the rows themselves. The order matters, because an answer with a
// wrapper may hold further lists that are not rows.
QList<ValueMap> rowsFromMap(const ValueMap& object)
{
    // The first of these names that holds a list decides, even when that list is empty.
    for (QStringView name : {u"streams", u"data", u"results", u"items"}) {
        const Value* member = object.find(name);
        if (member && member->isList())
            return objectsOf(member->toList());
    }
    // Rows grouped by some key are joined in member order: {"1": [a, b], "2": [c]} gives a, b, c.
    bool anyList = false;
    ValueList elements;
    for (const auto& member : object) {
        if (member.second.isList()) {
            anyList = true;
            elements.append(member.second.toList());
        }
    }
    if (anyList)
        return objectsOf(elements);
    if (object.isEmpty())
        return {};
    QList<ValueMap> rows;
    // Here each member is a row, as in {"0": {...}, "1": {...}}. A single member that is not an
    // object shows that this is no table of rows, as with a status message, and gives an empty
    // result instead of a partial one.
    for (const auto& member : object) {
        if (!member.second.isMap())
            return {};
        rows.append(member.second.toMap());
    }
    return rows;
}

// Takes the first usable count in the order of the names. A result of 0 can therefore mean an
// empty category as well as a row that tells no count.
qint64 categoryItemCount(const ValueMap& row)
{
    for (QStringView name : {u"item_count", u"stream_count", u"streams_count", u"channel_count", u"channels_count",
                             u"vod_count", u"series_count", u"total", u"count"}) {
        const Value* member = row.find(name);
        if (!member)
            continue;
        const auto count = integer(*member);
        // An unreadable or negative count does not end the search: {"item_count": -1, "total": 12}
        // gives 12.
        if (count && *count >= 0)
            return *count;
    }
    return 0;
}

// Looks for the id in each of the id members, as a list element, as the whole text or as one piece
// of a joined text. Only when none of them matches does the category name decide. listStreams asks
// for exactly the members read here, so the two lists have to change together.
bool belongsToCategory(const ValueMap& row, const QString& categoryId, const QString& categoryName)
{
    static const Regex separators(u"[,;|\\s]+");
    for (QStringView name : {u"category_id", u"category_ids", u"categoryId", u"categories"}) {
        const Value* member = row.find(name);
        if (!member)
            continue;
        if (member->isList()) {
            for (const Value& element : member->toList())
                if (text(element) == categoryId)
                    return true;
        }
        const QString form = text(*member).value_or(QString());
        if (form == categoryId)
            return true;
        // Whole pieces are compared, so "3,7|12" belongs to 3, 7 and 12 but not to 2.
        for (const QString& piece : form.split(separators.expression(), Qt::SkipEmptyParts))
            if (piece == categoryId)
                return true;
    }
    const auto rowCategory = text(firstPresent(row, {u"category_name", u"categoryName", u"group_name"}), kNameCap);
    // The name is compared without regard to case, and it can still match when the id members
    // named other categories.
    return rowCategory && text::lower(*rowCategory) == text::lower(categoryName);
}

// Makes the item for one live or movie row. A row without a stream id gives none, since both the
// stable key and the private address are built from it.
std::optional<ChannelItem> streamItem(const ValueMap& row, const QString& sourceKey, ContentKind kind,
                                      const QString& categoryName, const XtreamDirectCredentials& credentials)
{
    const auto id = streamId(row);
    if (!id)
        return std::nullopt;
    const auto container = text(row.value(u"container_extension"));
    // When the row names no container, a live stream takes the account's output format and
    // everything else "mp4".
    const QString extension = safeExtension(
        container.value_or(kind == ContentKind::live ? credentials.output : QStringLiteral("mp4")));

    ChannelItem item;
    item.sourceId = sourceIdFor(sourceKey);
    // Name, category and extension stay out of the key, so a stream that the panel renames or
    // regroups is still the same item.
    item.stableKey = stableKey(sourceKey, kind, *id);
    item.name = text(row.value(u"name"), kNameCap).value_or(QStringLiteral("Sem nome"));
    item.groupName = categoryName;
    item.streamUrl = privateAddress(sourceKey, kind, *id, extension);
    item.kind = kind;
    item.logoUrl = safeArtwork(text(row.value(u"stream_icon")), credentials);
    item.tvgId = text(row.value(u"epg_channel_id"));
    item.description = text(row.value(u"plot"), kLongTextCap);
    item.genre = text(row.value(u"genre"));
    // orderedStreamRows reads the same two members for "recent"; with others there, the order
    // would not follow the year shown on the item.
    item.year = year(firstPresent(row, {u"releaseDate", u"releasedate"}));
    item.rating = text(firstPresent(row, {u"rating_5based", u"rating"}), kRatingCap);
    item.backdropUrl = safeArtwork(text(first(row.value(u"backdrop_path")), kLongTextCap), credentials);
    // A length the row does not tell is stored as -1; the M3U reader uses the same value.
    item.duration = integer(row.value(u"duration_secs")).value_or(-1);
    return item;
}

std::optional<SeriesCollection> seriesFolder(const ValueMap& row, const QString& sourceKey,
                                             const QString& categoryName, const XtreamDirectCredentials& credentials)
{
    // listSeries keeps a row on the same condition, so each of its entries can become a folder.
    const auto id = text(row.value(u"series_id"));
    if (!id)
        return std::nullopt;
    SeriesCollection folder;
    // orderedSeriesRows has to fall back to the same title, or a nameless folder would be sorted
    // under a text it does not show.
    folder.title = text(row.value(u"name"), kNameCap).value_or(QStringLiteral("Série sem nome"));
    folder.groupName = categoryName;
    folder.seriesKey = seriesKey(sourceKey, *id);
    folder.logoUrl = safeArtwork(text(row.value(u"cover")), credentials);
    folder.backdropUrl = safeArtwork(text(first(row.value(u"backdrop_path")), kLongTextCap), credentials);
    folder.description = text(row.value(u"plot"), kLongTextCap);
    folder.genre = text(row.value(u"genre"));
    folder.year = year(firstPresent(row, {u"releaseDate", u"release_date"}));
    folder.rating = text(firstPresent(row, {u"rating_5based", u"rating"}), kRatingCap);
    return folder;
}

// Flattens the seasons of a series answer into one list of episodes. Values of the series stand in
// where an episode has none of its own. The parameter `seriesKey` hides the function of that name:
// the caller's key goes into each episode unchanged, so episodes and folder are linked only if it
// is the folder's key.
QList<ChannelItem> episodesFromSeriesInfo(const Value& answer, const QString& sourceKey, const QString& seriesKey,
                                          const XtreamDirectCredentials& credentials)
{
    if (!answer.isMap())
        return {};
    const ValueMap& object = answer.toMap();
    const Value infoValue = object.value(u"info");
    // An "info" that is not an object counts as an empty one, so the episodes are still read and
    // the default titles apply.
    const ValueMap series = infoValue.isMap() ? infoValue.toMap() : ValueMap();
    const QString seriesTitle = text(series.value(u"name"), kNameCap).value_or(QStringLiteral("Série sem nome"));
    const QString groupName = text(series.value(u"category_name"), kNameCap).value_or(QStringLiteral("Séries"));
    const Value episodes = object.value(u"episodes");
    if (!episodes.isMap())
        return {};

    QList<ChannelItem> items;
    for (const auto& [seasonKey, seasonEpisodes] : episodes.toMap()) {
        if (!seasonEpisodes.isList())
            continue;
        for (const Value& element : seasonEpisodes.toList()) {
            if (!element.isMap())
                continue;
            const ValueMap& episode = element.toMap();
            const auto id = text(episode.value(u"id"));
            if (!id)
                continue;
            const Value episodeInfoValue = episode.value(u"info");
            const ValueMap info = episodeInfoValue.isMap() ? episodeInfoValue.toMap() : ValueMap();

            // The episode's own season wins, then the name of the member that holds its list, then
            // 0: in {"2": [{"id": "9"}]} the episode belongs to season 2.
            const qint64 season = integer(episode.value(u"season")).value_or(integer(Value(seasonKey)).value_or(0));
            const qint64 number = integer(episode.value(u"episode_num")).value_or(0);
            const QString extension = safeExtension(
                text(episode.value(u"container_extension")).value_or(QStringLiteral("mp4")));

            ChannelItem item;
            item.sourceId = sourceIdFor(sourceKey);
            // The kind is part of the key, so an episode and a movie with the same id do not share
            // favourites or resume points.
            item.stableKey = stableKey(sourceKey, ContentKind::series, *id);
            // An episode without a title gets one such as "Nome S01E05" for season 1, episode 5.
            // Two digits are the least, so episode 120 gives "E120". The series title is joined
            // with + and never passed through arg, which leaves a "%1" in it as it is.
            item.name = text(episode.value(u"title"), kNameCap)
                            .value_or(cappedText(seriesTitle + QStringLiteral(" S")
                                                 + QStringLiteral("%1").arg(season, 2, 10, QChar(u'0')) + u'E'
                                                 + QStringLiteral("%1").arg(number, 2, 10, QChar(u'0')))
                                          .toString());
            item.groupName = groupName;
            item.streamUrl = privateAddress(sourceKey, ContentKind::series, *id, extension);
            item.kind = ContentKind::series;
            // The series cover is used both when the episode has no picture and when safeArtwork
            // gives none for the one it has.
            auto logo = safeArtwork(text(info.value(u"movie_image")), credentials);
            item.logoUrl = logo ? logo : safeArtwork(text(series.value(u"cover")), credentials);
            auto description = text(info.value(u"plot"), kLongTextCap);
            item.description = description ? description : text(series.value(u"plot"), kLongTextCap);
            item.genre = text(series.value(u"genre"));
            auto rating = text(info.value(u"rating"), kRatingCap);
            item.rating = rating ? rating : text(series.value(u"rating"), kRatingCap);
            item.backdropUrl = safeArtwork(text(first(series.value(u"backdrop_path")), kLongTextCap), credentials);
            item.duration = integer(info.value(u"duration_secs")).value_or(-1);
            item.season = season;
            item.episode = number;
            item.seriesTitle = seriesTitle;
            item.seriesKey = seriesKey;
            items.append(std::move(item));
        }
    }
    // The seasons come in the order of the object's members, which need not be the order of their
    // numbers. The sort is stable, so episodes with the same season and number stay as the panel
    // listed them.
    std::stable_sort(items.begin(), items.end(), [](const ChannelItem& a, const ChannelItem& b) {
        if (a.season != b.season)
            return a.season.value_or(0) < b.season.value_or(0);
        return a.episode.value_or(0) < b.episode.value_or(0);
    });
    return items;
}

QList<ChannelItem> filterAndSortItems(QList<ChannelItem> items, const QString& search, const QString& sort)
{
    // A missing year counts as 0, as it does in the row keys that orderedStreamRows builds.
    return filterAndSortEntries(
        std::move(items), search, sort, [](const ChannelItem& item) -> const QString& { return item.name; },
        [](const ChannelItem& item) { return item.year.value_or(0); });
}

QList<SeriesCollection> filterAndSortSeries(QList<SeriesCollection> series, const QString& search,
                                            const QString& sort)
{
    return filterAndSortFolders(std::move(series), search, sort,
                                [](const SeriesCollection& folder) -> const QString& { return folder.title; });
}

namespace {

QList<qint32> rowsOf(const QList<RowKey>& keys)
{
    QList<qint32> rows;
    rows.reserve(keys.size());
    for (const RowKey& key : keys)
        rows.append(key.row);
    return rows;
}

} // namespace

// Uses the same template as filterAndSortItems, so rows ordered before their items exist come out
// as the finished items would. That holds only while the keys carry the same name and year as the
// items.
QList<qint32> orderItemRows(QList<RowKey> keys, const QString& search, const QString& sort)
{
    return rowsOf(filterAndSortEntries(
        std::move(keys), search, sort, [](const RowKey& key) -> const QString& { return key.name; },
        [](const RowKey& key) { return key.year; }));
}

QList<qint32> orderSeriesRows(QList<RowKey> keys, const QString& search, const QString& sort)
{
    // The folder order is shared with filterAndSortSeries in the same way; the year in the keys is
    // not looked at.
    return rowsOf(filterAndSortFolders(std::move(keys), search, sort,
                                       [](const RowKey& key) -> const QString& { return key.name; }));
}

// Finds the id for a category name by exact comparison, case included. Among several rows of that
// name the first one with an id is taken.
std::optional<std::pair<QString, QString>> findCategory(const QList<ValueMap>& rows, const QString& name)
{
    for (const ValueMap& row : rows) {
        // Rows without a name go by "Outros", so a search for "Outros" can return such a row.
        const QString rowName = text(row.value(u"category_name"), kNameCap).value_or(QStringLiteral("Outros"));
        const auto id = text(row.value(u"category_id"));
        if (id && rowName == name)
            return std::pair{*id, rowName};
    }
    return std::nullopt;
}

} // namespace orvik::xtream
