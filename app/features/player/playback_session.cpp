/*
 * Opens a channel or a downloaded file, holds one video controller for it and reopens a stream
 * that breaks off. open leads through openAll, which tries the addresses in turn, to
 * startController, and a success ends in markReady. From then on two sources report trouble to
 * scheduleRecovery: handleValue, on changes of the controller's value, and a watchdog timer that
 * notices playback standing still. After a delay recover calls open again, for a movie at the
 * furthest place reached. The coroutines share the session's members, so after a wait they test
 * that the session still exists and is not disposed.
 */
#include "playback_session.h"

#include "core/ui/ui_clock.h"
#include "player_rules.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"

#include <QFileInfo>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcPlayer, "orvik.player")

namespace orvik::player {
namespace {

using namespace std::chrono_literals;

const QString kAuthorizeFailed = QStringLiteral("Não foi possível autorizar esta transmissão.");
const QString kNoServer = QStringLiteral("Não foi possível localizar o servidor da transmissão.");
const QString kStartFailed = QStringLiteral("Não foi possível iniciar esta transmissão.");
const QString kLocalFailed = QStringLiteral("Não foi possível abrir o arquivo baixado.");
const QString kInterrupted = QStringLiteral("A transmissão foi interrompida. Selecione Tentar novamente.");
const QString kOpenTimeout = QStringLiteral("Tempo esgotado ao abrir a transmissão.");
const QString kFileMissing = QStringLiteral("Arquivo não encontrado.");

// A type of its own, so that playbackErrorType can tell a missing file from other OrvikErrors.
class FileMissing : public OrvikError {
public:
    FileMissing() : OrvikError(kFileMissing) {}
};

} // namespace

// Rethrows the error to sort it by its catch clauses, so the pointer must not be null. FileMissing
// has to be caught before its base OrvikError, or a missing file would be named as the base.
QString playbackErrorType(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const video::VideoError&) {
        return QStringLiteral("VideoError");
    } catch (const TimeoutError&) {
        return QStringLiteral("TimeoutError");
    } catch (const FileMissing&) {
        return QStringLiteral("FileSystemError");
    } catch (const OrvikError&) {
        return QStringLiteral("OrvikError");
    } catch (const std::exception&) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("Error");
    }
}

QString playbackErrorMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const video::VideoError& failure) {
        return failure.message();
    } catch (const OrvikError& failure) {
        return failure.message();
    } catch (...) {
        return QStringLiteral("falha sem descrição");
    }
}

// Runs a task nobody waits for. PlaybackClosed is the normal end of an opening whose session was
// disposed, so it goes unlogged; the empty last handler lets other errors fall through to the
// warning.
void detachPlayback(QCoro::Task<void> task)
{
    detach(std::move(task), [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const PlaybackClosed&) {
            return;
        } catch (...) {
        }
        qCWarning(lcPlayer).noquote() << failureSentence(error, QStringLiteral("falha sem descrição"));
    });
}

video::VideoPlayerOptions playerVideoOptions()
{
    video::VideoPlayerOptions options;
    options.mixWithOthers = false;
    options.allowBackgroundPlayback = false;
    options.keepDisplayAwake = true;
    return options;
}

video::VideoHttpHeaders playerHttpHeaders()
{
    video::VideoHttpHeaders headers;
    headers.append({QStringLiteral("User-Agent"), QString::fromLatin1(kStreamUserAgent)});
    headers.append({QStringLiteral("Accept"), QStringLiteral("*/*")});
    return headers;
}

PlayerVideoFactory PlayerVideoFactory::libmpv()
{
    PlayerVideoFactory factory;
    factory.network = [](const Url& address, std::optional<StreamFormatHint> hint,
                         const video::VideoHttpHeaders& headers) {
        std::optional<QString> hintName;
        if (hint)
            hintName = streamFormatHintName(*hint);
        return video::VideoController::forNetwork(address.toString(), hintName, headers, playerVideoOptions());
    };
    factory.file = [](const QString& path) { return video::VideoController::forFile(path, playerVideoOptions()); };
    return factory;
}

