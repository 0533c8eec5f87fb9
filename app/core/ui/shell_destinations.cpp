/*
 * Keeps the set of screen-opening actions for a QML engine, with defaults that open nothing. The
 * default coroutines ignore their arguments and finish at once. destinationsFor and
 * setDestinations read and replace the shared pointer in the engine's holder, which starts with
 * the defaults.
 */
#include "shell_destinations.h"

#include "core/ui/per_engine.h"

#include <QQmlEngine>
#include <QVariant>

namespace orvik::shell {

QCoro::Task<> ShellDestinations::openPlayer(QQuickItem*, AppController&, ChannelItem, QList<ChannelItem>)
{
    // Makes the empty body a coroutine, so a finished Task is returned.
    co_return;
}

QCoro::Task<> ShellDestinations::openLiveGuide(QQuickItem*, AppController&, ChannelItem)
{
    co_return;
}

QCoro::Task<> ShellDestinations::openContentDetails(QQuickItem*, AppController&, ChannelItem, std::function<void()>)
{
    co_return;
}

QCoro::Task<> ShellDestinations::openSeriesDetails(QQuickItem*, AppController&, SeriesCollection,
                                                   std::function<void(ChannelItem, QList<ChannelItem>)>)
{
    co_return;
}

QCoro::Task<> ShellDestinations::openSettings(QQuickItem*, AppController&, UpdateScope)
{
    co_return;
}

QCoro::Task<> ShellDestinations::openDownloads(QQuickItem*, AppController&)
{
    co_return;
}

QCoro::Task<> ShellDestinations::openFreePairing(QQuickItem*, AppController&)
{
    co_return;
}

QCoro::Task<> ShellDestinations::openOfflinePlayer(QQuickItem*, AppController&, ChannelItem, QString)
{
    co_return;
}

std::optional<UpdateScope> ShellDestinations::updateScope(QQuickItem*)
{
    return std::nullopt;
}

namespace {

// Held by the engine through a QObject so it goes with the engine.
class DestinationsHolder : public QObject {
public:
    explicit DestinationsHolder(QQmlEngine* engine) : QObject(engine), destinations(std::make_shared<ShellDestinations>()) {}
    // Shared, so a caller still holding the earlier set keeps it alive after setDestinations swaps
    // in another.
    std::shared_ptr<ShellDestinations> destinations;
};

DestinationsHolder* holderFor(QQmlEngine* engine)
{
    return ui::perEngine<DestinationsHolder>(engine, "_orvikShellDestinations");
}

} // namespace

std::shared_ptr<ShellDestinations> destinationsFor(QQmlEngine* engine)
{
    // Without an engine each call makes a new default set that no later call sees.
    return engine ? holderFor(engine)->destinations : std::make_shared<ShellDestinations>();
}

void setDestinations(QQmlEngine* engine, std::shared_ptr<ShellDestinations> destinations)
{
    // A null set is ignored, so the holder keeps its current one and destinationsFor never returns
    // null.
    if (engine && destinations)
        holderFor(engine)->destinations = std::move(destinations);
}

} // namespace orvik::shell
