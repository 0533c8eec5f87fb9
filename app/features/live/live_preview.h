#pragma once

#include "data/models/channel_item.h"
#include "features/live/live_guide_model.h"
#include "video/video_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QQuickItem>
#include <QPointer>
#include <QElapsedTimer>
#include <QSize>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace orvik {

class AppController;
class StreamDnsResolver;

namespace live {

// The live guide's picture of its selected channel: one stream open at a time, a
// retry when it fails, and the same controller handed to the full-screen player so
// the picture goes on without a new connection.
//
// Every start carries a generation; only the latest changes the state or keeps a
// controller, so quick channel changes leave one open stream, for the last channel.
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
    // "fit", "fill" or "zoom".
    Q_PROPERTY(QString displayMode READ displayMode NOTIFY changed)
public:
    // Opens the full-screen player on `controller` (shared, not handed over) and ends
    // when the player has closed.
    using FullscreenOpener = std::function<QCoro::Task<>(ChannelItem item, std::shared_ptr<video::VideoController>)>;

    static constexpr std::chrono::milliseconds kOpenLimit{25000};

    explicit LivePreview(QObject* parent = nullptr);
    ~LivePreview() override;

    void setController(AppController* controller);
    void setFullscreenOpener(FullscreenOpener opener) { m_opener = std::move(opener); }
    // Replaces the page's own DNS-over-HTTPS resolver (before the first start).
    void useResolver(std::unique_ptr<StreamDnsResolver> resolver);

    QCoro::Task<> restart(ChannelItem item) override;

    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    video::VideoController* videoController() const { return m_video.get(); }
    std::shared_ptr<video::VideoController> currentController() const { return m_video; }
    bool hasVideo() const;
    double aspectRatio() const;
    QSize videoSize() const;
    QString displayMode() const;
    int generation() const { return m_generation; }
    // Automatic reopenings since the last channel choice, retry or long enough play.
    int recoveryAttempts() const { return m_recoveryAttempts; }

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
    // A start for `item`: `automatic` when it reopens an interrupted stream.
    QCoro::Task<> open(ChannelItem item, bool automatic);
    QCoro::Task<bool> tryOpen(QString address, int generation);
    // The shown stream ended or failed: a live channel has no end, so it is reopened
    // after the recovery delays (1, 2, 4, 8 s), then the preview shows it failed.
    void interrupt();
    void handleValue();
    QCoro::Task<> fullscreenTask(std::shared_ptr<video::VideoController> kept);
    void setFailure(int generation, const QString& message);
    void watch(const std::shared_ptr<video::VideoController>& controller);

    QPointer<AppController> m_controller;
    std::shared_ptr<StreamDnsResolver> m_resolver;
    FullscreenOpener m_opener;
    ChannelItem m_item;
    std::shared_ptr<video::VideoController> m_video;
    QMetaObject::Connection m_videoConnection;
    int m_generation = 0;
    bool m_loading = true;
    QString m_error;
    bool m_released = false;
    // While the full-screen player shows the stream, it alone recovers it.
    bool m_fullscreen = false;
    QTimer m_recoveryTimer;
    int m_recoveryAttempts = 0;
    int m_recoveryGeneration = -1; // the start that reopens an interrupted stream
    QElapsedTimer m_sinceRecovery;
    std::chrono::milliseconds m_lastPosition{0};
};

// Full screen through the player page pushed over `page`, on the preview's own
// controller and with no episode queue.
LivePreview::FullscreenOpener playerPageOpener(QQuickItem* page, AppController* controller);

} // namespace live
} // namespace orvik
