#include "core/app_shell_destinations.h"

namespace orvik {

QCoro::Task<> AppShellDestinations::openSeriesDetails(QQuickItem* from, AppController& controller,
                                                      SeriesCollection collection,
                                                      std::function<void(ChannelItem, QList<ChannelItem>)> onPlay)
{
    co_await ShellDestinations::openSeriesDetails(from, controller, std::move(collection), std::move(onPlay));
}

} // namespace orvik