PlaybackSession::PlaybackSession(ChannelItem item, QObject* parent)
    : QObject(parent), m_item(std::move(item)), m_factory(PlayerVideoFactory::libmpv()),
      m_resolver(std::make_shared<StreamDnsResolver>())
{
    m_elapsed.start();
}

PlaybackSession::~PlaybackSession()
{
    dispose();
}

// m_hasClock is kept apart from m_clock: once a clock was given, startTimer arms nothing if it is
// gone, rather than changing over to QTimer. The progress mark is taken again because the new
// clock may count from another zero.
void PlaybackSession::setClock(ui::UiClock* clock)
{
    m_clock = clock;
    m_hasClock = clock != nullptr;
    m_lastProgressAt = now();
}

// Only a manual clock supplies the time; with any other, milliseconds since the session was
// constructed are used.
qint64 PlaybackSession::now() const
{
    if (m_clock && m_clock->isManual())
        return m_clock->now();
    return m_elapsed.elapsed();
}

// Arms a one-shot callback on the given clock or on a QTimer owned by m_timers, and returns its
// id. Callers read an id of 0 as no timer armed.
int PlaybackSession::startTimer(int ms, std::function<void()> callback)
{
    if (m_hasClock)
        return m_clock ? m_clock->start(ms, this, std::move(callback)) : 0;
    const int id = m_nextTimerId++;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    connect(timer.get(), &QTimer::timeout, this, [this, id, callback = std::move(callback)] {
        // The timer goes before its callback runs: the callback may start the next one.
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        // Freed later, not here, because this code runs inside the timer's own signal and belongs
        // to its connection.
        it->second.release()->deleteLater();
        m_timers.erase(it);
        callback();
    });
    timer->start(ms);
    m_timers.emplace(id, std::move(timer));
    return id;
}

// Takes the id by reference and zeroes it, since a nonzero m_recoveryTimer or m_watchdogTimer
// means armed. Erasing the map entry destroys the QTimer and so stops it.
void PlaybackSession::cancelTimer(int& id)
{
    if (id) {
        if (m_hasClock) {
            if (m_clock)
                m_clock->cancel(id);
        } else {
            m_timers.erase(id);
        }
    }
    id = 0;
}

// The console line carries only the kind of error; the full message goes to the log alone.
void PlaybackSession::logFailure(const Url& address, std::exception_ptr error)
{
    const QString description = safeStreamDescription(address);
    emit consoleLine(QStringLiteral("[OrvikPlayer] Falha em ") + description + QStringLiteral(": ")
                     + playbackErrorType(error));
    qCWarning(lcPlayer).noquote() << QStringLiteral("Falha em ") + description << playbackErrorMessage(error);
}

bool PlaybackSession::hasPicture() const
{
    return m_video && !m_video->isDisposed() && m_video->value().initialized;
}

bool PlaybackSession::liveEnded(const video::VideoValue& value) const
{
    // A live channel has no end: the component reports the server closing the stream
    // as its end, and that is an interruption to recover from.
    return isLive() && value.initialized && value.completed;
}

// True for a movie that reports its end without having moved since it opened, unless that end lies
// near the stated length or was already recognised as the content's own.
bool PlaybackSession::endedUnread(const video::VideoValue& value) const
{
    if (isLive() || !value.initialized || !value.completed || m_movedSinceReady || endedAtContentEnd(value))
        return false;
    // Resumed just before the end, a movie ends without a step worth the name.
    constexpr std::chrono::milliseconds endMargin{2000};
    // With a length of 600 s, an end at 0 s counts as unread, while one at 599 s does not, as 601
    // is not below 600. With no known length, an end without movement counts wherever it is.
    return value.duration <= 0ms || value.position + endMargin < value.duration;
}

