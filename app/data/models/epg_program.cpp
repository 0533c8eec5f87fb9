/*
 * Turns a guide programme into a keyed map and back, with both times carried as ISO text. Reading
 * throws at the first field it cannot accept, so a programme that comes back has its source,
 * channel, title and both times filled from the map.
 */
#include "data/models/epg_program.h"

#include "core/base/errors.h"
#include "data/models/record_reading.h"

namespace orvik {

ValueMap EpgProgram::toMap() const
{
    ValueMap map;
    map.insert(QStringLiteral("id"), Value(id));
    map.insert(QStringLiteral("source_id"), sourceId);
    map.insert(QStringLiteral("channel_id"), channelId);
    map.insert(QStringLiteral("title"), title);
    map.insert(QStringLiteral("description"), Value(description));
    map.insert(QStringLiteral("category"), Value(category));
    map.insert(QStringLiteral("icon_url"), Value(iconUrl));
    map.insert(QStringLiteral("episode_label"), Value(episodeLabel));
    map.insert(QStringLiteral("starts_at"), startsAt.toIsoString());
    map.insert(QStringLiteral("ends_at"), endsAt.toIsoString());
    return map;
}

namespace {
// Fails in two ways: a missing or non-text field throws the TypeError of requiredText, while text
// that does not parse throws a FormatError that quotes it.
Instant requiredTime(const ValueMap& map, QStringView key)
{
    const QString text = records::requiredText(map, key);
    const auto time = Instant::parseIso(text);
    if (!time)
        throw FormatError(QStringLiteral("Horário de programa inválido: %1").arg(text));
    return *time;
}
} // namespace

EpgProgram EpgProgram::fromMap(const ValueMap& map)
{
    using namespace records;
    EpgProgram program;
    // The id may be missing or null, but one that is present and not an integer throws.
    program.id = optionalInteger(map, u"id");
    program.sourceId = requiredText(map, u"source_id");
    program.channelId = requiredText(map, u"channel_id");
    program.title = requiredText(map, u"title");
    program.description = optionalText(map, u"description");
    program.category = optionalText(map, u"category");
    program.iconUrl = optionalText(map, u"icon_url");
    program.episodeLabel = optionalText(map, u"episode_label");
    program.startsAt = requiredTime(map, u"starts_at");
    program.endsAt = requiredTime(map, u"ends_at");
    return program;
}

} // namespace orvik
