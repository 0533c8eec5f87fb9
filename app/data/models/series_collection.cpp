/*
 * Builds a series folder from a map row, in which only the title is required. Missing counts
 * become 0 and a missing group gets a default name, while the other absent details stay none.
 */
#include "data/models/series_collection.h"

#include "data/models/record_reading.h"

namespace orvik {

SeriesCollection SeriesCollection::fromMap(const ValueMap& map)
{
    using namespace records;
    SeriesCollection folder;
    folder.title = requiredText(map, u"series_title");
    folder.groupName = optionalText(map, u"group_name").value_or(QStringLiteral("Séries"));
    folder.episodeCount = optionalNumberTruncated(map, u"episode_count").value_or(0);
    folder.seasonCount = optionalNumberTruncated(map, u"season_count").value_or(0);
    folder.seriesKey = optionalText(map, u"series_key");
    const Value* favorite = map.find(u"is_favorite");
    // Only the number one marks a favourite; a missing key or another value reads as false without
    // an error.
    folder.isFavorite = favorite && favorite->isNumberOne();
    folder.logoUrl = optionalText(map, u"logo_url");
    folder.backdropUrl = optionalText(map, u"backdrop_url");
    folder.description = optionalText(map, u"description");
    folder.genre = optionalText(map, u"genre");
    folder.rating = optionalText(map, u"rating");
    folder.year = optionalNumberTruncated(map, u"year");
    return folder;
}

SeriesCollection SeriesCollection::copyWith(bool newIsFavorite) const
{
    // The favourite flag is the only field that changes; the original folder is untouched.
    SeriesCollection copy = *this;
    copy.isFavorite = newIsFavorite;
    return copy;
}

} // namespace orvik