// True for a movie that stops well before its stated length, however far it had played. A value
// marked truncated counts at once; without that mark an unknown length gives nothing to compare
// with, so the answer is false.
bool PlaybackSession::endedShort(const video::VideoValue& value) const
{
    if (isLive() || !value.initialized || !value.completed)
        return false;
    if (value.truncated)
        return true;
    if (value.duration <= 0ms || endedAtContentEnd(value))
        return false;
    // The last frames of a file end a little before its stated length.
    constexpr std::chrono::milliseconds endMargin{3000};
    // For a length of 600 s, an end at 596 s is short, as 599 is below 600; an end at 597 s is the
    // real one.
    return value.position + endMargin < value.duration;
}

// Recognises a file that simply ends before its stated length: an earlier open stopped at the same
// place. An early end at 2400 s noted in open 1 is confirmed by open 2 ending at 2401 s, but not
// by one ending at 2460 s. The open number keeps an end from confirming itself.
bool PlaybackSession::endedAtContentEnd(const video::VideoValue& value) const
{
    if (isLive() || !value.initialized || !value.completed || value.truncated || !m_earlyEnd
        || m_earlyEnd->open >= m_readyCount)
        return false;
    // Reopened at its last frame, a movie ends without a step worth the name; one that
    // plays on further was cut, and its new end is checked in turn.
    constexpr std::chrono::milliseconds sameEnd{2000};
    return std::chrono::abs(value.position - m_earlyEnd->position) <= sameEnd;
}

// Gives a copy of the value with a movie's place put right. An early end appears as not completed,
// and a server that replays from 10 s after a break at 2400 s still shows 2400 s. Live values pass
// unchanged.
video::VideoValue PlaybackSession::reachedValue(const video::VideoValue& value) const
{
    video::VideoValue reached = value;
    if (isLive())
        return reached;
    if (endedEarly(value)) {
        reached.completed = false;
        reached.position = m_placeReached;
    } else if (!value.completed) {
        reached.position = std::max(value.position, m_placeReached);
    }
    return reached;
}

// False while loading or after a failure, which are states of their own; the delay before an
// automatic reopening does count as stalled.
bool PlaybackSession::stalled() const
{
    if (m_disposed || m_loading || m_error)
        return false;
    return m_recoveryTimer != 0 || (m_video && m_video->value().waiting);
}

// Drops the old listener before the swap, so late values of the old controller no longer reach
// handleValue. The new one is not heard until listen is called. Disposing the old controller is
// left to the caller.
void PlaybackSession::setVideo(std::shared_ptr<video::VideoController> controller)
{
    disconnect(m_listener);
    m_listener = {};
    m_video = std::move(controller);
    emit videoChanged();
    emit changed();
}

void PlaybackSession::listen(const std::shared_ptr<video::VideoController>& controller)
{
    disconnect(m_listener);
    m_listener = connect(controller.get(), &video::VideoController::valueChanged, this, &PlaybackSession::handleValue);
}

// Takes over a controller opened outside this session and does the bookkeeping that markReady does
// after an open. Marking it as moved keeps an end soon afterwards from counting as a stream that
// was never read, and m_lastUri gives recovery an address to try first.
void PlaybackSession::adopt(std::shared_ptr<video::VideoController> controller)
{
    if (m_disposed || !controller)
        return;
    setVideo(controller);
    m_lastUri = Url::parse(controller->dataSource());
    m_lastPosition = controller->value().position;
    m_placeReached = std::max(m_placeReached, m_lastPosition);
    ++m_readyCount;
    m_lastProgressAt = now();
    // Opened and played elsewhere.
    m_movedSinceReady = true;
    m_pictureSinceReady = true;
    m_loading = !controller->value().initialized;
    listen(controller);
    startWatchdog();
    emit changed();
}

// Opening ----------------------------------------------------------------------------

QCoro::Task<bool> PlaybackSession::open(std::chrono::milliseconds resume, std::optional<Url> preferredUri,
                                        bool automatic)
{
    // A second open during a running one gets false at once, so two openings cannot replace each
    // other's controller.
    if (m_opening || m_disposed)
        co_return false;
    QPointer<PlaybackSession> self = this;
    m_opening = true;
    // Clears m_opening on each way out, exceptions included. It holds a QPointer because the
    // session may be destroyed while the coroutine waits.
    struct Clear {
        QPointer<PlaybackSession> session;
        ~Clear()
        {
            if (session)
                session->m_opening = false;
        }
    } clear{self};
    if (!m_watchdogTimer)
        startWatchdog();
    emit openingStarted();
    auto opening = openAll(resume, std::move(preferredUri), automatic);
    const bool opened = co_await std::move(opening);
    co_return opened && self;
}

