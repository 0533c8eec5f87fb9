/*
 * Holds its caller until the downloads screen is gone, whether its route was closed or the page
 * object was destroyed; either signal settles one shared completion that the coroutine waits on.
 * Without a navigator, a ready component or a pushed page it ends at once.
 */
#include "core/app_shell_destinations.h"

#include "core/ui/app_navigator.h"
#include <QQmlComponent>
#include "core/ui/dialog_flow.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"

#include <QPointer>

namespace orvik {

// Pushes the downloads screen and ends when it has left the navigator.
QCoro::Task<> AppShellDestinations::openDownloads(QQuickItem* from, AppController& controller)
{
    QPointer<ui::AppNavigator> navigator = ui::AppNavigator::of(from);
    QQmlComponent* component = ui::moduleComponent(from, QStringLiteral("features/downloads/DownloadsPage.qml"));
    if (!navigator || !component || !component->isReady())
        co_return;
    QVariantMap properties;
    properties.insert(QStringLiteral("controller"), QVariant::fromValue<QObject*>(&controller));
    QPointer<QQuickItem> page = navigator->push(component, properties);
    if (!page)
        co_return;
    auto closed = std::make_shared<SharedCompletion>();
    auto onClose = QObject::connect(navigator, &ui::AppNavigator::routeClosed, navigator, [page, closed](QQuickItem* route) {
        if (route == page)
            closed->settle();
    });
    // A page destroyed without a routeClosed signal would otherwise leave the wait open.
    auto onGone = QObject::connect(page.data(), &QObject::destroyed, [closed] { closed->settle(); });
    auto waiting = awaitCompletion(closed);
    co_await std::move(waiting);
    // The navigator can outlive the page, so its connection is removed by hand.
    QObject::disconnect(onClose);
    QObject::disconnect(onGone);
}

} // namespace orvik
