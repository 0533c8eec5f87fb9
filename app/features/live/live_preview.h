#pragma once

#include "core/ui/display_mode.h"
#include "data/models/channel_item.h"
#include "features/live/live_guide_model.h"
#include "features/player/playback_session.h"
#include "video/video_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QQuickItem>
#include <QPointer>
#include <QSize>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace orvik {

class AppController;
class StreamDnsResolver;

namespace live {

// The live guide's picture of its selected channel: one playback session at a time,
// a retry when it fails, and the same session handed to the full-screen player so
// the picture goes on without a new connection.
//
// Every start carries a generation; only the latest makes a session, so quick
// channel changes leave one open stream, for the last channel.
class LivePreview : public QObject, public GuidePreview {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(orvik::video::VideoController* videoController READ videoController NOTIFY changed)
    // The picture can be drawn: a controller that has opened its stream.
    Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY changed)
    Q_PROPERTY(double aspectRatio READ aspectRatio NOTIFY changed)
    Q_PROPERTY(QSize videoSize READ videoSize NOTIFY changed)
    Q_PROPERTY(orvik::ui::DisplayMode::Mode displayMode READ displayMode NOTIFY changed)
public:
    // Opens the full-screen player on `session` (shared: the preview shows it again
    // afterwards) and ends when the player has closed.
    using FullscreenOpener = std::function<QCoro::Task<>(ChannelItem item, std::shared_ptr<player::PlaybackSession>)>;

    explicit LivePreview(QObject* parent = nullptr);
    ~LivePreview() override;

    void setController(AppController* controller);
    void setFullscreenOpener(FullscreenOpener opener) { m_opener = std::move(opener); }
    // Replaces the page's own DNS-over-HTTPS resolver (before the first start).
    void useResolver(std::unique_ptr<StreamDnsResolver> resolver);

    QCoro::Task<> restart(ChannelItem item) override;

    // Opening, waiting for data, or waiting to reopen an interrupted stream.
    bool loading() const;
    QString error() const;
    video::VideoController* videoController() const { return currentController().get(); }
    std::shared_ptr<video::VideoController> currentController() const;
    const std::shared_ptr<player::PlaybackSession>& session() const { return m_session; }
    bool hasVideo() const;
    double aspectRatio() const;
    QSize videoSize() const;
    ui::DisplayMode::Mode displayMode() const;
    int generation() const { return m_generation; }
    // Automatic reopenings since the last channel choice, retry or long enough play.
    int recoveryAttempts() const { return m_session ? m_session->recoveryAttempts() : 0; }

    // "Tentar novamente": starts again for the same channel.
    Q_INVOKABLE void retry();
    // OK on the preview: only while a controller has opened its stream.
    Q_INVOKABLE void openFullscreen();
    // The page goes: no running start changes anything any more, the controller is
    // disposed and the resolver closed.
    void release();

signals:
    void changed();
    // The preview should take the focus back (after the full-screen player).
    void focusRequested();

private:
    void watch(const std::shared_ptr<player::PlaybackSession>& session);
    QCoro::Task<> fullscreenTask(std::shared_ptr<player::PlaybackSession> kept);

    QPointer<AppController> m_controller;
    std::shared_ptr<StreamDnsResolver> m_resolver;
    FullscreenOpener m_opener;
    ChannelItem m_item;
    std::shared_ptr<player::PlaybackSession> m_session;
    QList<QMetaObject::Connection> m_connections;
    int m_generation = 0;
    bool m_released = false;
};

// Full screen through the player page pushed over `page`, on the preview's own
// session and with no episode queue.
LivePreview::FullscreenOpener playerPageOpener(QQuickItem* page, AppController* controller);

// Wires a live guide page that was just pushed: its preview plays through
// `controller` and opens the full-screen player, then the guide starts on `item`.
// `adjust` sees the preview before anything opens (tests replace its resolver and
// its player).
void startGuidePage(QQuickItem* page, AppController* controller, ChannelItem item,
                    const std::function<void(LivePreview&)>& adjust = {});

} // namespace live
} // namespace orvik