QCoro::Task<bool> PlaybackSession::openAll(std::chrono::milliseconds resume, std::optional<Url> preferredUri,
                                           bool automatic)
{
    QPointer<PlaybackSession> self = this;
    if (m_video) {
        auto releasing = releaseController();
        co_await std::move(releasing);
        // `self` is tested first: when the session is gone, m_disposed can no longer be read.
        if (!self || m_disposed)
            co_return false;
    }
    m_loading = true;
    m_error.reset();
    emit changed();

    // A downloaded file gets one attempt, with no list of addresses and no DNS lookup.
    if (m_localFile) {
        const QString path = *m_localFile;
        // Used for the log and for m_lastUri; the file itself is opened by its path.
        const Url fileAddress = *Url::parse(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString());
        auto attempt = attemptOpen(openLocalFile(path, resume), fileAddress, automatic);
        const OpenAttempt outcome = co_await std::move(attempt);
        // `closed` also leaves here, as false and with no error set, since a disposed session has
        // nothing more to show.
        if (outcome != OpenAttempt::failed)
            co_return outcome == OpenAttempt::playing;
        m_loading = false;
        m_error = kLocalFailed;
        emit changed();
        co_return false;
    }

    QStringList candidates;
    // The candidate function, when set, goes before the app controller. Having neither throws, so
    // that case and a failing lookup end in the same sentence.
    try {
        if (m_candidates)
            candidates = m_candidates(m_item);
        else if (m_app)
            candidates = m_app->playbackUris(m_item);
        else
            throw OrvikError(kAuthorizeFailed);
    } catch (...) {
        m_loading = false;
        m_error = kAuthorizeFailed;
        emit changed();
        co_return false;
    }
    QList<Url> addresses;
    QStringList seen;
    // The preferred address goes first and is noted as seen, so it is not tried twice: B preferred
    // with candidates A, B, C gives B, A, C.
    if (preferredUri) {
        addresses.append(*preferredUri);
        seen.append(preferredUri->toString());
    }
    for (const QString& text : std::as_const(candidates)) {
        const std::optional<Url> parsed = Url::parse(text);
        // An address that does not parse cannot be opened; it counts as no candidate.
        if (!parsed || !parsed->hasScheme())
            continue;
        const QString normal = parsed->toString();
        if (seen.contains(normal))
            continue;
        seen.append(normal);
        addresses.append(*parsed);
    }

    // The resolver outlives a session that goes while it looks a host up.
    const std::shared_ptr<StreamDnsResolver> resolver = m_resolver;
    for (const Url& address : std::as_const(addresses)) {
        auto attempt = attemptOpen(openStream(address, resume), address, automatic);
        const OpenAttempt outcome = co_await std::move(attempt);
        if (outcome != OpenAttempt::failed)
            co_return outcome == OpenAttempt::playing;
        if (!resolver)
            continue;
        // Each address that fails gets a second try at the address the resolver finds for its
        // host, before the next candidate has its turn.
        auto resolving = resolver->resolve(address);
        const std::optional<ResolvedStreamAddress> resolved = co_await std::move(resolving);
        if (!self || m_disposed)
            co_return false;
        if (!resolved)
            continue;
        emit consoleLine(QStringLiteral("[OrvikPlayer] Tentando DNS alternativo para ") + address.host());
        // The same two headers again, and no Host header: the server sees the address.
        auto retrying = attemptOpen(openStream(resolved->uri, resume), resolved->uri, automatic);
        const OpenAttempt retried = co_await std::move(retrying);
        if (retried != OpenAttempt::failed)
            co_return retried == OpenAttempt::playing;
    }

    m_loading = false;
    // Tells having no usable address at all from having tried some that would not start.
    m_error = addresses.isEmpty() ? kNoServer : kStartFailed;
    emit changed();
    co_return false;
}

