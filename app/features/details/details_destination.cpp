#include "core/app_shell_destinations.h"

namespace orvik {

QCoro::Task<> AppShellDestinations::openContentDetails(QQuickItem* from, AppController& controller, ChannelItem item,
                                                       std::function<void()> onPlay)
{
    co_await ShellDestinations::openContentDetails(from, controller, std::move(item), std::move(onPlay));
}

} // namespace orvik
