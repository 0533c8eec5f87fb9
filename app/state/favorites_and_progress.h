#pragma once

#include "data/models/channel_item.h"
#include "data/models/playback_progress.h"
#include "data/models/series_collection.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

class AppCore;

// Favourite flags, resume points, and the stream addresses of an item.
class FavoritesAndProgress {
public:
    explicit FavoritesAndProgress(AppCore& core) : m_core(core) {}

    QCoro::Task<> toggleFavorite(ChannelItem item);
    QCoro::Task<> toggleSeriesFavorite(SeriesCollection folder);

    QCoro::Task<> refreshPlaybackProgress(bool notify = true);
    QCoro::Task<> recordPlaybackProgress(ChannelItem item, PlaybackProgress::Duration duration,
                                         PlaybackProgress::Duration position);
    QCoro::Task<> clearPlaybackProgress(ChannelItem item);
    std::optional<PlaybackProgress> playbackProgressFor(const ChannelItem& item) const;
    PlaybackProgress::Duration resumePositionFor(const ChannelItem& item) const;

    // Built anew on every call: an Xtream item's private address becomes the
    // account's real addresses only here. Throws FormatError.
    QStringList playbackUris(const ChannelItem& item) const;
    QString playbackUri(const ChannelItem& item) const;

private:
    void rebuildContinueWatching();
    void showFavorite(const ChannelItem& item, bool favorite);
    void showSeriesFavorite(const SeriesCollection& folder, bool favorite);

    AppCore& m_core;
};

} // namespace orvik
