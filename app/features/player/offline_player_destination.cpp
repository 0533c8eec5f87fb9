#include "core/app_shell_destinations.h"
#include "features/player/player_navigation.h"

namespace orvik {

// A finished copy plays from its file; the item still names what is playing, for the
// title, the resume point and the next episode.
QCoro::Task<> AppShellDestinations::openOfflinePlayer(QQuickItem* from, AppController& controller, ChannelItem item,
                                                      QString localFilePath)
{
    player::PlayerPageRequest request;
    request.item = std::move(item);
    request.localFilePath = std::move(localFilePath);
    auto opening = player::openPlayerPage(from, controller, std::move(request));
    co_await std::move(opening);
}

} // namespace orvik