// Waits for one open of `address` and makes it the playing one, or logs its failure.
// A session disposed meanwhile is left as it is.
QCoro::Task<PlaybackSession::OpenAttempt> PlaybackSession::attemptOpen(QCoro::Task<void> opening, Url address,
                                                                       bool automatic)
{
    QPointer<PlaybackSession> self = this;
    std::exception_ptr failure;
    try {
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before the failure, so an opening broken off by dispose is neither logged nor
    // followed by the next address.
    if (!self || m_disposed)
        co_return OpenAttempt::closed;
    if (failure) {
        logFailure(address, failure);
        co_return OpenAttempt::failed;
    }
    markReady(address, automatic);
    co_return OpenAttempt::playing;
}

QCoro::Task<void> PlaybackSession::releaseController()
{
    // m_video is emptied before the wait, so whoever follows videoChanged lets go of the
    // controller before it closes; the local copy keeps it alive until then.
    std::shared_ptr<video::VideoController> old = m_video;
    setVideo(nullptr);
    if (old) {
        // One connection at a time: the old stream is closed before the next opens;
        // its core ends on a worker meanwhile.
        auto closing = old->closeAndDispose();
        co_await std::move(closing);
    }
}

QCoro::Task<void> PlaybackSession::openStream(Url address, std::chrono::milliseconds resume)
{
    QPointer<PlaybackSession> self = this;
    if (m_video) {
        auto releasing = releaseController();
        co_await std::move(releasing);
        if (!self || m_disposed)
            throw PlaybackClosed();
    }
    std::shared_ptr<video::VideoController> controller =
        m_factory.network(address, streamFormatHint(address), playerHttpHeaders());
    // Stored before it is initialised, so a dispose during the opening finds it in m_video and
    // disposes it too.
    setVideo(controller);
    const QString description = safeStreamDescription(address);
    emit consoleLine(QStringLiteral("[OrvikPlayer] Inicializando ") + description);
    qCInfo(lcPlayer).noquote() << QStringLiteral("Inicializando ") + description;
    auto starting = startController(controller, resume, false);
    co_await std::move(starting);
}

QCoro::Task<void> PlaybackSession::openLocalFile(QString path, std::chrono::milliseconds resume)
{
    QPointer<PlaybackSession> self = this;
    // Checked before the current controller is released, so a missing file does not cost the
    // running playback at this step.
    if (!QFileInfo(path).isFile())
        throw FileMissing();
    if (m_video) {
        auto releasing = releaseController();
        co_await std::move(releasing);
        if (!self || m_disposed)
            throw PlaybackClosed();
    }
    std::shared_ptr<video::VideoController> controller = m_factory.file(path);
    setVideo(controller);
    auto starting = startController(controller, resume, true);
    co_await std::move(starting);
}

// Initialise within the open limit, listen, resume, play. Any failure disposes the
// new controller and rethrows.
QCoro::Task<void> PlaybackSession::startController(std::shared_ptr<video::VideoController> controller,
                                                   std::chrono::milliseconds resume, bool seekLive)
{
    QPointer<PlaybackSession> self = this;
    auto timedOut = std::make_shared<bool>(false);
    // When the limit passes, the controller is disposed under the running initialisation, and the
    // shared flag tells the code below that the error which follows is a timeout.
    int limitTimer = startTimer(m_timings.openLimitMs, [this, controller, timedOut] {
        *timedOut = true;
        detachPlayback(controller->dispose());
    });
    std::exception_ptr failure;
    try {
        auto initializing = controller->initialize();
        co_await std::move(initializing);
        if (!self || m_disposed)
            throw PlaybackClosed();
        if (*timedOut)
            throw TimeoutError(kOpenTimeout);
        listen(controller);
        // Resume points of 1 s or less are ignored. With a length of 600 s, 300 s is sought, while
        // 600 s starts over. Files pass seekLive as true, so a downloaded live item can resume as
        // well.
        const video::VideoValue value = controller->value();
        // A resume point at or past the reported end (or with no end known) starts over.
        if ((seekLive || !isLive()) && resume > 1s && resume < value.duration) {
            // The playback starts here, even if the server cannot seek and sends the
            // start instead.
            if (!isLive())
                m_placeReached = std::max(m_placeReached, resume);
            auto seeking = controller->seekTo(resume);
            co_await std::move(seeking);
        }
        if (!self || m_disposed)
            throw PlaybackClosed();
        auto playing = controller->play();
        co_await std::move(playing);
        if (!self || m_disposed)
            throw PlaybackClosed();
    } catch (...) {
        // Only kept here: C++ allows no co_await inside a handler, and the disposal below has to
        // be waited for.
        failure = std::current_exception();
    }
    // Cancelled after success too, or the limit would later dispose a controller that plays well.
    // A session that is gone has already dropped its timers.
    if (self)
        cancelTimer(limitTimer);
    if (!failure)
        co_return;
    // Whatever error the forced disposal caused is replaced by the timeout, except PlaybackClosed,
    // which must still tell that the session ended.
    if (*timedOut) {
        try {
            std::rethrow_exception(failure);
        } catch (const PlaybackClosed&) {
        } catch (...) {
            failure = std::make_exception_ptr(TimeoutError(kOpenTimeout));
        }
    }
    // Compared first, because m_video may by now be empty or hold another controller.
    if (self && m_video == controller)
        setVideo(nullptr);
    auto disposing = controller->dispose();
    co_await std::move(disposing);
    std::rethrow_exception(failure);
}

void PlaybackSession::markReady(const Url& address, bool automatic)
{
    if (m_disposed)
        return;
    m_lastUri = address;
    m_pausedByUser = false;
    // Read after any resume seek, so handleValue measures movement from there and does not take
    // the seek for progress.
    m_lastPosition = m_video ? m_video->value().position : 0ms;
    ++m_readyCount;
    m_lastProgressAt = now();
    m_movedSinceReady = false;
    m_pictureSinceReady = false;
    // Starts the period that playback must last before handleValue forgives earlier attempts; an
    // open asked for by the viewer starts none.
    if (automatic)
        m_lastRecoveryAt = now();
    m_loading = false;
    m_error.reset();
    emit changed();
    emit opened(automatic);
}

void PlaybackSession::retry()
{
    if (m_disposed)
        return;
    // A recovery still waiting for its delay would open the stream a second time. Zeroing the
    // count allows the full number of automatic attempts again.
    cancelTimer(m_recoveryTimer);
    m_recoveryAttempts = 0;
    const std::chrono::milliseconds at = isLive() ? 0ms : m_placeReached;
    // The failure and its button go at once, as a recovery's do, not only once the
    // broken stream has closed.
    if (!m_opening) {
        m_loading = true;
        m_error.reset();
        emit changed();
    }
    // The lambda captures nothing and takes its data as parameters, which are copied into the
    // coroutine. Captures would be lost with the temporary lambda at the first wait.
    detachPlayback([](QPointer<PlaybackSession> self, std::chrono::milliseconds position,
                      std::optional<Url> preferred) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto opening = self->open(position, preferred, false);
        co_await std::move(opening);
    }(this, at, m_lastUri));
}

