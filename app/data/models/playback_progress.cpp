/*
 * Holds the point where an item was left and judges whether to keep it. The rules build on each
 * other: normalizedPosition() bounds the raw position, fraction() divides it by the duration,
 * isComplete() tests the result, and shouldPersist() rejects whatever is complete. The raw
 * position stays in the field and is bounded only when used or written to a row.
 */
#include "data/models/playback_progress.h"

#include "core/base/errors.h"
#include "core/base/json.h"

#include <algorithm>

namespace orvik {

namespace {

using namespace std::chrono;

// Truncates toward zero, so 1999 microseconds become 1 millisecond.
qint64 wholeMillis(PlaybackProgress::Duration d)
{
    return duration_cast<milliseconds>(d).count();
}

// A value that is not a number reads as zero instead of failing.
PlaybackProgress::Duration millisField(const ValueMap& row, QStringView key)
{
    const Value value = row.value(key);
    return value.isNumber() ? milliseconds(value.toInt()) : milliseconds(0);
}

} // namespace

PlaybackProgress PlaybackProgress::of(const ChannelItem& item, Duration position, Duration duration, Instant updatedAt)
{
    return PlaybackProgress{keyFor(item), item, position, duration, updatedAt};
}

QString PlaybackProgress::keyFor(const ChannelItem& item)
{
    // JSON quoting keeps the two parts distinct whatever characters they contain.
    return json::encode(Value(ValueList{Value(item.sourceId), Value(item.stableKey)}));
}

PlaybackProgress::Duration PlaybackProgress::normalizedPosition() const
{
    if (position <= Duration::zero() || duration <= Duration::zero())
        return Duration::zero();
    return std::min(position, duration);
}

double PlaybackProgress::fraction() const
{
    const qint64 total = wholeMillis(duration);
    // A duration below one millisecond is positive but truncates to 0, so this test is needed
    // before dividing.
    if (total <= 0)
        return 0;
    return std::clamp(double(wholeMillis(normalizedPosition())) / double(total), 0.0, 1.0);
}

bool PlaybackProgress::isComplete() const
{
    if (duration <= Duration::zero())
        return false;
    if (fraction() >= 0.95)
        return true;
    // Items of ten minutes or more also count as complete in their last 90 seconds. At 1200
    // seconds that starts at 1110, before the 95% mark at 1140; from 1800 seconds on, the 95% mark
    // comes no later than this one.
    return duration >= seconds(600) && duration - normalizedPosition() <= seconds(90);
}

bool PlaybackProgress::shouldPersist() const
{
    if (item.kind == ContentKind::live || duration <= Duration::zero())
        return false;
    if (normalizedPosition() < seconds(15))
        return false;
    return !isComplete();
}

ValueMap PlaybackProgress::toDatabaseMap() const
{
    return ValueMap{
        {QStringLiteral("playback_key"), playbackKey},
        {QStringLiteral("item_payload"), json::encode(Value(item.toMap()))},
        {QStringLiteral("position_ms"), wholeMillis(normalizedPosition())},
        {QStringLiteral("duration_ms"), wholeMillis(duration)},
        {QStringLiteral("updated_at"), updatedAt.toIsoString()},
    };
}

PlaybackProgress PlaybackProgress::fromDatabaseMap(const ValueMap& row)
{
    const Value payload = json::decode(row.value(u"item_payload").toString());
    if (!payload.isMap())
        throw FormatError(QStringLiteral("Item de reprodução inválido."));
    const std::optional<Instant> updatedAt = Instant::parseIso(row.value(u"updated_at").toString());
    if (!updatedAt)
        throw FormatError(QStringLiteral("Data de reprodução inválida."));
    return PlaybackProgress{row.value(u"playback_key").toString(), ChannelItem::fromMap(payload.toMap()),
                            millisField(row, u"position_ms"), millisField(row, u"duration_ms"), *updatedAt};
}

} // namespace orvik
