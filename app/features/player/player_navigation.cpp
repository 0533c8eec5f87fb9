/*
 * Opens player pages on a navigator and keeps the caller waiting until the last of them has gone.
 * openPlayerPage() builds one PlayerChain, connects it to the navigator's signals and lets
 * showPage() push the first route. When a page asks for its next episode, showPage() runs again on
 * the same chain and replaces the route. The coroutine holds the chain strongly while callbacks
 * hold it weakly, so it ends with the wait.
 */
#include "player_navigation.h"

#include "core/ui/app_navigator.h"
#include "core/ui/dialog_flow.h"
#include "core/ui/ui_clock.h"
#include "player_page_state.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"

#include <QQmlEngine>
#include <QQuickWindow>

namespace orvik::player {
namespace {

// One chain of player pages: the route now shown and how a next episode replaces it.
struct PlayerChain {
    QPointer<ui::AppNavigator> navigator;
    QPointer<QQmlComponent> component;
    QPointer<AppController> controller;
    QPointer<ui::UiClock> clock;
    std::function<void(PlayerPageState&)> configure;
    QPointer<QQuickItem> current;
    QPointer<PlayerPageState> state;
    // Shared by every page of the chain. It is settled when the current route closes, when a page
    // cannot be shown, or when the navigator is destroyed.
    std::shared_ptr<SharedCompletion> done = std::make_shared<SharedCompletion>();
    QList<QMetaObject::Connection> connections;
};

void showPage(const std::shared_ptr<PlayerChain>& chain, PlayerPageArguments arguments, QQuickItem* replacing)
{
    if (!chain->navigator || !chain->component) {
        chain->done->settle();
        return;
    }
    auto* state = new PlayerPageState(std::move(arguments), chain->clock);
    state->setImmersiveWindow(chain->navigator->window());
    std::weak_ptr<PlayerChain> weak = chain;
    state->setOpenNextEpisode([weak, state](ChannelItem next) {
        auto held = weak.lock();
        // The current route is tracked weakly and is null once deleted; then there is nothing left
        // to replace.
        if (!held || !held->current)
            return;
        PlayerPageArguments following;
        following.item = std::move(next);
        following.controller = held->controller;
        // The queue travels along so the next page can look up its own follower. The session and
        // local file do not, so that page creates a session of its own.
        following.episodeQueue = state->episodeQueue();
        showPage(held, std::move(following), held->current);
    });
    if (chain->configure)
        chain->configure(*state);
    // Before the replaced page is disposed (inside replace()) and lets the window go.
    state->holdFullScreen();
    QVariantMap properties;
    properties.insert(QStringLiteral("player"), QVariant::fromValue(state));
    QQuickItem* route = replacing ? chain->navigator->replace(replacing, chain->component, properties)
                                  : chain->navigator->push(chain->component, properties);
    if (!route) {
        // No route has become the parent yet, so the state must be deleted here.
        delete state;
        chain->done->settle();
        return;
    }
    // The page state lives as long as its route; it is disposed as soon as the route
    // leaves the stack, not when the item is finally deleted.
    state->setParent(route);
    chain->current = route;
    chain->state = state;
    state->start();
}

} // namespace

QCoro::Task<> openPlayerPage(QQuickItem* from, AppController& controller, PlayerPageRequest request,
                             std::function<void(PlayerPageState&)> configure)
{
    auto chain = std::make_shared<PlayerChain>();
    chain->navigator = ui::AppNavigator::of(from);
    chain->component = ui::moduleComponent(from, QStringLiteral("features/player/PlayerRoute.qml"));
    chain->controller = &controller;
    chain->clock = ui::UiClock::forEngine(qmlEngine(from));
    chain->configure = std::move(configure);
    // Without a navigator or a ready component the task ends at once, and no page is shown.
    if (!chain->navigator || !chain->component || !chain->component->isReady())
        co_return;

    std::weak_ptr<PlayerChain> weak = chain;
    chain->connections.append(QObject::connect(chain->navigator, &ui::AppNavigator::routeReplaced, chain->navigator,
                                               [](QQuickItem* old, QQuickItem*) {
                                                   if (!old)
                                                       return;
                                                   // findChild() works because showPage() made the
                                                   // state a child of its route. Only the old page is
                                                   // disposed here; the chain goes on, so its
                                                   // completion stays open.
                                                   if (auto* state = old->findChild<PlayerPageState*>())
                                                       state->dispose();
                                               }));
    chain->connections.append(QObject::connect(chain->navigator, &ui::AppNavigator::routeClosed, chain->navigator,
                                               [weak](QQuickItem* route) {
                                                   auto held = weak.lock();
                                                   // Other routes close on the same navigator too, such
                                                   // as those of another chain. Only the page now shown
                                                   // ends this one.
                                                   if (!held || !route || route != held->current)
                                                       return;
                                                   if (auto* state = route->findChild<PlayerPageState*>())
                                                       state->dispose();
                                                   held->done->settle();
                                               }));
    // A navigator that is torn down may not report its routes as closed, so its destruction also
    // releases the waiting caller.
    chain->connections.append(QObject::connect(chain->navigator, &QObject::destroyed, [weak] {
        if (auto held = weak.lock())
            held->done->settle();
    }));

    PlayerPageArguments arguments;
    arguments.item = std::move(request.item);
    arguments.controller = &controller;
    arguments.session = std::move(request.session);
    arguments.episodeQueue = std::move(request.episodeQueue);
    arguments.localFilePath = std::move(request.localFilePath);
    showPage(chain, std::move(arguments), nullptr);

    auto waiting = awaitCompletion(chain->done);
    co_await std::move(waiting);
    // The navigator can outlive this chain, and each opening adds three connections to it.
    for (const auto& connection : std::as_const(chain->connections))
        QObject::disconnect(connection);
}

} // namespace orvik::player
