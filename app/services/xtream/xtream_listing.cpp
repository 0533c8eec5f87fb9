/*
 * Works out which rows of a panel answer count as entries, and in which order a search and a sort
 * word put them. listStreams and listSeries keep only the positions of usable rows, next to a
 * shared pointer to the answer. The ordering functions go back to that answer for names and years,
 * build light sort keys and leave the sorting to the row functions. No item is made here.
 */
#include "services/xtream/xtream_listing.h"

#include "core/base/text.h"
#include "services/xtream/xtream_identifiers.h"
#include "services/xtream/xtream_rows.h"
#include "services/xtream/xtream_values.h"

namespace orvik::xtream {

namespace {

// The order and search need no name: the panel's order is the listing itself.
bool panelOrderAsListed(const QString& search, const QString& sort)
{
    // A search of nothing but blanks counts as no search.
    return sort == u"playlist" && text::trim(search).isEmpty();
}

} // namespace

StreamListing listStreams(std::shared_ptr<const XtreamAnswerRows> rows, const std::optional<QString>& categoryId,
                          const QString& categoryName, const QString& sourceKey, ContentKind kind,
                          const XtreamDirectCredentials& credentials, bool forgetAbsent)
{
    const bool live = kind == ContentKind::live;
    const QString kindWord = contentKindLabel(kind);
    StreamListing listed;
    listed.listing.rows = rows;
    for (qsizetype i = 0; i < rows->size(); ++i) {
        // belongsToCategory can judge only by the fields asked for here, so a member name added
        // there has to be added to this list too.
        const ValueMap row = categoryId
            ? rows->fields(i, {u"stream_id", u"num", u"id", u"channel_id", u"direct_source", u"category_id",
                               u"category_ids", u"categoryId", u"categories", u"category_name", u"categoryName",
                               u"group_name"})
            : rows->fields(i, {u"stream_id", u"num", u"id", u"channel_id", u"direct_source"});
        if (categoryId && !belongsToCategory(row, *categoryId, categoryName))
            continue;
        // streamItem makes the same test, so a row listed here can later be turned into an item.
        const auto id = streamId(row);
        if (!id)
            continue;
        // The entry is the row's place in the answer, not in the listing: with rows 0 and 2 kept,
        // the entries are [0, 2].
        listed.listing.entries.append(qint32(i));
        if (!live)
            continue;
        auto address = directPlaybackSource(row.value(u"direct_source"), credentials);
        if (address || forgetAbsent)
            listed.directSources.append({playbackKey(sourceKey, kindWord, *id), std::move(address)});
    }
    // Appending leaves spare capacity, which would be held for as long as the listing is kept.
    listed.listing.entries.squeeze();
    return listed;
}

XtreamListing listSeries(std::shared_ptr<const XtreamAnswerRows> rows)
{
    XtreamListing listing;
    listing.rows = rows;
    for (qsizetype i = 0; i < rows->size(); ++i)
        if (text(rows->fields(i, {u"series_id"}).value(u"series_id")))
            listing.entries.append(qint32(i));
    listing.entries.squeeze();
    return listing;
}

QList<qint32> orderedStreamRows(const XtreamListing& listing, const QString& search, const QString& sort)
{
    if (panelOrderAsListed(search, sort))
        return listing.entries;
    // Only "recent" compares years, so the date members are read for it alone and the other orders
    // leave the key's year untouched.
    const bool recent = sort == u"recent";
    QList<RowKey> keys;
    keys.reserve(listing.size());
    for (const qint32 row : listing.entries) {
        const ValueMap fields = recent ? listing.rows->fields(row, {u"name", u"releaseDate", u"releasedate"})
                                       : listing.rows->fields(row, {u"name"});
        RowKey key;
        // streamItem falls back to the same name, so a nameless row is searched and sorted under
        // the text its item shows.
        key.name = text(fields.value(u"name"), kNameCap).value_or(QStringLiteral("Sem nome"));
        if (recent)
            key.year = year(firstPresent(fields, {u"releaseDate", u"releasedate"})).value_or(0);
        key.row = row;
        keys.append(std::move(key));
    }
    return orderItemRows(std::move(keys), search, sort);
}

QList<qint32> orderedSeriesRows(const XtreamListing& listing, const QString& search, const QString& sort)
{
    // There is no shortcut for "playlist" as in orderedStreamRows, because series are sorted by
    // title whatever the sort word.
    QList<RowKey> keys;
    keys.reserve(listing.size());
    for (const qint32 row : listing.entries) {
        RowKey key;
        key.name = text(listing.rows->fields(row, {u"name"}).value(u"name"), kNameCap)
                       .value_or(QStringLiteral("Série sem nome"));
        key.row = row;
        keys.append(std::move(key));
    }
    return orderSeriesRows(std::move(keys), search, sort);
}

} // namespace orvik::xtream
