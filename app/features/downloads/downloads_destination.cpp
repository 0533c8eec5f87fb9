#include "core/app_shell_destinations.h"

namespace orvik {

QCoro::Task<> AppShellDestinations::openDownloads(QQuickItem* from, AppController& controller)
{
    co_await ShellDestinations::openDownloads(from, controller);
}

} // namespace orvik
