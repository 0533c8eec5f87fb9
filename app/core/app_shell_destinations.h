#pragma once

#include "core/ui/shell_destinations.h"

namespace orvik {

// The application's screens behind the library shell's entries. Each entry is
// defined beside the screen it opens (features/<screen>/*_destination.cpp), so a
// screen and the way into it change together.
class AppShellDestinations final : public shell::ShellDestinations {
public:
    QCoro::Task<> openPlayer(QQuickItem* from, AppController& controller, ChannelItem item,
                             QList<ChannelItem> episodeQueue) override;
    QCoro::Task<> openLiveGuide(QQuickItem* from, AppController& controller, ChannelItem item) override;
    QCoro::Task<> openContentDetails(QQuickItem* from, AppController& controller, ChannelItem item,
                                     std::function<void()> onPlay) override;
    QCoro::Task<> openSeriesDetails(QQuickItem* from, AppController& controller, SeriesCollection collection,
                                    std::function<void(ChannelItem, QList<ChannelItem>)> onPlay) override;
    QCoro::Task<> openSettings(QQuickItem* from, AppController& controller, shell::UpdateScope updates) override;
    QCoro::Task<> openDownloads(QQuickItem* from, AppController& controller) override;
    QCoro::Task<> openOfflinePlayer(QQuickItem* from, AppController& controller, ChannelItem item,
                                    QString localFilePath) override;
    QCoro::Task<> openFreePairing(QQuickItem* from, AppController& controller) override;
    std::optional<shell::UpdateScope> updateScope(QQuickItem* from) override;
};

} // namespace orvik