void PlaybackSession::setPausedByUser(bool paused)
{
    // While this is set, the watchdog leaves a stream alone once it has shown a picture. On
    // resuming, the stall count starts afresh, or the pause itself would count as a stall.
    m_pausedByUser = paused;
    if (!paused)
        m_lastProgressAt = now();
}

void PlaybackSession::noteSeek(std::chrono::milliseconds position)
{
    // Moves the base that handleValue compares with, so the jump is not counted as playback moving
    // on.
    m_lastPosition = position;
    m_lastProgressAt = now();
    if (!isLive())
        m_placeReached = std::max(m_placeReached, position);
}

void PlaybackSession::noteViewerSeek(std::chrono::milliseconds from, std::chrono::milliseconds to)
{
    // The one place where m_placeReached goes down: noteSeek can only raise it. After going back
    // from 2400 s to 600 s, a recovery reopens at 600 s instead of jumping ahead again.
    if (!isLive() && to < from)
        m_placeReached = to;
    noteSeek(to);
}

// Ending -----------------------------------------------------------------------------

QCoro::Task<> PlaybackSession::close()
{
    // Taken out before dispose, which would otherwise dispose it without waiting; here the caller
    // can wait until the stream has closed.
    std::shared_ptr<video::VideoController> old = std::exchange(m_video, nullptr);
    dispose();
    if (old) {
        auto closing = old->closeAndDispose();
        co_await std::move(closing);
    }
}

