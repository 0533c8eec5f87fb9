/*
 * Converts a playlist source to its stored columns and back. Id, name and origin type must be
 * present as text, while the other fields fall back to defaults when missing. Unlike the text and
 * integer reads, the time reads do not throw on a value of the wrong type.
 */
#include "data/models/playlist_source.h"

#include "data/models/record_reading.h"

namespace orvik {

ValueMap PlaylistSource::toMap() const
{
    ValueMap map;
    map.insert(QStringLiteral("id"), id);
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("origin_type"), originType);
    map.insert(QStringLiteral("content_hash"), contentHash);
    map.insert(QStringLiteral("version"), version);
    map.insert(QStringLiteral("updated_at"), updatedAt.toIsoString());
    map.insert(QStringLiteral("epg_url"), Value(epgUrl));
    // The key is written even without a time, as an empty Value, which readTime turns back into
    // none.
    map.insert(QStringLiteral("epg_updated_at"),
               epgUpdatedAt ? Value(epgUpdatedAt->toIsoString()) : Value());
    return map;
}

namespace {
// Gives none both for a value that is not text and for text that does not parse; the caller picks
// the fallback.
std::optional<Instant> readTime(const ValueMap& map, QStringView key)
{
    const Value value = map.value(key);
    if (!value.isString())
        return std::nullopt;
    return Instant::parseIso(value.toString());
}
} // namespace

PlaylistSource PlaylistSource::fromMap(const ValueMap& map)
{
    using namespace records;
    PlaylistSource source;
    source.id = requiredText(map, u"id");
    source.name = requiredText(map, u"name");
    source.originType = requiredText(map, u"origin_type");
    source.contentHash = optionalText(map, u"content_hash").value_or(QString());
    source.version = optionalInteger(map, u"version").value_or(1);
    source.updatedAt = readTime(map, u"updated_at").value_or(Instant::epoch());
    source.channelCount = optionalInteger(map, u"channel_count").value_or(0);
    source.epgUrl = optionalText(map, u"epg_url");
    source.epgUpdatedAt = readTime(map, u"epg_updated_at");
    return source;
}

} // namespace orvik
