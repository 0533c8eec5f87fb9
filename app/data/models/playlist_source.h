#pragma once

#include "core/base/instant.h"
#include "core/base/value.h"

#include <QString>
#include <optional>

namespace orvik {

// One row of the sources table.
struct PlaylistSource {
    QString id;
    QString name;
    QString originType; // "file", "url", "xtream", or "staging" while an import runs
    QString contentHash;
    qint64 version = 1;
    Instant updatedAt;
    qint64 channelCount = 0; // filled by the listing of sources, never written
    std::optional<QString> epgUrl;
    std::optional<Instant> epgUpdatedAt;

    // The 8 stored columns; channel_count is not written.
    ValueMap toMap() const;
    // An unreadable "updated_at" reads as the epoch, an unreadable "epg_updated_at"
    // as none; a missing id, name or origin type fails with a TypeError.
    static PlaylistSource fromMap(const ValueMap& map);

    friend bool operator==(const PlaylistSource&, const PlaylistSource&) = default;
};

} // namespace orvik
