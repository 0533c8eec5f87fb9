#pragma once

#include "core/base/url.h"
#include "core/ui/display_mode.h"
#include "data/models/channel_item.h"
#include "data/models/epg_program.h"
#include "data/models/playback_progress.h"
#include "services/dns/stream_dns_resolver.h"
#include "services/dns/stream_playback_policy.h"
#include "next_episode_countdown.h"
#include "playback_session.h"
#include "player_controls.h"
#include "resume_saver.h"
#include "subtitle_playback.h"
#include "video/video_controller.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvik {
class AppController;
namespace ui {
class UiClock;
}
} // namespace orvik

namespace orvik::player {

struct PlayerPageArguments {
    ChannelItem item;
    QPointer<AppController> controller;
    // The playback another screen hands over (the live preview): the page shows it,
    // retries it and leaves it running for its giver when it closes.
    std::shared_ptr<PlaybackSession> session;
    QList<ChannelItem> episodeQueue;
    std::optional<QString> localFilePath;
};

// The full-screen player's state and behaviour over its playback session: resume
// points, the next episode, the overlay and the remote's keys. The QML page draws it and hands it
// its focus targets. Every wait re-checks that the page is still open.
class PlayerPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the player's entry")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString groupName READ groupName CONSTANT)
    Q_PROPERTY(bool isLive READ isLive CONSTANT)
    Q_PROPERTY(bool hasTrackChoices READ hasTrackChoices CONSTANT)
    Q_PROPERTY(orvik::video::VideoController* video READ videoObject NOTIFY videoChanged)
    Q_PROPERTY(bool showVideo READ showVideo NOTIFY changed)
    Q_PROPERTY(double videoAspect READ videoAspect NOTIFY changed)
    Q_PROPERTY(int videoWidth READ videoWidth NOTIFY changed)
    Q_PROPERTY(int videoHeight READ videoHeight NOTIFY changed)
    Q_PROPERTY(orvik::ui::DisplayMode::Mode displayMode READ displayMode NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Playing, but waiting for data (or for a recovery): the loading sign shows over
    // the picture without taking the transport away.
    Q_PROPERTY(bool stalled READ stalled NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)
    Q_PROPERTY(bool overlayShown READ overlayShown NOTIFY changed)
    Q_PROPERTY(bool muted READ muted NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool transportSelected READ transportSelected NOTIFY changed)
    Q_PROPERTY(int transportIndex READ transportIndex NOTIFY changed)
    Q_PROPERTY(double positionMs READ positionMs NOTIFY changed)
    Q_PROPERTY(double durationMs READ durationMs NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString caption READ caption NOTIFY changed)
    Q_PROPERTY(bool guidePending READ guidePending NOTIFY changed)
    Q_PROPERTY(QString guideNow READ guideNow NOTIFY changed)
    Q_PROPERTY(QString guideNext READ guideNext NOTIFY changed)
    Q_PROPERTY(int nextEpisodeCountdown READ nextEpisodeCountdown NOTIFY changed)
    Q_PROPERTY(QString nextEpisodeTitle READ nextEpisodeTitle NOTIFY changed)
    Q_PROPERTY(bool showNextEpisodePrompt READ showNextEpisodePrompt NOTIFY changed)
    // The overlay and its keys; the page hands its focus targets to it.
    Q_PROPERTY(orvik::player::PlayerControls* controls READ controls CONSTANT)

public:
    PlayerPageState(PlayerPageArguments arguments, ui::UiClock* clock, QObject* parent = nullptr);
    ~PlayerPageState() override;

    // Before start().
    // The first three apply to the page's own session, not to one handed over.
    void setVideoFactory(PlayerVideoFactory factory);
    void setDnsResolver(std::unique_ptr<StreamDnsResolver> resolver);
    void setTimings(PlayerTimings timings);
    // Console lines ("[OrvikPlayer] ..."); standard output by default.
    void setConsole(std::function<void(const QString&)> console) { m_console = std::move(console); }
    // Replaces this page's route with the next episode's page.
    void setOpenNextEpisode(std::function<void(ChannelItem)> open) { m_openNext = std::move(open); }
    // The candidate addresses of the item; the state object's by default.
    void setCandidateSource(std::function<QStringList(const ChannelItem&)> source);
    // The window made full screen while the page is open.
    void setImmersiveWindow(QWindow* window) { m_window = window; }
    // Takes the window's full screen now, before start(): a page that replaces
    // another takes it before the old one lets it go, so the window stays full screen.
    void holdFullScreen();

    // Set-up: watchdog, guide, full screen, then the take-over or the first open.
    void start();
    // Cancels the timers, saves the resume point, releases what the page owns and
    // gives the window its earlier state back. Runs once; the destructor calls it.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    const ChannelItem& item() const { return m_args.item; }
    const QList<ChannelItem>& episodeQueue() const { return m_args.episodeQueue; }
    QString title() const { return m_args.item.name; }
    QString groupName() const { return m_args.item.groupName; }
    bool isLive() const { return m_args.item.kind == ContentKind::live; }
    bool hasTrackChoices() const { return !isLive(); }
    video::VideoController* videoObject() const { return m_session->video().get(); }
    const std::shared_ptr<video::VideoController>& video() const { return m_session->video(); }
    const std::shared_ptr<PlaybackSession>& session() const { return m_session; }
    // The session is the page's own, not handed over.
    bool ownsSession() const { return m_ownsSession; }
    bool showVideo() const;
    double videoAspect() const;
    int videoWidth() const;
    int videoHeight() const;
    ui::DisplayMode::Mode displayMode() const;
    bool loading() const { return m_session->loading(); }
    bool stalled() const { return m_session->stalled(); }
    QString error() const { return m_session->error().value_or(QString()); }
    bool hasError() const { return m_session->error().has_value(); }
    PlayerControls* controls() const { return m_controls.get(); }
    bool controlsVisible() const { return m_controls->visible(); }
    // Waiting for data counts as loading: the top bar with its way back shows too.
    bool overlayShown() const { return controlsVisible() || loading() || stalled() || hasError(); }
    bool muted() const { return m_muted; }
    bool playing() const;
    bool transportSelected() const { return m_controls->transportSelected(); }
    int transportIndex() const { return m_controls->transportIndex(); }
    double positionMs() const;
    double durationMs() const;
    QString elapsedText() const;
    QString totalText() const;
    QString caption() const;
    bool guidePending() const { return m_guidePending; }
    QString guideNow() const;
    QString guideNext() const;
    int nextEpisodeCountdown() const { return m_countdown.secondsLeft().value_or(-1); }
    QString nextEpisodeTitle() const;
    bool showNextEpisodePrompt() const;
    int recoveryAttempts() const { return m_session->recoveryAttempts(); }
    bool recoveryPending() const { return m_session->recoveryPending(); }
    bool pausedByUser() const { return m_session->pausedByUser(); }
    std::optional<Url> lastUri() const { return m_session->lastUri(); }
    std::optional<ChannelItem> nextEpisode() const;

    // (Re)opens the item from scratch; true when playback started. A call while one
    // runs answers false and does nothing.
    QCoro::Task<bool> initialize(std::chrono::milliseconds resume, std::optional<Url> preferredUri = std::nullopt,
                                 bool automatic = false);

    // The remote's keys; true when handled. `playerHasFocus`: the page itself holds
    // the focus (no button does).
    bool handleRemoteKey(const QKeyEvent& event);
    // For QML: the key, its native scan code and whether it repeats.
    Q_INVOKABLE bool handleKey(int key, quint32 nativeScanCode = 0, bool autoRepeat = false);

    Q_INVOKABLE void retryManually();
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void seekBy(int deltaMs);
    Q_INVOKABLE void seekFromSlider(double positionMs);
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleControls();
    Q_INVOKABLE void showControls();
    Q_INVOKABLE void selectVodTransport(int index);
    Q_INVOKABLE void playNextEpisodeNow();
    Q_INVOKABLE void cancelNextEpisode();
    // "Áudio e legendas": the track and subtitle dialog opens here.
    Q_INVOKABLE void showTrackSelector();

signals:
    void changed();
    void videoChanged();

private:
    using Clock = std::chrono::milliseconds;

    qint64 now() const;
    void rebuild();
    void logConsole(const QString& line) const;
    void logFailure(const Url& address, std::exception_ptr error);

    QCoro::Task<void> startInitializedPlayer(std::chrono::milliseconds resume);
    void watchSession();
    void handleOpeningStarted();
    void handleOpened();

    // Track and subtitle hooks: the dialog's feature fills them in.
    QCoro::Task<void> loadTracks(std::shared_ptr<video::VideoController> controller);
    QCoro::Task<void> restoreTracksAfterPlaybackStarts(std::shared_ptr<video::VideoController> controller);
    QCoro::Task<void> applyStoredSubtitle(std::shared_ptr<video::VideoController> controller);
    QCoro::Task<void> showTrackSelectorTask();
    // Resolves after `ms` on the page's clock.
    QCoro::Task<void> pause(int ms);

    void handlePlaybackValue();

    void persistPlaybackProgress(bool force);

    void startNextEpisodeCountdown(ChannelItem next);
    void openNextEpisode(ChannelItem next);

    QCoro::Task<void> togglePlayTask();
    QCoro::Task<void> seekByTask(std::chrono::milliseconds delta);
    QCoro::Task<void> seekFromSliderTask(std::chrono::milliseconds target);
    QCoro::Task<void> toggleMuteTask();

    void startGuide();
    QCoro::Task<void> loadGuide();

    void cancelTimer(int& id);

    PlayerPageArguments m_args;
    QPointer<ui::UiClock> m_clock;
    QElapsedTimer m_elapsed;
    PlayerTimings m_timings;
    std::function<void(const QString&)> m_console;
    std::function<void(ChannelItem)> m_openNext;
    QPointer<QWindow> m_window;

    std::shared_ptr<PlaybackSession> m_session;
    bool m_ownsSession = true;
    std::shared_ptr<StreamDnsResolver> m_resolver;
    QList<QMetaObject::Connection> m_sessionConnections;
    bool m_muted = false;
    int m_guideTimer = 0;
    bool m_guidePending = false;
    ProgramGuide m_guide;
    int m_guideGeneration = 0;
    bool m_completionHandled = false;
    ResumeSaver m_saver;
    NextEpisodeCountdown m_countdown;
    std::unique_ptr<PlayerControls> m_controls;
    bool m_fullScreen = false;
    bool m_disposed = false;
    std::shared_ptr<SubtitlePlayback> m_subtitles;
};

} // namespace orvik::player
