/*
 * Opens QML dialogs and pages by module path and lets a coroutine wait for their result. A path
 * becomes a component cached on the engine, the navigator turns it into a route, and
 * waitForClose() suspends until that route is closed or destroyed. A missing item, engine or
 * navigator ends in a null route, which the waiting side answers at once with an invalid value.
 */
#include "dialog_flow.h"

#include "core/ui/app_navigator.h"
#include "state/async_helpers.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace orvik::ui {

QQmlComponent* moduleComponent(QQuickItem* from, const QString& path)
{
    QQmlEngine* engine = from ? qmlEngine(from) : nullptr;
    if (!engine)
        return nullptr;
    const QString url = QStringLiteral("qrc:/Orvik/") + path;
    // The engine's own children serve as the cache, with the URL as object name, so a component
    // lives as long as its engine.
    if (auto* made = engine->findChild<QQmlComponent*>(url, Qt::FindDirectChildrenOnly))
        return made;
    auto* component = new QQmlComponent(engine, QUrl(url), QQmlComponent::PreferSynchronous, engine);
    component->setObjectName(url);
    // A failed component stays cached too, so later calls get it back from the lookup above
    // without a second warning.
    if (component->isError())
        qWarning("%s did not load: %s", qPrintable(path), qPrintable(component->errorString()));
    return component;
}

QQuickItem* showModuleDialog(QQuickItem* from, const QString& path, const QVariantMap& properties)
{
    AppNavigator* navigator = AppNavigator::of(from);
    QQmlComponent* component = moduleComponent(from, path);
    if (!navigator || !component)
        return nullptr;
    // A dialog that cannot be built is told to the user by the navigator.
    return navigator->showDialog(component, properties);
}

QQuickItem* pushModulePage(QQuickItem* from, const QString& path, const QVariantMap& properties)
{
    AppNavigator* navigator = AppNavigator::of(from);
    QQmlComponent* component = moduleComponent(from, path);
    // A page that is not ready is refused here, while a dialog's component goes to the navigator
    // even when it has errors.
    if (!navigator || !component || !component->isReady())
        return nullptr;
    return navigator->push(component, properties);
}

QCoro::Task<QVariant> waitForClose(QPointer<QQuickItem> route)
{
    QPointer<AppNavigator> navigator = route ? AppNavigator::of(route) : nullptr;
    if (!navigator || !route)
        co_return QVariant();
    // Shared between this coroutine and the two handlers, so either side can finish first.
    auto done = std::make_shared<SharedCompletion>();
    auto answer = std::make_shared<QVariant>();
    auto closed = std::make_shared<QMetaObject::Connection>();
    auto gone = std::make_shared<QMetaObject::Connection>();
    *closed = QObject::connect(navigator, &AppNavigator::routeClosed, navigator,
                               [route, done, answer](QQuickItem* closedRoute) {
                                   // The signal reports other routes as well; a dialog closing on
                                   // top of this one must not end the wait.
                                   if (closedRoute != route || done->isSettled())
                                       return;
                                   *answer = route ? route->property("answer") : QVariant();
                                   done->settle();
                               });
    // A route that goes without its navigator closing it (the window is torn down)
    // still ends the wait.
    *gone = QObject::connect(route.data(), &QObject::destroyed, [done] {
        // The answer stays invalid on this path, as the property is only read when the navigator
        // closes the route.
        if (!done->isSettled())
            done->settle();
    });
    auto waiting = awaitCompletion(done);
    co_await std::move(waiting);
    QObject::disconnect(*closed);
    QObject::disconnect(*gone);
    co_return *answer;
}

QCoro::Task<QVariant> showDialogAndWait(QPointer<QQuickItem> from, QString path, QVariantMap properties)
{
    QPointer<QQuickItem> dialog = showModuleDialog(from, path, properties);
    auto waiting = waitForClose(dialog);
    const QVariant answer = co_await std::move(waiting);
    co_return answer;
}

} // namespace orvik::ui
