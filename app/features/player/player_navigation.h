#pragma once

#include "data/models/channel_item.h"
#include "video/video_controller.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace orvik {
class AppController;
}

namespace orvik::player {

class PlayerPageState;
class PlaybackSession;

// What the player page plays. `session`: the playback another screen hands over
// (the live preview); the page shows and retries it, and leaves it to its giver.
struct PlayerPageRequest {
    ChannelItem item;
    QList<ChannelItem> episodeQueue;
    std::shared_ptr<PlaybackSession> session;
    std::optional<QString> localFilePath;
};

// Pushes the full-screen player on the navigator that holds `from` and resolves when
// the last page of its chain has closed (each next episode replaces the page before
// it). `configure` sees every page state before it starts (tests shorten waits).
QCoro::Task<> openPlayerPage(QQuickItem* from, AppController& controller, PlayerPageRequest request,
                             std::function<void(PlayerPageState&)> configure = {});

} // namespace orvik::player
