/*
 * Shows the free pairing dialog from the given item, passes it the controller by pointer, and
 * completes when the dialog closes, discarding its answer.
 */
#include "core/app_shell_destinations.h"

#include "core/ui/dialog_flow.h"
#include "state/app_controller.h"

namespace orvik {

QCoro::Task<> AppShellDestinations::openFreePairing(QQuickItem* from, AppController& controller)
{
    auto showing = ui::showDialogAndWait(from, QStringLiteral("features/sources/FreePairingDialog.qml"),
                                         {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(&controller)}});
    co_await std::move(showing);
}

} // namespace orvik
