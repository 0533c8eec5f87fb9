/*
 * Gives a screen item the update scope of the nearest host at or above it, or none.
 */
#include "core/app_shell_destinations.h"

#include "features/update/app_update_host.h"

namespace orvik {

std::optional<shell::UpdateScope> AppShellDestinations::updateScope(QQuickItem* from)
{
    if (AppUpdateHost* host = AppUpdateHost::nearest(from))
        return host->scope();
    return std::nullopt;
}

} // namespace orvik
