#pragma once

#include "core/base/url.h"
#include "data/models/channel_item.h"
#include "data/models/epg_program.h"
#include "data/models/playback_progress.h"
#include "services/dns/stream_dns_resolver.h"
#include "services/dns/stream_playback_policy.h"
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

// The page's waits. Tests with real streams shorten them; everything else runs on
// these values.
struct PlayerTimings {
    int watchdogMs = 4000;        // stall check period
    int liveStallMs = 14000;      // a live stream without progress this long is reopened
    int vodStallMs = 24000;       // the same for movies and episodes
    int openLimitMs = 25000;      // one open, from making the controller to playing
    int progressResetMs = 12000;  // progress after a recovery that forgives earlier attempts
    int saveIntervalMs = 8000;    // unforced resume-point saves at most this often
    int saveDistanceMs = 3000;    // and only when the position moved this far
    int minimumSaveMs = 15000;    // no resume point before this position
    int movementMs = 400;         // position steps below this are not progress
    int countdownTickMs = 1000;   // next-episode countdown step
    int guideRefreshMs = 60000;   // live now/next refresh
    int guideLimitMs = 8000;      // one guide read
};

// Makes the controllers the page opens; tests hand in fakes.
struct PlayerVideoFactory {
    std::function<std::shared_ptr<video::VideoController>(const Url& address, std::optional<StreamFormatHint> hint,
                                                          const video::VideoHttpHeaders& headers)>
        network;
    std::function<std::shared_ptr<video::VideoController>(const QString& path)> file;

    // libmpv controllers with the options the live preview uses too.
    static PlayerVideoFactory libmpv();
};

// The options every player open passes (the live preview passes the same).
video::VideoPlayerOptions playerVideoOptions();
// The two headers of every network open.
video::VideoHttpHeaders playerHttpHeaders();

struct PlayerPageArguments {
    ChannelItem item;
    QPointer<AppController> controller;
    // An initialised controller handed over by the live preview; the page does not own
    // it unless it reopens the stream itself.
    std::shared_ptr<video::VideoController> videoController;
    QList<ChannelItem> episodeQueue;
    std::optional<QString> localFilePath;
};