void PlaybackSession::dispose()
{
    if (m_disposed)
        return;
    // Set before anything is torn down, so waiting coroutines and the guards in other methods see
    // the end, and a second call does nothing.
    m_disposed = true;
    cancelTimer(m_watchdogTimer);
    cancelTimer(m_recoveryTimer);
    m_timers.clear();
    disconnect(m_listener);
    m_listener = {};
    if (std::shared_ptr<video::VideoController> owned = std::exchange(m_video, nullptr))
        detachPlayback(owned->dispose());
    // A resolver given from outside may serve other sessions, so it is closed only when
    // m_ownsResolver is set.
    if (m_resolver && m_ownsResolver)
        m_resolver->close();
    emit videoChanged();
    emit changed();
}

// Stalls and recovery ----------------------------------------------------------------

void PlaybackSession::handleValue()
{
    if (!m_video || m_disposed)
        return;
    const video::VideoValue value = m_video->value();
    const auto position = value.position;
    // Steps up to movementMs neither count nor move the base, so slow ones add up until they pass
    // it. If it were 250, a move from 10.0 s to 10.2 s would be ignored and 10.3 s would count.
    const bool forward = position > m_lastPosition + std::chrono::milliseconds(m_timings.movementMs);
    if (forward || position < m_lastPosition) {
        m_lastPosition = position;
        m_lastProgressAt = now();
        m_movedSinceReady = m_movedSinceReady || forward;
        // Only playback moving on forgives earlier attempts: a reopened stream jumps
        // back to its start (or the live edge) by itself, and counting that jump would
        // reopen a stream that stalls every few seconds for ever. A movie replayed from
        // its start by a server that cannot seek moves on only past the place reached.
        const bool newGround = isLive() || position > m_placeReached;
        if (forward && newGround && m_lastRecoveryAt && now() - *m_lastRecoveryAt >= m_timings.progressResetMs) {
            m_recoveryAttempts = 0;
            m_lastRecoveryAt.reset();
        }
        // Raised only after newGround has been worked out; the other way round, a movie's position
        // could never lie past the place reached and its attempts would not be forgiven.
        if (forward && !isLive() && !value.completed)
            m_placeReached = std::max(m_placeReached, position);
    }
    // The core runs: frames come (an unread movie waits from its start).
    m_pictureSinceReady = m_pictureSinceReady || forward || (value.playing && !value.waiting);
    if (value.errorDescription)
        scheduleRecovery(QStringLiteral("erro do reprodutor"));
    else if (liveEnded(value))
        scheduleRecovery(QStringLiteral("transmissão encerrada pelo servidor"));
    else if (endedUnread(value) || endedShort(value)) {
        // Noted while m_readyCount still names this open, so the same end cannot pass for the
        // content's end until a later open stops there again.
        noteEarlyEnd(value);
        scheduleRecovery(endedUnread(value) ? QStringLiteral("fluxo sem progresso")
                                            : QStringLiteral("fluxo encerrado antes do fim"));
    }
    emit valueChanged();
}

void PlaybackSession::noteEarlyEnd(const video::VideoValue& value)
{
    // A cut the server owned up to, or an end at the very start (a movie that could
    // not be read), is never taken for the content's end.
    constexpr std::chrono::milliseconds pastTheStart{1000};
    if (value.truncated || value.position <= pastTheStart)
        m_earlyEnd.reset();
    else
        m_earlyEnd = EarlyEnd{value.position, m_readyCount};
}

