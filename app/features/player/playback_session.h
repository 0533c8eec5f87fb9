#pragma once

#include "core/base/errors.h"
#include "core/base/url.h"
#include "data/models/channel_item.h"
#include "services/dns/stream_dns_resolver.h"
#include "services/dns/stream_playback_policy.h"
#include "video/video_controller.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcPlayer)

class QTimer;

namespace orvik {
class AppController;
namespace ui {
class UiClock;
}
} // namespace orvik

namespace orvik::player {

// The player's waits. Tests with real streams shorten them; everything else runs on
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

// Makes the controllers a session opens; tests hand in fakes.
struct PlayerVideoFactory {
    std::function<std::shared_ptr<video::VideoController>(const Url& address, std::optional<StreamFormatHint> hint,
                                                          const video::VideoHttpHeaders& headers)>
        network;
    std::function<std::shared_ptr<video::VideoController>(const QString& path)> file;

    // libmpv controllers with the player's options.
    static PlayerVideoFactory libmpv();
};

// The options every open passes.
video::VideoPlayerOptions playerVideoOptions();
// The two headers of every network open.
video::VideoHttpHeaders playerHttpHeaders();

// For the logs: a failure's kind ("VideoError", "TimeoutError", ...) and its own
// message, never an address.
QString playbackErrorType(std::exception_ptr error);
QString playbackErrorMessage(std::exception_ptr error);

// A session disposed while one of its waits ran: the work stops quietly.
class PlaybackClosed : public OrvikError {
public:
    PlaybackClosed() : OrvikError(QStringLiteral("A reprodução foi encerrada.")) {}
};

// Runs player work that nobody waits for: a session closed meanwhile ends it quietly,
// any other failure goes to the player's log.
void detachPlayback(QCoro::Task<void> task);

// The playback of one item, for whichever screen shows it: opening it (the distinct
// candidates, the DNS-over-HTTPS fallback, the open limit, the headers, the failure
// sentences), the stall watchdog, and the recovery ladder (1, 2, 4, 8 s) that reopens
// a stalled or interrupted stream. A live channel has no end: its end-of-file is an
// interruption; a movie's end is its end.
//
// The live preview hands its session to the full-screen player, so the picture goes
// on over one connection and only the session recovers it, whoever shows it. One
// controller at a time: the previous stream is closed before the next one opens.
class PlaybackSession : public QObject {
    Q_OBJECT
public:
    explicit PlaybackSession(ChannelItem item, QObject* parent = nullptr);
    ~PlaybackSession() override;

    // Set-up, before the first open.
    void setController(AppController* controller) { m_app = controller; }
    void setVideoFactory(PlayerVideoFactory factory) { m_factory = std::move(factory); }
    // A resolver the caller closes (the session closes only the one it made).
    void setDnsResolver(std::shared_ptr<StreamDnsResolver> resolver)
    {
        m_resolver = std::move(resolver);
        m_ownsResolver = false;
    }
    void setTimings(PlayerTimings timings) { m_timings = timings; }
    // The screen's clock for every wait; none: real timers.
    void setClock(ui::UiClock* clock);
    // The candidate addresses of the item; the application's by default.
    void setCandidateSource(std::function<QStringList(const ChannelItem&)> source) { m_candidates = std::move(source); }
    // An offline copy: opened instead of any address.
    void setLocalFile(std::optional<QString> path) { m_localFile = std::move(path); }

    // Takes an initialised controller as the one playing (a stream opened elsewhere).
    void adopt(std::shared_ptr<video::VideoController> controller);

    const ChannelItem& item() const { return m_item; }
    bool isLive() const { return m_item.kind == ContentKind::live; }
    const std::shared_ptr<video::VideoController>& video() const { return m_video; }
    // A controller that has opened its stream and can be drawn.
    bool hasPicture() const;
    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    bool opening() const { return m_opening; }
    // Between a recovery's scheduling and the end of its reopening.
    bool recovering() const { return m_recoveryTimer != 0 || m_recovering; }
    int recoveryAttempts() const { return m_recoveryAttempts; }
    bool recoveryPending() const { return m_recoveryTimer != 0; }
    std::optional<Url> lastUri() const { return m_lastUri; }
    std::chrono::milliseconds lastPosition() const { return m_lastPosition; }
    // The furthest place this playback opened at or played to since the viewer last
    // sought back. A reopen that its server answers from the first byte plays from the
    // start; the resume point stays here until the picture is back.
    std::chrono::milliseconds placeReached() const { return m_placeReached; }
    bool pausedByUser() const { return m_pausedByUser; }
    bool isDisposed() const { return m_disposed; }
    // The item reached its real end (never for a live channel).
    bool finished(const video::VideoValue& value) const
    {
        return value.completed && !isLive() && !endedUnread(value) && !endedShort(value);
    }
    // A live channel whose stream ended: its server went away.
    bool liveEnded(const video::VideoValue& value) const;
    // A movie whose player reports its end though it never moved from where it opened,
    // far from its end: it could not be read (an MP4 with its index at the end, from a
    // server that ignores ranges), so it is a failure, not the end.
    bool endedUnread(const video::VideoValue& value) const;
    // A movie whose player reports its end some seconds before its known length, or
    // whose server closed the stream short of the length it announced: a cut.
    bool endedShort(const video::VideoValue& value) const;
    // A movie reopened where it ended early that ends there again, its server having
    // sent all it announced: the content ends there, whatever length the file states.
    bool endedAtContentEnd(const video::VideoValue& value) const;
    // The stream stopped short of a real end, so it is recovered: a live end, an
    // unread movie or one cut part-way.
    bool endedEarly(const video::VideoValue& value) const
    {
        return liveEnded(value) || endedUnread(value) || endedShort(value);
    }
    // `value` as a resume point takes it: a stream that ended early is not at its end
    // but where it got to.
    video::VideoValue reachedValue(const video::VideoValue& value) const;
    // Neither opening nor failed, yet no picture moves: the player waits for data, or
    // a recovery is due. The screens show their loading sign.
    bool stalled() const;