// The full-screen player's state and behaviour: opening the item (candidates, DNS
// fallback, time limit, resume), recovery from stalls, resume points, the next
// episode, the overlay and the remote's keys. The QML page draws it and hands it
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
    Q_PROPERTY(QString displayMode READ displayMode NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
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
    // The focus targets, handed in by the page: the page itself and the three
    // transport buttons.
    Q_PROPERTY(QQuickItem* playerFocus MEMBER m_playerFocus NOTIFY focusTargetsChanged)
    Q_PROPERTY(QQuickItem* seekBackwardFocus MEMBER m_seekBackwardFocus NOTIFY focusTargetsChanged)
    Q_PROPERTY(QQuickItem* playFocus MEMBER m_playFocus NOTIFY focusTargetsChanged)
    Q_PROPERTY(QQuickItem* seekForwardFocus MEMBER m_seekForwardFocus NOTIFY focusTargetsChanged)
    Q_PROPERTY(QQuickItem* nextEpisodeFocus MEMBER m_nextEpisodeFocus NOTIFY focusTargetsChanged)
    Q_PROPERTY(QQuickItem* nextEpisodeCancelFocus MEMBER m_nextEpisodeCancelFocus NOTIFY focusTargetsChanged)
    Q_PROPERTY(QQuickItem* retryFocus MEMBER m_retryFocus NOTIFY focusTargetsChanged)

public:
    PlayerPageState(PlayerPageArguments arguments, ui::UiClock* clock, QObject* parent = nullptr);
    ~PlayerPageState() override;

    // Before start().
    void setVideoFactory(PlayerVideoFactory factory) { m_factory = std::move(factory); }
    void setDnsResolver(std::unique_ptr<StreamDnsResolver> resolver) { m_resolver = std::move(resolver); }
    void setTimings(PlayerTimings timings) { m_timings = timings; }
    // Console lines ("[OrvikPlayer] ..."); standard output by default.
    void setConsole(std::function<void(const QString&)> console) { m_console = std::move(console); }
    // Replaces this page's route with the next episode's page.
    void setOpenNextEpisode(std::function<void(ChannelItem)> open) { m_openNext = std::move(open); }
    // The candidate addresses of the item; the state object's by default.
    void setCandidateSource(std::function<QStringList(const ChannelItem&)> source) { m_candidates = std::move(source); }
    // The window made full screen while the page is open.
    void setImmersiveWindow(QWindow* window) { m_window = window; }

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
    video::VideoController* videoObject() const { return m_video.get(); }
    const std::shared_ptr<video::VideoController>& video() const { return m_video; }
    bool ownsPlayer() const { return m_ownsPlayer; }
    bool showVideo() const;
    double videoAspect() const;
    int videoWidth() const;
    int videoHeight() const;
    QString displayMode() const;
    bool loading() const { return m_loading; }
    QString error() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    bool controlsVisible() const { return m_controlsVisible; }
    bool overlayShown() const { return m_controlsVisible || m_loading || m_error; }
    bool muted() const { return m_muted; }
    bool playing() const;
    bool transportSelected() const { return m_transportSelected; }
    int transportIndex() const { return m_transportIndex; }
    double positionMs() const;
    double durationMs() const;
    QString elapsedText() const;
    QString totalText() const;
    QString caption() const;
    bool guidePending() const { return m_guidePending; }
    QString guideNow() const;
    QString guideNext() const;
    int nextEpisodeCountdown() const { return m_nextEpisodeCountdown.value_or(-1); }
    QString nextEpisodeTitle() const;
    bool showNextEpisodePrompt() const;
    int recoveryAttempts() const { return m_recoveryAttempts; }
    bool recoveryPending() const { return m_recoveryTimer != 0; }
    bool pausedByUser() const { return m_pausedByUser; }
    std::optional<Url> lastUri() const { return m_lastUri; }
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
    void focusTargetsChanged();

private:
    struct ProgressSnapshot {
        PlaybackProgress::Duration duration;
        PlaybackProgress::Duration position;
        bool completed = false;
    };
    using Clock = std::chrono::milliseconds;

    qint64 now() const;
    void rebuild();
    void logConsole(const QString& line) const;
    void logFailure(const Url& address, std::exception_ptr error);

    QCoro::Task<void> openStream(Url address, std::chrono::milliseconds resume);
    QCoro::Task<void> openLocalFile(QString path, std::chrono::milliseconds resume);
    QCoro::Task<void> startController(std::shared_ptr<video::VideoController> controller,
                                      std::chrono::milliseconds resume, bool seekLive);
    QCoro::Task<void> startInitializedPlayer(std::chrono::milliseconds resume);
    QCoro::Task<void> releaseController();
    void markReady(const Url& address, bool automatic);
    void attachListener(const std::shared_ptr<video::VideoController>& controller);
    void detachListener();

    // Track and subtitle hooks: the dialog's feature fills them in.
    QCoro::Task<void> loadTracks(std::shared_ptr<video::VideoController> controller);
    QCoro::Task<void> restoreTracksAfterPlaybackStarts(std::shared_ptr<video::VideoController> controller);
    QCoro::Task<void> applyStoredSubtitle(std::shared_ptr<video::VideoController> controller);
    QCoro::Task<void> showTrackSelectorTask();
    // Resolves after `ms` on the page's clock.
    QCoro::Task<void> pause(int ms);

    void handlePlaybackValue();
    // The item reached its real end (never for a live channel).
    bool finished(const video::VideoValue& value) const;
    // A live channel whose stream ended: its server went away.
    bool liveEnded(const video::VideoValue& value) const;
    void startWatchdog();
    void watchdogTick();
    void scheduleAutomaticRecovery(const QString& reason);
    QCoro::Task<void> recoverPlayback();

    std::optional<ProgressSnapshot> progressToSave(bool force);
    QCoro::Task<void> writeProgress(ProgressSnapshot snapshot);
    void persistPlaybackProgress(bool force);
    void clearProgress();

    void startNextEpisodeCountdown(ChannelItem next);
    void countdownTick(ChannelItem next);
    void stopNextEpisodeTimer();
    void openNextEpisode(ChannelItem next);

    void scheduleHide();
    void focus(QQuickItem* target);
    // Whether `target` itself holds the window's focus.
    bool holdsFocus(const QQuickItem* target) const;
    QCoro::Task<void> togglePlayTask();
    QCoro::Task<void> seekByTask(std::chrono::milliseconds delta);
    QCoro::Task<void> toggleMuteTask();

    void startGuide();
    QCoro::Task<void> loadGuide();

    void run(QCoro::Task<void> task);
    void cancelTimer(int& id);

    PlayerPageArguments m_args;
    QPointer<ui::UiClock> m_clock;
    QElapsedTimer m_elapsed;
    PlayerTimings m_timings;
    PlayerVideoFactory m_factory;
    std::unique_ptr<StreamDnsResolver> m_resolver;
    std::function<void(const QString&)> m_console;
    std::function<void(ChannelItem)> m_openNext;
    std::function<QStringList(const ChannelItem&)> m_candidates;
    QPointer<QWindow> m_window;

    std::shared_ptr<video::VideoController> m_video;
    QMetaObject::Connection m_listener;
    bool m_ownsPlayer = true;
    bool m_loading = true;
    bool m_controlsVisible = true;
    bool m_muted = false;
    std::optional<QString> m_error;
    int m_hideTimer = 0;
    int m_guideTimer = 0;
    int m_nextEpisodeTimer = 0;
    int m_watchdogTimer = 0;
    int m_recoveryTimer = 0;
    QPointer<QQuickItem> m_playerFocus;
    QPointer<QQuickItem> m_seekBackwardFocus;
    QPointer<QQuickItem> m_playFocus;
    QPointer<QQuickItem> m_seekForwardFocus;
    QPointer<QQuickItem> m_nextEpisodeFocus;
    QPointer<QQuickItem> m_nextEpisodeCancelFocus;
    QPointer<QQuickItem> m_retryFocus;
    bool m_guidePending = false;
    ProgramGuide m_guide;
    int m_guideGeneration = 0;
    std::optional<int> m_nextEpisodeCountdown;
    bool m_completionHandled = false;
    bool m_initializing = false;
    bool m_recovering = false;
    bool m_pausedByUser = false;
    bool m_transportSelected = false;
    int m_transportIndex = 1;
    int m_recoveryAttempts = 0;
    std::optional<Url> m_lastUri;
    std::chrono::milliseconds m_lastPosition{0};
    std::chrono::milliseconds m_lastSavedPosition{0};
    qint64 m_lastProgressAt = 0;
    std::optional<qint64> m_lastSavedAt;
    std::optional<qint64> m_lastRecoveryAt;
    bool m_fullScreen = false;
    bool m_disposed = false;
    std::shared_ptr<SubtitlePlayback> m_subtitles;
};

} // namespace orvik::player
