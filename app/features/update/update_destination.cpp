#include "core/app_shell_destinations.h"

namespace orvik {

std::optional<shell::UpdateScope> AppShellDestinations::updateScope(QQuickItem* from)
{
    return ShellDestinations::updateScope(from);
}

} // namespace orvik