    // (Re)opens the item from scratch, at `resume` for movies; true when playback
    // started. A call while one runs answers false and does nothing.
    QCoro::Task<bool> open(std::chrono::milliseconds resume, std::optional<Url> preferredUri = std::nullopt,
                           bool automatic = false);
    // "Tentar novamente": the recovery starts over and the item reopens where it was.
    void retry();

    // The user paused (no stall while paused) or played again (the stall clock starts anew).
    void setPausedByUser(bool paused);
    // A seek moved the position: it counts as progress.
    void noteSeek(std::chrono::milliseconds position);
    // The viewer sought from `from` to `to`: a seek back moves the place reached back.
    void noteViewerSeek(std::chrono::milliseconds from, std::chrono::milliseconds to);

    // Ends the stream and resolves once its connection is closed; the core ends on a
    // worker meanwhile. The session is disposed afterwards.
    QCoro::Task<> close();
    // Stops every wait and ends the controller. Runs once; the destructor calls it.
    void dispose();

signals:
    // Loading, failure, recovery or the controller changed.
    void changed();
    // Another controller (or none) plays.
    void videoChanged();
    // The playing controller's value changed, after the session's own rules ran.
    void valueChanged();
    // An open starts (the first one, a retry or a recovery).
    void openingStarted();
    // An open succeeded and the item plays.
    void opened(bool automatic);
    // A console line ("[OrvikPlayer] ..."), for the screen that prints them.
    void consoleLine(const QString& line);

private:
    qint64 now() const;
    int startTimer(int ms, std::function<void()> callback);
    void cancelTimer(int& id);
    void logFailure(const Url& address, std::exception_ptr error);

    // How one open of an address ended: it plays, it failed (and was logged), or the
    // session was disposed while it ran.
    enum class OpenAttempt { playing, failed, closed };

    QCoro::Task<bool> openAll(std::chrono::milliseconds resume, std::optional<Url> preferredUri, bool automatic);
    QCoro::Task<OpenAttempt> attemptOpen(QCoro::Task<void> opening, Url address, bool automatic);
    QCoro::Task<void> openStream(Url address, std::chrono::milliseconds resume);
    QCoro::Task<void> openLocalFile(QString path, std::chrono::milliseconds resume);
    QCoro::Task<void> startController(std::shared_ptr<video::VideoController> controller,
                                      std::chrono::milliseconds resume, bool seekLive);
    QCoro::Task<void> releaseController();
    void markReady(const Url& address, bool automatic);
    void listen(const std::shared_ptr<video::VideoController>& controller);
    void setVideo(std::shared_ptr<video::VideoController> controller);

    void handleValue();
    void noteEarlyEnd(const video::VideoValue& value);
    void startWatchdog();
    void watchdogTick();
    void scheduleRecovery(const QString& reason);
    QCoro::Task<void> recover();

    ChannelItem m_item;
    QPointer<AppController> m_app;
    PlayerVideoFactory m_factory;
    std::shared_ptr<StreamDnsResolver> m_resolver;
    bool m_ownsResolver = true;
    PlayerTimings m_timings;
    QPointer<ui::UiClock> m_clock;
    bool m_hasClock = false;
    std::function<QStringList(const ChannelItem&)> m_candidates;
    std::optional<QString> m_localFile;
    QElapsedTimer m_elapsed;
    // Real timers when the session has no clock, by the ids startTimer gave out.
    std::map<int, std::unique_ptr<QTimer>> m_timers;
    int m_nextTimerId = 1;

    std::shared_ptr<video::VideoController> m_video;
    QMetaObject::Connection m_listener;
    bool m_loading = true;
    std::optional<QString> m_error;
    bool m_opening = false;
    bool m_recovering = false;
    bool m_pausedByUser = false;
    bool m_disposed = false;
    int m_watchdogTimer = 0;
    int m_recoveryTimer = 0;
    int m_recoveryAttempts = 0;
    std::optional<Url> m_lastUri;
    std::chrono::milliseconds m_lastPosition{0};
    qint64 m_lastProgressAt = 0;
    // Playback moved on since the last open was ready.
    bool m_movedSinceReady = false;
    // The player ran (decoded and showed frames) since the last open was ready.
    bool m_pictureSinceReady = false;
    std::optional<qint64> m_lastRecoveryAt;
    std::chrono::milliseconds m_placeReached{0};
    // Opens that became ready (or were adopted), to tell one open's end from the next's.
    int m_readyCount = 0;
    // Where a movie last ended early, and during which open.
    struct EarlyEnd {
        std::chrono::milliseconds position;
        int open = 0;
    };
    std::optional<EarlyEnd> m_earlyEnd;
};

} // namespace orvik::player
