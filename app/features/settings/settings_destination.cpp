#include "core/app_shell_destinations.h"

namespace orvik {

QCoro::Task<> AppShellDestinations::openSettings(QQuickItem* from, AppController& controller, shell::UpdateScope updates)
{
    co_await ShellDestinations::openSettings(from, controller, std::move(updates));
}

} // namespace orvik
