#include "core/app_shell_destinations.h"

namespace orvik {

QCoro::Task<> AppShellDestinations::openLiveGuide(QQuickItem* from, AppController& controller, ChannelItem item)
{
    co_await ShellDestinations::openLiveGuide(from, controller, std::move(item));
}

} // namespace orvik
