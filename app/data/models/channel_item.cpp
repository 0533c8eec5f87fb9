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
    if (seriesTitle) {
        QString trimmed = text::trim(*seriesTitle);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return SeriesNaming::titleFrom(name);
}

QString ChannelItem::resolvedSeriesKey() const
{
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
    map.insert(QStringLiteral("series_title"), Value(resolvedSeriesTitle()));
    map.insert(QStringLiteral("series_key"), resolvedSeriesKey());
    map.insert(QStringLiteral("is_favorite"), qint64(isFavorite ? 1 : 0));
    return map;
}

ChannelItem ChannelItem::fromMap(const ValueMap& map)
{
    using namespace records;
    ChannelItem item;
    item.id = optionalInteger(map, u"id");
    item.sourceId = requiredText(map, u"source_id");
    item.stableKey = requiredText(map, u"stable_key");
    item.name = requiredText(map, u"name");
    item.groupName = requiredText(map, u"group_name");
    item.streamUrl = requiredText(map, u"stream_url");
    item.kind = contentKindFromStorage(requiredText(map, u"kind"));
    item.logoUrl = optionalText(map, u"logo_url");
    item.tvgId = optionalText(map, u"tvg_id");
    item.description = optionalText(map, u"description");
    item.genre = optionalText(map, u"genre");
    item.year = optionalInteger(map, u"year");
    item.rating = optionalText(map, u"rating");
    item.backdropUrl = optionalText(map, u"backdrop_url");
    item.duration = optionalInteger(map, u"duration").value_or(-1);
    item.season = optionalInteger(map, u"season");
    item.episode = optionalInteger(map, u"episode");
    item.seriesTitle = optionalText(map, u"series_title");
    item.seriesKey = optionalText(map, u"series_key");
    const Value* favorite = map.find(u"is_favorite");
    item.isFavorite = favorite && favorite->isNumberOne();
    return item;
}

ChannelItem ChannelItem::copyWith(std::optional<bool> newIsFavorite, std::optional<QString> newSeriesKey) const
{
    ChannelItem copy = *this;
    if (newIsFavorite)
        copy.isFavorite = *newIsFavorite;
    if (newSeriesKey)
        copy.seriesKey = std::move(newSeriesKey);
    return copy;
}

} // namespace orvik
