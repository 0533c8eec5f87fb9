#pragma once

#include "data/models/channel_item.h"
#include "data/models/playback_progress.h"
#include "playback_session.h"
#include "video/video_value.h"

#include <QPointer>

#include <optional>

namespace orvik {
class AppController;
}

namespace orvik::player {

// The resume point of a movie or an episode: unforced saves paced by time and
// distance, forced ones on pause, seek and close, none before the first seconds, and
// the point forgotten at the item's real end. Live channels keep none.
class ResumeSaver {
public:
    struct Snapshot {
        PlaybackProgress::Duration duration;
        PlaybackProgress::Duration position;
        bool completed = false;
    };

    ResumeSaver(QPointer<AppController> controller, ChannelItem item);

    void setTimings(const PlayerTimings& timings) { m_timings = timings; }

    // What to write now of `value` at `now` (ms), if anything; `force` skips the pacing.
    std::optional<Snapshot> due(const video::VideoValue& value, qint64 now, bool force);
    // Writes in the background; failures go to the developer log.
    void write(const Snapshot& snapshot) const;
    void saveIfDue(const video::VideoValue& value, qint64 now, bool force);
    void forget() const;

private:
    QPointer<AppController> m_controller;
    ChannelItem m_item;
    PlayerTimings m_timings;
    std::chrono::milliseconds m_lastSavedPosition{0};
    std::optional<qint64> m_lastSavedAt;
};

} // namespace orvik::player
