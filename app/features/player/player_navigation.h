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

// What the player page plays. `videoController`: an initialised controller another
// screen hands over (the live preview); the page uses it without owning it, unless
// it reopens the stream itself, in which case the handed-over one is disposed and
// its giver must check `isDisposed()` before using it again.
struct PlayerPageRequest {
    ChannelItem item;
    QList<ChannelItem> episodeQueue;
    std::shared_ptr<video::VideoController> videoController;
    std::optional<QString> localFilePath;
};

// Pushes the full-screen player on the navigator that holds `from` and resolves when
// the last page of its chain has closed (each next episode replaces the page before
// it). `configure` sees every page state before it starts (tests shorten waits).
QCoro::Task<> openPlayerPage(QQuickItem* from, AppController& controller, PlayerPageRequest request,
                             std::function<void(PlayerPageState&)> configure = {});

} // namespace orvik::player
