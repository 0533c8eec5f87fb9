#include "core/app_shell_destinations.h"

namespace orvik {

QCoro::Task<> AppShellDestinations::openPlayer(QQuickItem* from, AppController& controller, ChannelItem item,
                                               QList<ChannelItem> episodeQueue)
{
    co_await ShellDestinations::openPlayer(from, controller, std::move(item), std::move(episodeQueue));
}

} // namespace orvik
