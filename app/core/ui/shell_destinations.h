#pragma once

#include "data/models/channel_item.h"
#include "data/models/series_collection.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;

namespace orvik {

class AppController;

namespace shell {

// What the self-update host offers the settings page: a check for updates now (a
// task that ends with the check) and the installed version's text, each absent
// without a host or a version. `host`, when set, is the host itself: its
// `scopeChanged` signal tells that the check state or the version changed, and its
// `checking` and `installedVersion` properties give the new values.
struct UpdateScope {
    std::function<QCoro::Task<>()> checkNow;
    std::optional<QString> installedVersion;
    QPointer<QObject> host;
};

// The screens the library shell opens beyond its own dialogs. Each screen defines its
// entry beside itself; an entry left unset does nothing and returns at once, so the
// shell also runs with only some of them (as tests install them). The tasks end when
// the screen has closed.
// `from` is the shell's item, for the navigator and notices.
class ShellDestinations {
public:
    virtual ~ShellDestinations() = default;

    virtual QCoro::Task<> openPlayer(QQuickItem* from, AppController& controller, ChannelItem item,
                                     QList<ChannelItem> episodeQueue);
    virtual QCoro::Task<> openLiveGuide(QQuickItem* from, AppController& controller, ChannelItem item);
    virtual QCoro::Task<> openContentDetails(QQuickItem* from, AppController& controller, ChannelItem item,
                                            std::function<void()> onPlay);
    virtual QCoro::Task<> openSeriesDetails(QQuickItem* from, AppController& controller, SeriesCollection collection,
                                           std::function<void(ChannelItem, QList<ChannelItem>)> onPlay);
    virtual QCoro::Task<> openSettings(QQuickItem* from, AppController& controller, UpdateScope updates);
    virtual QCoro::Task<> openDownloads(QQuickItem* from, AppController& controller);
    virtual QCoro::Task<> openFreePairing(QQuickItem* from, AppController& controller);
    // The player on a downloaded copy: `localFilePath` is the file to play instead of
    // the item's network stream (no episode queue).
    virtual QCoro::Task<> openOfflinePlayer(QQuickItem* from, AppController& controller, ChannelItem item,
                                            QString localFilePath);
    // The nearest self-update host, read without depending on it.
    virtual std::optional<UpdateScope> updateScope(QQuickItem* from);
};

// The destinations of one QML engine (so two engines in one process never share).
std::shared_ptr<ShellDestinations> destinationsFor(QQmlEngine* engine);
void setDestinations(QQmlEngine* engine, std::shared_ptr<ShellDestinations> destinations);

} // namespace shell
} // namespace orvik