void PlaybackSession::startWatchdog()
{
    cancelTimer(m_watchdogTimer);
    if (m_disposed)
        return;
    m_watchdogTimer = startTimer(m_timings.watchdogMs, [this] {
        // This one-shot timer has fired, so its id is cleared before the check runs; startWatchdog
        // then arms the next round.
        m_watchdogTimer = 0;
        watchdogTick();
        startWatchdog();
    });
}

void PlaybackSession::watchdogTick()
{
    // A pause before the first frame silences nothing: a stream that never showed a
    // picture still ends in its sentence, whatever OK did meanwhile.
    if (m_disposed || !m_video || m_loading || m_opening || m_recovering || (m_pausedByUser && m_pictureSinceReady))
        return;
    const video::VideoValue value = m_video->value();
    if (!value.initialized || finished(value))
        return;
    const qint64 stalled = now() - m_lastProgressAt;
    const int limit = isLive() ? m_timings.liveStallMs : m_timings.vodStallMs;
    // An error or an early end goes on to recovery without waiting for the limit; anything else
    // must have stood still for the whole of it.
    if (!value.errorDescription && !endedEarly(value) && stalled < limit)
        return;
    scheduleRecovery(value.buffering ? QStringLiteral("buffer prolongado") : QStringLiteral("fluxo sem progresso"));
}

void PlaybackSession::scheduleRecovery(const QString& reason)
{
    // One recovery at a time: handleValue and the watchdog may report the same trouble many times
    // while a reopening is waiting or running.
    if (m_disposed || m_recovering || m_opening || m_recoveryTimer)
        return;
    // A stream at its end is finished, not stalled.
    if (m_video && finished(m_video->value()) && !m_video->value().errorDescription)
        return;
    if (m_video && ((isLive() && m_video->value().errorDescription) || endedEarly(m_video->value()))) {
        // The broken stream's connection goes at once, not after the delay.
        detachPlayback(releaseController());
    }
    // Calls 1 to 4 each plan a reopening, with a delay chosen by the attempt number; a fifth finds
    // 4 and ends in the error. The count returns to 0 through retry or through long enough
    // progress.
    if (m_recoveryAttempts < 4) {
        ++m_recoveryAttempts;
        const auto delay = StreamRecoveryPolicy::retryDelay(m_recoveryAttempts);
        qCInfo(lcPlayer).noquote()
            << QStringLiteral("Recuperação automática %1 agendada: %2").arg(m_recoveryAttempts).arg(reason);
        m_recoveryTimer = startTimer(int(delay.count()), [this] {
            m_recoveryTimer = 0;
            detachPlayback(recover());
        });
        emit changed();
        return;
    }
    m_loading = false;
    m_error = kInterrupted;
    emit changed();
}

QCoro::Task<void> PlaybackSession::recover()
{
    if (m_disposed || m_recovering)
        co_return;
    QPointer<PlaybackSession> self = this;
    m_recovering = true;
    std::chrono::milliseconds at{0};
    // A stream that ended early is reopened where it got to, not at the end it reports;
    // one that a server replays from its start, at the place it had reached before.
    if (!isLive()) {
        const bool playingOn = m_video && !m_video->value().completed;
        // A completed value's position is left out, and so is a controller already released. With
        // 2400 s reached and a replay now at 30 s, the stream reopens at 2400 s.
        at = std::max(playingOn ? m_video->value().position : 0ms, m_placeReached);
    }
    m_loading = true;
    m_error.reset();
    emit changed();
    auto reopening = open(at, m_lastUri, true);
    const bool reopened = co_await std::move(reopening);
    if (!self)
        co_return;
    // Cleared before scheduleRecovery, which refuses while it is set; a failed reopening thereby
    // uses up the next attempt or ends in the error.
    m_recovering = false;
    if (!reopened && !m_disposed)
        scheduleRecovery(QStringLiteral("nova tentativa necessária"));
    emit changed();
}

} // namespace orvik::player
