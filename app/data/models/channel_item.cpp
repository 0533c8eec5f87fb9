/*
 * Converts catalog entries to and from their column-keyed form and works out the series title and
 * key of an episode. Writing stores the resolved title and key, not the raw fields, so an episode
 * that relied on its name carries both explicitly once read back. Maps and table rows are read by
 * the same function, so the same type checks apply to both.
 */
#include "data/models/channel_item.h"

#include "core/base/errors.h"
#include "core/base/text.h"
#include "data/models/record_reading.h"
#include "data/series_naming.h"

namespace orvik {

QString contentKindLabel(ContentKind kind)
{
    switch (kind) {
    case ContentKind::movies: return QStringLiteral("movies");
    case ContentKind::series: return QStringLiteral("series");
    // Live shares the final return with values outside the enum, matching contentKindFromStorage,
    // where unknown words also become live.
    case ContentKind::live: break;
    }
    return QStringLiteral("live");
}

ContentKind contentKindFromStorage(QStringView word)
{
    if (word == u"movies")
        return ContentKind::movies;
    if (word == u"series")
        return ContentKind::series;
    return ContentKind::live;
}

std::optional<QString> ChannelItem::resolvedSeriesTitle() const
{
    if (kind != ContentKind::series)
        return std::nullopt;
    // A title of only white space counts as missing and falls through to the name, while " Alfa "
    // gives "Alfa".
    if (seriesTitle) {
        QString trimmed = text::trim(*seriesTitle);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return SeriesNaming::titleFrom(name);
}

QString ChannelItem::resolvedSeriesKey() const
{
    // A key that is set wins for every kind, even when it is empty. Otherwise an episode uses its
    // resolved title, or its full name when no title can be read from it; other kinds get an empty
    // text.
    if (seriesKey)
        return *seriesKey;
    if (kind == ContentKind::series)
        return resolvedSeriesTitle().value_or(name);
    return QString();
}

ValueMap ChannelItem::toMap() const
{
    ValueMap map;
    map.insert(QStringLiteral("id"), Value(id));
    map.insert(QStringLiteral("source_id"), sourceId);
    map.insert(QStringLiteral("stable_key"), stableKey);
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("group_name"), groupName);
    map.insert(QStringLiteral("stream_url"), streamUrl);
    map.insert(QStringLiteral("kind"), contentKindLabel(kind));
    map.insert(QStringLiteral("logo_url"), Value(logoUrl));
    map.insert(QStringLiteral("tvg_id"), Value(tvgId));
    map.insert(QStringLiteral("description"), Value(description));
    map.insert(QStringLiteral("genre"), Value(genre));
    map.insert(QStringLiteral("year"), Value(year));
    map.insert(QStringLiteral("rating"), Value(rating));
    map.insert(QStringLiteral("backdrop_url"), Value(backdropUrl));
    map.insert(QStringLiteral("duration"), duration);
    map.insert(QStringLiteral("season"), Value(season));
    map.insert(QStringLiteral("episode"), Value(episode));
    // For a live channel or a movie the title is written as absent, even if seriesTitle holds
    // something.
    map.insert(QStringLiteral("series_title"), Value(resolvedSeriesTitle()));
    map.insert(QStringLiteral("series_key"), resolvedSeriesKey());
    map.insert(QStringLiteral("is_favorite"), qint64(isFavorite ? 1 : 0));
    return map;
}

ChannelItem ChannelItem::fromMap(const ValueMap& map)
{
    // The lambda refers to the caller's map, which is sound because fromFields uses it only during
    // this call.
    return fromFields([&map](QStringView key) { return map.find(key); });
}

ChannelItem ChannelItem::fromFields(const std::function<const Value*(QStringView key)>& field)
{
    using namespace records;
    ChannelItem item;
    // Each value is read before the next one is asked for, since `field` may reuse the same
    // storage. Collecting the pointers first would leave the earlier ones stale.
    item.id = optionalInteger(field(u"id"), u"id");
    item.sourceId = requiredText(field(u"source_id"), u"source_id");
    item.stableKey = requiredText(field(u"stable_key"), u"stable_key");
    item.name = requiredText(field(u"name"), u"name");
    item.groupName = requiredText(field(u"group_name"), u"group_name");
    item.streamUrl = requiredText(field(u"stream_url"), u"stream_url");
    // A missing kind fails, but an unknown word is accepted as live.
    item.kind = contentKindFromStorage(requiredText(field(u"kind"), u"kind"));
    item.logoUrl = optionalText(field(u"logo_url"), u"logo_url");
    item.tvgId = optionalText(field(u"tvg_id"), u"tvg_id");
    item.description = optionalText(field(u"description"), u"description");
    item.genre = optionalText(field(u"genre"), u"genre");
    item.year = optionalInteger(field(u"year"), u"year");
    item.rating = optionalText(field(u"rating"), u"rating");
    item.backdropUrl = optionalText(field(u"backdrop_url"), u"backdrop_url");
    // An absent duration becomes -1, the struct's own default, so it stays distinct from a stored
    // 0.
    item.duration = optionalInteger(field(u"duration"), u"duration").value_or(-1);
    item.season = optionalInteger(field(u"season"), u"season");
    item.episode = optionalInteger(field(u"episode"), u"episode");
    item.seriesTitle = optionalText(field(u"series_title"), u"series_title");
    item.seriesKey = optionalText(field(u"series_key"), u"series_key");
    const Value* favorite = field(u"is_favorite");
    // Unlike the fields above, this one does not fail: a missing key or a value other than one
    // means not a favourite.
    item.isFavorite = favorite && favorite->isNumberOne();
    return item;
}

ChannelItem ChannelItem::copyWith(std::optional<bool> newIsFavorite, std::optional<QString> newSeriesKey) const
{
    ChannelItem copy = *this;
    if (newIsFavorite)
        copy.isFavorite = *newIsFavorite;
    // An empty text counts as given: it replaces the key, and resolvedSeriesKey then returns it
    // instead of falling back to the title.
    if (newSeriesKey)
        copy.seriesKey = std::move(newSeriesKey);
    return copy;
}

} // namespace orvik
