#pragma once

#include "data/models/channel_item.h"
#include "data/models/track_records.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace orvik {

class AppCore;

// What the player learned and what the user chose about an item's tracks, kept in
// per-item settings behind in-memory caches the screens read synchronously. Each
// setting is read at most once per run; after that the caches answer and every
// change goes through them.
class TrackChoices {
public:
    explicit TrackChoices(AppCore& core) : m_core(core) {}

    // Track counts.
    std::optional<MediaTrackCapabilities> cachedMediaTrackCapabilities(const ChannelItem& item) const;
    // The stored counts, read once per run. A stored value that is not readable is
    // deleted and reads as absent.
    QCoro::Task<std::optional<MediaTrackCapabilities>> loadMediaTrackCapabilities(ChannelItem item);
    // Merges what the player found; nothing is stored when no count is given.
    QCoro::Task<std::optional<MediaTrackCapabilities>> rememberMediaTrackCapabilities(
        ChannelItem item, std::optional<qint64> audioTrackCount = std::nullopt,
        std::optional<qint64> embeddedSubtitleTrackCount = std::nullopt,
        std::optional<qint64> externalSubtitleCount = std::nullopt);
    // The stored counts, completed from the Xtream server's metadata when the item is
    // an Xtream movie or episode; asking the server never fails the caller.
    QCoro::Task<std::optional<MediaTrackCapabilities>> refreshMediaTrackCapabilities(ChannelItem item);

private:
    QCoro::Task<MediaTrackCapabilities> storeCapabilities(ChannelItem item, MediaTrackCapabilities given);

    AppCore& m_core;
    QHash<QString, MediaTrackCapabilities> m_capabilities;
    QSet<QString> m_capabilitiesLoaded;
};

} // namespace orvik
