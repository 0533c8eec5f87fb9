/*
 * Opens the settings page as a route above the given item, hands it the update scope and completes
 * only once that route has closed.
 */
#include "core/app_shell_destinations.h"

#include "core/ui/dialog_flow.h"
#include "features/settings/settings_page.h"
#include "state/app_controller.h"

namespace orvik {

QCoro::Task<> AppShellDestinations::openSettings(QQuickItem* from, AppController& controller, shell::UpdateScope updates)
{
    QPointer<QQuickItem> route = ui::pushModulePage(
        from, QStringLiteral("features/settings/SettingsPage.qml"),
        {{QStringLiteral("controller"), QVariant::fromValue<QObject*>(&controller)}});
    if (!route)
        co_return;
    // A route whose settings property holds no SettingsPageModel still opens, but without the
    // scope.
    if (auto* page = qobject_cast<settings::SettingsPageModel*>(route->property("settings").value<QObject*>()))
        page->setUpdateScope(std::move(updates));
    auto waiting = ui::waitForClose(route);
    co_await std::move(waiting);
}

} // namespace orvik
