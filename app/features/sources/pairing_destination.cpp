#include "core/app_shell_destinations.h"

namespace orvik {

QCoro::Task<> AppShellDestinations::openFreePairing(QQuickItem* from, AppController& controller)
{
    co_await ShellDestinations::openFreePairing(from, controller);
}

} // namespace orvik
