#pragma once

#include "core/base/instant.h"
#include "core/base/value.h"
#include "data/models/channel_item.h"

#include <QString>
#include <chrono>

namespace orvik {

// Where a movie or an episode was left, with the rules that decide whether a
// position is worth keeping and when the item counts as watched.
struct PlaybackProgress {
    using Duration = std::chrono::microseconds;

    QString playbackKey;
    ChannelItem item;
    Duration position{0};
    Duration duration{0};
    Instant updatedAt;

    static PlaybackProgress of(const ChannelItem& item, Duration position, Duration duration, Instant updatedAt);
    // The compact JSON array [source id, stable key].
    static QString keyFor(const ChannelItem& item);

    // Zero for a non-positive position or duration, else at most the duration.
    Duration normalizedPosition() const;
    double fraction() const;
    bool isComplete() const;
    bool shouldPersist() const;

    ValueMap toDatabaseMap() const;
    // Fails with a FormatError when the payload is not a JSON object or the time is
    // malformed, and with a TypeError when the item cannot be read.
    static PlaybackProgress fromDatabaseMap(const ValueMap& row);
};

} // namespace orvik
