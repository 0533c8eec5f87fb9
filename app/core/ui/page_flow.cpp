/*
 * Turns a page's stay on the navigator into something a coroutine can await: it suspends until the
 * route closes or the page object is destroyed, whichever comes first.
 */
#include "page_flow.h"

#include "core/ui/app_navigator.h"
#include "core/ui/dialog_flow.h"
#include "state/async_helpers.h"

#include <QQmlComponent>

#include <memory>

namespace orvik::ui {

QCoro::Task<> pushPageAndWait(QPointer<QQuickItem> from, QString path, std::function<void(QQuickItem*)> setUp)
{
    QPointer<AppNavigator> navigator = AppNavigator::of(from);
    QQmlComponent* component = moduleComponent(from, path);
    if (!navigator || !component || !component->isReady())
        co_return;
    QPointer<QQuickItem> page = navigator->push(component);
    if (!page)
        co_return;
    auto done = std::make_shared<SharedCompletion>();
    auto closed = std::make_shared<QMetaObject::Connection>();
    auto gone = std::make_shared<QMetaObject::Connection>();
    *closed = QObject::connect(navigator, &AppNavigator::routeClosed, navigator, [page, done](QQuickItem* route) {
        if (route == page && !done->isSettled())
            done->settle();
    });
    *gone = QObject::connect(page.data(), &QObject::destroyed, [done] {
        // Closing and destruction may both arrive; the check lets only the first settle the
        // completion.
        if (!done->isSettled())
            done->settle();
    });
    // Runs after both connections are made, so a page that closes during its set-up still ends the
    // wait.
    if (setUp)
        setUp(page);
    auto waiting = awaitCompletion(done);
    co_await std::move(waiting);
    // The navigator can outlive the page, and would otherwise keep calling this handler for later
    // routes.
    QObject::disconnect(*closed);
    QObject::disconnect(*gone);
}

} // namespace orvik::ui
