/*
 * Links the app shell to the player: openPlayer() packs the item and its episode queue into a
 * request and finishes when openPlayerPage() does.
 */
#include "core/app_shell_destinations.h"
#include "features/player/player_navigation.h"

namespace orvik {

QCoro::Task<> AppShellDestinations::openPlayer(QQuickItem* from, AppController& controller, ChannelItem item,
                                               QList<ChannelItem> episodeQueue)
{
    player::PlayerPageRequest request;
    request.item = std::move(item);
    request.episodeQueue = std::move(episodeQueue);
    auto opening = player::openPlayerPage(from, controller, std::move(request));
    co_await std::move(opening);
}

} // namespace orvik
