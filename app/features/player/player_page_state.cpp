#include "player_page_state.h"

#include "core/ui/remote_control.h"
#include "core/ui/ui_clock.h"
#include "episode_queue.h"
#include "player_rules.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"
#include "features/common/dialog_flow.h"
#include "core/ui/playlist_file_picker.h"
#include "track_selector_model.h"

#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>
#include <typeinfo>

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

// A page that closed while one of its waits ran: the work stops quietly.
class PageClosed : public OrvikError {
public:
    PageClosed() : OrvikError(QStringLiteral("A página do reprodutor foi fechada.")) {}
};

class FileMissing : public OrvikError {
public:
    FileMissing() : OrvikError(kFileMissing) {}
};

QString errorTypeName(std::exception_ptr error)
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

QString errorMessage(std::exception_ptr error)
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

// Full screen while any player page is open on a window; the window's earlier state
// comes back when the last one closes (the next episode's page replaces the last one
// without the window leaving full screen in between).
struct ImmersiveHold {
    int holders = 0;
    Qt::WindowStates before;
};
QHash<QWindow*, ImmersiveHold>& immersiveHolds()
{
    static QHash<QWindow*, ImmersiveHold> holds;
    return holds;
}

void enterImmersive(QWindow* window)
{
    ImmersiveHold& hold = immersiveHolds()[window];
    if (hold.holders++ == 0) {
        hold.before = window->windowStates();
        window->showFullScreen();
    }
}

void leaveImmersive(QWindow* window)
{
    auto it = immersiveHolds().find(window);
    if (it == immersiveHolds().end())
        return;
    if (--it->holders > 0)
        return;
    const Qt::WindowStates before = it->before;
    immersiveHolds().erase(it);
    if (before & Qt::WindowFullScreen)
        return;
    window->setWindowStates(before);
    if (before & Qt::WindowMaximized)
        window->showMaximized();
    else if (before & Qt::WindowMinimized)
        window->showMinimized();
    else
        window->showNormal();
}

} // namespace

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

PlayerPageState::PlayerPageState(PlayerPageArguments arguments, ui::UiClock* clock, QObject* parent)
    : QObject(parent), m_args(std::move(arguments)), m_clock(clock), m_factory(PlayerVideoFactory::libmpv()),
      m_resolver(std::make_unique<StreamDnsResolver>())
{
    m_elapsed.start();
    m_lastProgressAt = now();
    m_console = [](const QString& line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    };
    QPointer<PlayerPageState> page = this;
    m_subtitles = std::make_shared<SubtitlePlayback>(
        m_args.controller, m_args.item,
        [page]() -> std::shared_ptr<video::VideoController> { return page && !page->m_disposed ? page->m_video : nullptr; },
        // Subtitle failures are for the developer log; the console keeps its three forms.
        [](const QString& line, std::exception_ptr error) {
            qCWarning(lcPlayer).noquote() << line + QStringLiteral(":") << errorTypeName(error) << errorMessage(error);
        },
        [page] {
            if (page)
                page->rebuild();
        });
}

PlayerPageState::~PlayerPageState()
{
    dispose();
}

qint64 PlayerPageState::now() const
{
    if (m_clock && m_clock->isManual())
        return m_clock->now();
    return m_elapsed.elapsed();
}

void PlayerPageState::rebuild()
{
    if (!m_disposed)
        emit changed();
}

void PlayerPageState::logConsole(const QString& line) const
{
    if (m_console)
        m_console(line);
}

void PlayerPageState::logFailure(const Url& address, std::exception_ptr error)
{
    const QString description = safeStreamDescription(address);
    logConsole(QStringLiteral("[OrvikPlayer] Falha em ") + description + QStringLiteral(": ") + errorTypeName(error));
    qCWarning(lcPlayer).noquote() << QStringLiteral("Falha em ") + description << errorMessage(error);
}

void PlayerPageState::run(QCoro::Task<void> task)
{
    detach(std::move(task), [](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const PageClosed&) {
            return;
        } catch (...) {
        }
        qCWarning(lcPlayer).noquote() << failureSentence(error, QStringLiteral("falha sem descrição"));
    });
}

void PlayerPageState::cancelTimer(int& id)
{
    if (id && m_clock)
        m_clock->cancel(id);
    id = 0;
}

// Set-up and disposal ----------------------------------------------------------------

void PlayerPageState::start()
{
    m_video = m_args.videoController;
    m_ownsPlayer = !m_args.videoController;
    if (m_video)
        m_lastUri = Url::parse(m_video->dataSource());
    // The page's view was built before it had a player to show: a handed-over one
    // has to reach it now, or the view stays empty over a running stream.
    emit videoChanged();
    startWatchdog();
    startGuide();
    if (m_window) {
        enterImmersive(m_window);
        m_fullScreen = true;
    }
    if (m_video && !m_video->isDisposed() && m_video->value().initialized) {
        m_loading = false;
        m_lastPosition = m_video->value().position;
        m_lastProgressAt = now();
        attachListener(m_video);
        rebuild();
        const auto resume = m_args.controller
            ? std::chrono::duration_cast<std::chrono::milliseconds>(m_args.controller->resumePositionFor(m_args.item))
            : 0ms;
        run(startInitializedPlayer(resume));
        return;
    }
    const auto resume = m_args.controller
        ? std::chrono::duration_cast<std::chrono::milliseconds>(m_args.controller->resumePositionFor(m_args.item))
        : 0ms;
    run([](QPointer<PlayerPageState> self, std::chrono::milliseconds at) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto opening = self->initialize(at);
        co_await std::move(opening);
    }(this, resume));
}

void PlayerPageState::dispose()
{
    if (m_disposed)
        return;
    // The resume point is read now, while the controller still reports it.
    const std::optional<ProgressSnapshot> last = progressToSave(true);
    m_disposed = true;
    cancelTimer(m_hideTimer);
    cancelTimer(m_guideTimer);
    cancelTimer(m_nextEpisodeTimer);
    cancelTimer(m_watchdogTimer);
    cancelTimer(m_recoveryTimer);
    if (last)
        run(writeProgress(*last));
    detachListener();
    if (m_video && m_ownsPlayer) {
        std::shared_ptr<video::VideoController> owned = std::move(m_video);
        run(owned->dispose());
    }
    m_video.reset();
    if (m_resolver)
        m_resolver->close();
    if (m_fullScreen && m_window)
        leaveImmersive(m_window);
    m_fullScreen = false;
}

// Opening ----------------------------------------------------------------------------

QCoro::Task<bool> PlayerPageState::initialize(std::chrono::milliseconds resume, std::optional<Url> preferredUri,
                                              bool automatic)
{
    if (m_initializing || m_disposed)
        co_return false;
    QPointer<PlayerPageState> self = this;
    m_initializing = true;
    struct Clear {
        QPointer<PlayerPageState> page;
        ~Clear()
        {
            if (page)
                page->m_initializing = false;
        }
    } clear{self};

    cancelTimer(m_hideTimer);
    cancelNextEpisode();
    if (m_video) {
        auto releasing = releaseController();
        co_await std::move(releasing);
        if (!self || m_disposed)
            co_return false;
    }
    m_loading = true;
    m_error.reset();
    m_completionHandled = false;
    rebuild();

    if (m_args.localFilePath) {
        const QString path = *m_args.localFilePath;
        const Url fileAddress = *Url::parse(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString());
        std::exception_ptr failure;
        try {
            auto opening = openLocalFile(path, resume);
            co_await std::move(opening);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || m_disposed)
            co_return false;
        if (!failure) {
            markReady(fileAddress, automatic);
            co_return true;
        }
        logFailure(fileAddress, failure);
        m_loading = false;
        m_error = kLocalFailed;
        rebuild();
        co_return false;
    }

    QStringList candidates;
    try {
        if (m_candidates)
            candidates = m_candidates(m_args.item);
        else if (m_args.controller)
            candidates = m_args.controller->playbackUris(m_args.item);
        else
            throw OrvikError(kAuthorizeFailed);
    } catch (...) {
        m_loading = false;
        m_error = kAuthorizeFailed;
        rebuild();
        co_return false;
    }
    QList<Url> addresses;
    QStringList seen;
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

    for (const Url& address : std::as_const(addresses)) {
        std::exception_ptr failure;
        try {
            auto opening = openStream(address, resume);
            co_await std::move(opening);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || m_disposed)
            co_return false;
        if (!failure) {
            markReady(address, automatic);
            co_return true;
        }
        logFailure(address, failure);
        auto resolving = m_resolver->resolve(address);
        const std::optional<ResolvedStreamAddress> resolved = co_await std::move(resolving);
        if (!self || m_disposed)
            co_return false;
        if (!resolved)
            continue;
        logConsole(QStringLiteral("[OrvikPlayer] Tentando DNS alternativo para ") + address.host());
        failure = nullptr;
        try {
            auto opening = openStream(resolved->uri, resume);
            co_await std::move(opening);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || m_disposed)
            co_return false;
        if (!failure) {
            markReady(resolved->uri, automatic);
            co_return true;
        }
        logFailure(resolved->uri, failure);
    }

    m_loading = false;
    m_error = addresses.isEmpty() ? kNoServer : kStartFailed;
    rebuild();
    co_return false;
}

QCoro::Task<void> PlayerPageState::releaseController()
{
    detachListener();
    std::shared_ptr<video::VideoController> old = std::move(m_video);
    m_video.reset();
    emit videoChanged();
    if (old) {
        auto disposing = old->dispose();
        co_await std::move(disposing);
    }
}

QCoro::Task<void> PlayerPageState::openStream(Url address, std::chrono::milliseconds resume)
{
    QPointer<PlayerPageState> self = this;
    if (m_video) {
        auto releasing = releaseController();
        co_await std::move(releasing);
        if (!self || m_disposed)
            throw PageClosed();
    }
    m_ownsPlayer = true;
    std::shared_ptr<video::VideoController> controller =
        m_factory.network(address, streamFormatHint(address), playerHttpHeaders());
    m_video = controller;
    emit videoChanged();
    const QString description = safeStreamDescription(address);
    logConsole(QStringLiteral("[OrvikPlayer] Inicializando ") + description);
    qCInfo(lcPlayer).noquote() << QStringLiteral("Inicializando ") + description;
    auto starting = startController(controller, resume, false);
    co_await std::move(starting);
}

QCoro::Task<void> PlayerPageState::openLocalFile(QString path, std::chrono::milliseconds resume)
{
    QPointer<PlayerPageState> self = this;
    if (!QFileInfo(path).isFile())
        throw FileMissing();
    if (m_video) {
        auto releasing = releaseController();
        co_await std::move(releasing);
        if (!self || m_disposed)
            throw PageClosed();
    }
    m_ownsPlayer = true;
    std::shared_ptr<video::VideoController> controller = m_factory.file(path);
    m_video = controller;
    emit videoChanged();
    auto starting = startController(controller, resume, true);
    co_await std::move(starting);
}

// Initialise within the open limit, listen, resume, play, first track load. Any
// failure disposes the new controller and rethrows.
QCoro::Task<void> PlayerPageState::startController(std::shared_ptr<video::VideoController> controller,
                                                   std::chrono::milliseconds resume, bool seekLive)
{
    QPointer<PlayerPageState> self = this;
    auto timedOut = std::make_shared<bool>(false);
    int limitTimer = 0;
    if (m_clock) {
        limitTimer = m_clock->start(m_timings.openLimitMs, this, [controller, timedOut, this] {
            *timedOut = true;
            run(controller->dispose());
        });
    }
    std::exception_ptr failure;
    try {
        auto initializing = controller->initialize();
        co_await std::move(initializing);
        if (!self || m_disposed)
            throw PageClosed();
        if (*timedOut)
            throw TimeoutError(kOpenTimeout);
        attachListener(controller);
        const video::VideoValue value = controller->value();
        // A resume point at or past the reported end (or with no end known) starts over.
        if ((seekLive || !isLive()) && resume > 1s && resume < value.duration) {
            auto seeking = controller->seekTo(resume);
            co_await std::move(seeking);
        }
        if (!self || m_disposed)
            throw PageClosed();
        auto playing = controller->play();
        co_await std::move(playing);
        if (!self || m_disposed)
            throw PageClosed();
        auto tracks = loadTracks(controller);
        co_await std::move(tracks);
        if (!self || m_disposed)
            throw PageClosed();
        run(restoreTracksAfterPlaybackStarts(controller));
    } catch (...) {
        failure = std::current_exception();
    }
    if (self && limitTimer)
        m_clock->cancel(limitTimer);
    if (!failure)
        co_return;
    if (*timedOut) {
        try {
            std::rethrow_exception(failure);
        } catch (const PageClosed&) {
        } catch (...) {
            failure = std::make_exception_ptr(TimeoutError(kOpenTimeout));
        }
    }
    if (self && m_video == controller)
        detachListener();
    auto disposing = controller->dispose();
    co_await std::move(disposing);
    if (self && m_video == controller) {
        m_video.reset();
        emit videoChanged();
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> PlayerPageState::startInitializedPlayer(std::chrono::milliseconds resume)
{
    QPointer<PlayerPageState> self = this;
    std::shared_ptr<video::VideoController> controller = m_video;
    if (!controller)
        co_return;
    const video::VideoValue value = controller->value();
    if (!isLive() && value.position <= 1s && resume > 1s && resume < value.duration) {
        auto seeking = controller->seekTo(resume);
        co_await std::move(seeking);
        if (!self || m_disposed)
            co_return;
        m_lastPosition = resume;
    }
    auto playing = controller->play();
    co_await std::move(playing);
    if (!self || m_disposed)
        co_return;
    auto tracks = loadTracks(controller);
    co_await std::move(tracks);
    if (!self || m_disposed)
        co_return;
    run(restoreTracksAfterPlaybackStarts(controller));
    scheduleHide();
}

void PlayerPageState::markReady(const Url& address, bool automatic)
{
    if (m_disposed)
        return;
    m_lastUri = address;
    m_pausedByUser = false;
    m_lastPosition = m_video ? m_video->value().position : 0ms;
    m_lastProgressAt = now();
    if (automatic)
        m_lastRecoveryAt = now();
    m_loading = false;
    m_error.reset();
    rebuild();
    // The retry button that started this open is hidden now: OK belongs to the player.
    if (QQuickWindow* window = m_playerFocus ? m_playerFocus->window() : nullptr) {
        QQuickItem* active = window->activeFocusItem();
        if (active && (active == m_retryFocus || !active->isVisible())) {
            m_transportSelected = false;
            focus(m_playerFocus);
        }
    }
    scheduleHide();
}

void PlayerPageState::attachListener(const std::shared_ptr<video::VideoController>& controller)
{
    detachListener();
    m_listener = connect(controller.get(), &video::VideoController::valueChanged, this,
                         &PlayerPageState::handlePlaybackValue);
}

void PlayerPageState::detachListener()
{
    disconnect(m_listener);
    m_listener = {};
}

QCoro::Task<void> PlayerPageState::loadTracks(std::shared_ptr<video::VideoController> controller)
{
    // The stored subtitle is read from the database: the open does not wait for it,
    // the captions appear once it is in (on this controller only, if still current).
    if (isLive() || !controller)
        co_return;
    run(applyStoredSubtitle(std::move(controller)));
}

QCoro::Task<void> PlayerPageState::applyStoredSubtitle(std::shared_ptr<video::VideoController> controller)
{
    QPointer<PlayerPageState> self = this;
    const auto subtitles = m_subtitles;
    auto loading = subtitles->loadTracks(controller);
    co_await std::move(loading);
    if (self && !m_disposed && controller == m_video)
        rebuild();
}

QCoro::Task<void> PlayerPageState::pause(int ms)
{
    auto done = std::make_shared<SharedCompletion>();
    if (!m_clock)
        co_return;
    m_clock->start(ms, this, [done] { done->settle(); });
    auto waiting = awaitCompletion(done);
    co_await std::move(waiting);
}

QCoro::Task<void> PlayerPageState::restoreTracksAfterPlaybackStarts(std::shared_ptr<video::VideoController> controller)
{
    // The player may apply captions only once playback settled: load again after
    // 500 ms and after a further second.
    QPointer<PlayerPageState> self = this;
    static constexpr int delays[] = {500, 1000};
    for (int delay : delays) {
        auto waiting = pause(delay);
        co_await std::move(waiting);
        if (!self || m_disposed || controller != m_video || !controller->value().initialized)
            co_return;
        auto loading = applyStoredSubtitle(controller);
        co_await std::move(loading);
        if (!self)
            co_return;
    }
}

void PlayerPageState::showTrackSelector()
{
    if (isLive() || !m_video)
        return;
    run(showTrackSelectorTask());
}

QCoro::Task<void> PlayerPageState::showTrackSelectorTask()
{
    QPointer<PlayerPageState> self = this;
    const auto subtitles = m_subtitles;
    const std::shared_ptr<video::VideoController> controller = m_video;
    QPointer<AppController> app = m_args.controller;
    if (!controller || !app)
        co_return;
    cancelTimer(m_hideTimer);
    std::optional<ExternalSubtitleAttachment> attachment;
    try {
        auto reading = app->externalSubtitleAttachmentFor(m_args.item);
        attachment = co_await std::move(reading);
    } catch (...) {
        attachment.reset();
    }
    if (!self || m_disposed || controller != m_video)
        co_return;
    QPointer<QQuickItem> anchor = m_playerFocus;
    auto model = std::make_unique<TrackSelectorModel>(subtitles, attachment,
                                                      import::filePickerFor(anchor ? qmlEngine(anchor) : nullptr));
    model->setPickerAnchor(anchor);
    QQmlEngine::setObjectOwnership(model.get(), QQmlEngine::CppOwnership);
    model->start();
    QPointer<TrackSelectorModel> shown = model.get();
    QVariantMap properties;
    properties.insert(QStringLiteral("model"), QVariant::fromValue<QObject*>(model.get()));
    auto dialog = ui::showDialogAndWait(anchor, QStringLiteral("features/player/TrackSelectorDialog.qml"), properties);
    co_await std::move(dialog);
    if (shown)
        shown->dismiss();
    // Operations still running check their model through a weak handle.
    model.release()->deleteLater();
    if (!self || m_disposed)
        co_return;
    // The dialog's choices are stored; apply them to whatever controller now plays.
    if (m_video && !isLive()) {
        auto loading = applyStoredSubtitle(m_video);
        co_await std::move(loading);
    }
    if (!self || m_disposed)
        co_return;
    focus(m_playerFocus);
    scheduleHide();
}

// Recovery and progress -------------------------------------------------------------

void PlayerPageState::handlePlaybackValue()
{
    if (!m_video || m_disposed)
        return;
    const video::VideoValue value = m_video->value();
    const auto position = value.position;
    const bool forward = position > m_lastPosition + std::chrono::milliseconds(m_timings.movementMs);
    if (forward || position < m_lastPosition) {
        m_lastPosition = position;
        m_lastProgressAt = now();
        // Only playback moving on forgives earlier attempts: a reopened stream jumps
        // back to its start (or the live edge) by itself, and counting that jump would
        // reopen a stream that stalls every few seconds for ever.
        if (forward && m_lastRecoveryAt && now() - *m_lastRecoveryAt >= m_timings.progressResetMs) {
            m_recoveryAttempts = 0;
            m_lastRecoveryAt.reset();
        }
    }
    if (value.errorDescription) {
        scheduleAutomaticRecovery(QStringLiteral("erro do reprodutor"));
        rebuild();
        return;
    }
    if (liveEnded(value)) {
        scheduleAutomaticRecovery(QStringLiteral("transmissão encerrada pelo servidor"));
        rebuild();
        return;
    }
    if (!isLive() && value.initialized && value.duration > 0ms) {
        if (!value.completed)
            persistPlaybackProgress(false);
        else if (!m_completionHandled)
            clearProgress();
    }
    if (finished(value) && !m_completionHandled) {
        m_completionHandled = true;
        if (const auto next = nextEpisode()) {
            startNextEpisodeCountdown(*next);
        } else {
            // Nothing follows: the controls stay over the last frame.
            cancelTimer(m_hideTimer);
            m_controlsVisible = true;
        }
    }
    rebuild();
}

bool PlayerPageState::finished(const video::VideoValue& value) const
{
    return value.completed && !isLive();
}

bool PlayerPageState::liveEnded(const video::VideoValue& value) const
{
    // A live channel has no end: the component reports the server closing the stream
    // as its end, and that is an interruption to recover from.
    return isLive() && value.initialized && value.completed;
}

void PlayerPageState::startWatchdog()
{
    cancelTimer(m_watchdogTimer);
    if (!m_clock || m_disposed)
        return;
    m_watchdogTimer = m_clock->start(m_timings.watchdogMs, this, [this] {
        m_watchdogTimer = 0;
        watchdogTick();
        startWatchdog();
    });
}

void PlayerPageState::watchdogTick()
{
    if (m_disposed || !m_video || m_loading || m_initializing || m_recovering || m_pausedByUser)
        return;
    const video::VideoValue value = m_video->value();
    if (!value.initialized || finished(value))
        return;
    const qint64 stalled = now() - m_lastProgressAt;
    const int limit = isLive() ? m_timings.liveStallMs : m_timings.vodStallMs;
    if (!value.errorDescription && !liveEnded(value) && stalled < limit)
        return;
    scheduleAutomaticRecovery(value.buffering ? QStringLiteral("buffer prolongado")
                                              : QStringLiteral("fluxo sem progresso"));
}

void PlayerPageState::scheduleAutomaticRecovery(const QString& reason)
{
    if (m_disposed || m_recovering || m_initializing || m_recoveryTimer)
        return;
    // A stream at its end is finished, not stalled.
    if (m_video && finished(m_video->value()) && !m_video->value().errorDescription)
        return;
    if (m_recoveryAttempts < 4) {
        ++m_recoveryAttempts;
        const auto delay = StreamRecoveryPolicy::retryDelay(m_recoveryAttempts);
        qCInfo(lcPlayer).noquote() << QStringLiteral("Recuperação automática %1 agendada: %2")
                                          .arg(m_recoveryAttempts)
                                          .arg(reason);
        if (m_clock) {
            m_recoveryTimer = m_clock->start(int(delay.count()), this, [this] {
                m_recoveryTimer = 0;
                run(recoverPlayback());
            });
        }
        return;
    }
    m_loading = false;
    m_error = kInterrupted;
    rebuild();
}

QCoro::Task<void> PlayerPageState::recoverPlayback()
{
    if (m_disposed || m_recovering)
        co_return;
    QPointer<PlayerPageState> self = this;
    m_recovering = true;
    std::chrono::milliseconds at{0};
    if (!isLive())
        at = m_video ? m_video->value().position : m_lastPosition;
    m_loading = true;
    m_error.reset();
    rebuild();
    auto reopening = initialize(at, m_lastUri, true);
    const bool reopened = co_await std::move(reopening);
    if (!self)
        co_return;
    m_recovering = false;
    if (!reopened && !m_disposed)
        scheduleAutomaticRecovery(QStringLiteral("nova tentativa necessária"));
}

void PlayerPageState::retryManually()
{
    if (m_disposed)
        return;
    cancelTimer(m_recoveryTimer);
    m_recoveryAttempts = 0;
    const std::chrono::milliseconds at = isLive() ? 0ms : m_lastPosition;
    run([](QPointer<PlayerPageState> self, std::chrono::milliseconds position,
           std::optional<Url> preferred) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto opening = self->initialize(position, preferred, false);
        co_await std::move(opening);
    }(this, at, m_lastUri));
}

std::optional<PlayerPageState::ProgressSnapshot> PlayerPageState::progressToSave(bool force)
{
    if (isLive() || !m_video || m_disposed)
        return std::nullopt;
    const video::VideoValue value = m_video->value();
    if (!value.initialized || value.duration <= 0ms)
        return std::nullopt;
    ProgressSnapshot snapshot{value.duration, value.position, value.completed};
    if (value.completed)
        return snapshot;
    if (value.position < std::chrono::milliseconds(m_timings.minimumSaveMs))
        return std::nullopt;
    if (!force) {
        if (m_lastSavedAt && now() - *m_lastSavedAt < m_timings.saveIntervalMs)
            return std::nullopt;
        const auto distance = value.position - m_lastSavedPosition;
        if (std::chrono::abs(distance) < std::chrono::milliseconds(m_timings.saveDistanceMs))
            return std::nullopt;
    }
    m_lastSavedAt = now();
    m_lastSavedPosition = value.position;
    return snapshot;
}

QCoro::Task<void> PlayerPageState::writeProgress(ProgressSnapshot snapshot)
{
    // Only values copied before the first wait: the page and its controller may be
    // gone by the time the write runs.
    QPointer<AppController> controller = m_args.controller;
    const ChannelItem item = m_args.item;
    if (!controller)
        co_return;
    if (snapshot.completed) {
        auto clearing = controller->clearPlaybackProgress(item);
        co_await std::move(clearing);
        co_return;
    }
    auto recording = controller->recordPlaybackProgress(item, snapshot.duration, snapshot.position);
    co_await std::move(recording);
}

void PlayerPageState::persistPlaybackProgress(bool force)
{
    if (const auto snapshot = progressToSave(force))
        run(writeProgress(*snapshot));
}

void PlayerPageState::clearProgress()
{
    QPointer<AppController> controller = m_args.controller;
    if (!controller)
        return;
    run([](QPointer<AppController> target, ChannelItem item) -> QCoro::Task<void> {
        if (!target)
            co_return;
        auto clearing = target->clearPlaybackProgress(item);
        co_await std::move(clearing);
    }(controller, m_args.item));
}

// Next episode ------------------------------------------------------------------------

std::optional<ChannelItem> PlayerPageState::nextEpisode() const
{
    return nextEpisodeInQueue(m_args.item, m_args.episodeQueue);
}

QString PlayerPageState::nextEpisodeTitle() const
{
    const auto next = nextEpisode();
    return next ? next->name : QString();
}

bool PlayerPageState::showNextEpisodePrompt() const
{
    return m_nextEpisodeCountdown.has_value() && nextEpisode().has_value();
}

void PlayerPageState::startNextEpisodeCountdown(ChannelItem next)
{
    stopNextEpisodeTimer();
    m_controlsVisible = true;
    m_nextEpisodeCountdown = 5;
    rebuild();
    focus(m_nextEpisodeFocus);
    countdownTick(std::move(next));
}

void PlayerPageState::countdownTick(ChannelItem next)
{
    if (!m_clock || m_disposed)
        return;
    m_nextEpisodeTimer = m_clock->start(m_timings.countdownTickMs, this, [this, next] {
        m_nextEpisodeTimer = 0;
        if (m_disposed)
            return;
        const int left = m_nextEpisodeCountdown.value_or(1);
        if (left <= 1) {
            openNextEpisode(next);
            return;
        }
        m_nextEpisodeCountdown = left - 1;
        rebuild();
        countdownTick(next);
    });
}

void PlayerPageState::stopNextEpisodeTimer()
{
    cancelTimer(m_nextEpisodeTimer);
}

void PlayerPageState::cancelNextEpisode()
{
    stopNextEpisodeTimer();
    const bool had = m_nextEpisodeCountdown.has_value();
    m_nextEpisodeCountdown.reset();
    if (had)
        rebuild();
}

void PlayerPageState::playNextEpisodeNow()
{
    if (const auto next = nextEpisode())
        openNextEpisode(*next);
}

void PlayerPageState::openNextEpisode(ChannelItem next)
{
    stopNextEpisodeTimer();
    if (m_disposed || !m_openNext)
        return;
    m_openNext(std::move(next));
}

// Overlay, controls and keys --------------------------------------------------------

bool PlayerPageState::showVideo() const
{
    return m_video && !m_video->isDisposed() && m_video->value().initialized;
}

double PlayerPageState::videoAspect() const
{
    const double ratio = m_video ? m_video->value().aspectRatio() : 0.0;
    return ratio > 0 ? ratio : 16.0 / 9.0;
}

int PlayerPageState::videoWidth() const
{
    const int width = m_video ? m_video->value().size.width() : 0;
    return width > 0 ? width : 1920;
}

int PlayerPageState::videoHeight() const
{
    const int height = m_video ? m_video->value().size.height() : 0;
    return height > 0 ? height : 1080;
}

QString PlayerPageState::displayMode() const
{
    return m_args.controller ? videoDisplayModeName(m_args.controller->state().videoDisplayMode)
                             : QStringLiteral("fit");
}

bool PlayerPageState::playing() const
{
    return m_video && m_video->value().playing;
}

double PlayerPageState::positionMs() const
{
    return m_video ? double(m_video->value().position.count()) : 0.0;
}

double PlayerPageState::durationMs() const
{
    return m_video ? double(m_video->value().duration.count()) : 0.0;
}

QString PlayerPageState::elapsedText() const
{
    return playbackTimeText(m_video ? m_video->value().position : 0ms);
}

QString PlayerPageState::totalText() const
{
    return playbackTimeText(m_video ? m_video->value().duration : 0ms);
}

QString PlayerPageState::caption() const
{
    return m_video ? m_video->value().caption.trimmed() : QString();
}

QString PlayerPageState::guideNow() const
{
    return m_guide.current ? m_guide.current->title : QString();
}

QString PlayerPageState::guideNext() const
{
    return m_guide.next ? m_guide.next->title : QString();
}

void PlayerPageState::focus(QQuickItem* target)
{
    if (target && !m_disposed)
        target->forceActiveFocus(Qt::OtherFocusReason);
}

bool PlayerPageState::holdsFocus(const QQuickItem* target) const
{
    return target && target->hasActiveFocus() && target->window() && target->window()->activeFocusItem() == target;
}

bool PlayerPageState::handleKey(int key, quint32 nativeScanCode, bool autoRepeat)
{
    const QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, nativeScanCode, 0, 0, QString(), autoRepeat);
    return handleRemoteKey(event);
}

bool PlayerPageState::handleRemoteKey(const QKeyEvent& event)
{
    if (m_disposed || event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return false;
    switch (event.key()) {
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
        togglePlay();
        return true;
    case Qt::Key_AudioRewind:
        if (!isLive())
            seekBy(-10000);
        return !isLive();
    case Qt::Key_AudioForward:
        if (!isLive())
            seekBy(10000);
        return !isLive();
    default:
        break;
    }
    const std::optional<ui::RemoteDirection> direction = ui::remoteDirectionOf(event);
    const bool playerHasFocus = holdsFocus(m_playerFocus);
    const bool activation = ui::isRemoteActivationEvent(event);
    // The next-episode prompt holds the arrows while it shows: they move between its
    // two buttons, which answer OK themselves.
    if (showNextEpisodePrompt() && direction) {
        const bool towardsCancel = *direction == ui::Remote::Right || *direction == ui::Remote::Down;
        focus(towardsCancel ? m_nextEpisodeCancelFocus.data() : m_nextEpisodeFocus.data());
        return true;
    }
    // Loading or failed: there is no transport to select; the error's retry button
    // (or whatever button has the focus) takes the keys.
    if (m_loading || m_error) {
        if (m_error && playerHasFocus && (direction || activation)) {
            focus(m_retryFocus);
            return true;
        }
        return false;
    }
    // A button outside the transport (back, tracks, mute) answers OK itself.
    const bool transportHasFocus = playerHasFocus || holdsFocus(m_seekBackwardFocus) || holdsFocus(m_playFocus)
        || holdsFocus(m_seekForwardFocus);
    if (direction && !m_controlsVisible) {
        showControls();
        if (isLive())
            focus(m_playFocus);
        else
            selectVodTransport(1);
        return true;
    }
    if (direction && !isLive() && m_controlsVisible) {
        if (*direction == ui::Remote::Left) {
            selectVodTransport(std::max(0, m_transportIndex - 1));
            return true;
        }
        if (*direction == ui::Remote::Right) {
            selectVodTransport(std::min(2, m_transportIndex + 1));
            return true;
        }
        m_transportSelected = false;
        rebuild();
    }
    if (direction && playerHasFocus) {
        focus(m_playFocus);
        return true;
    }
    if (activation && !isLive() && m_controlsVisible && m_transportSelected && transportHasFocus) {
        if (m_transportIndex == 0)
            seekBy(-10000);
        else if (m_transportIndex == 1)
            togglePlay();
        else
            seekBy(10000);
        return true;
    }
    if (activation && playerHasFocus) {
        togglePlay();
        return true;
    }
    return false;
}

void PlayerPageState::selectVodTransport(int index)
{
    m_transportSelected = true;
    m_transportIndex = std::clamp(index, 0, 2);
    rebuild();
    focus(m_transportIndex == 0 ? m_seekBackwardFocus.data()
                                : m_transportIndex == 1 ? m_playFocus.data() : m_seekForwardFocus.data());
    scheduleHide();
}

void PlayerPageState::togglePlay()
{
    run(togglePlayTask());
}

QCoro::Task<void> PlayerPageState::togglePlayTask()
{
    std::shared_ptr<video::VideoController> controller = m_video;
    if (!controller || !controller->value().initialized || m_disposed)
        co_return;
    QPointer<PlayerPageState> self = this;
    if (controller->value().playing) {
        m_pausedByUser = true;
        auto pausing = controller->pause();
        co_await std::move(pausing);
        if (!self || m_disposed)
            co_return;
        persistPlaybackProgress(true);
    } else {
        m_pausedByUser = false;
        m_lastProgressAt = now();
        auto playing = controller->play();
        co_await std::move(playing);
        if (!self || m_disposed)
            co_return;
    }
    m_controlsVisible = true;
    rebuild();
    scheduleHide();
}

void PlayerPageState::seekBy(int deltaMs)
{
    run(seekByTask(std::chrono::milliseconds(deltaMs)));
}

QCoro::Task<void> PlayerPageState::seekByTask(std::chrono::milliseconds delta)
{
    std::shared_ptr<video::VideoController> controller = m_video;
    if (isLive() || !controller || m_disposed)
        co_return;
    const video::VideoValue value = controller->value();
    if (!value.initialized || value.duration <= 0ms)
        co_return;
    QPointer<PlayerPageState> self = this;
    const bool wasPlaying = value.playing;
    const auto target = vodSeekTarget(value.duration, delta, value.position);
    auto seeking = controller->seekTo(target);
    co_await std::move(seeking);
    if (!self || m_disposed)
        co_return;
    if (wasPlaying && !controller->value().playing) {
        m_pausedByUser = false;
        auto playing = controller->play();
        co_await std::move(playing);
        if (!self || m_disposed)
            co_return;
    }
    m_lastPosition = target;
    m_lastProgressAt = now();
    persistPlaybackProgress(true);
    m_controlsVisible = true;
    rebuild();
    scheduleHide();
}

void PlayerPageState::seekFromSlider(double positionMs)
{
    if (m_video && !m_disposed)
        run(m_video->seekTo(std::chrono::milliseconds(qRound64(positionMs))));
    scheduleHide();
}

void PlayerPageState::toggleMute()
{
    run(toggleMuteTask());
}

QCoro::Task<void> PlayerPageState::toggleMuteTask()
{
    std::shared_ptr<video::VideoController> controller = m_video;
    if (!controller || m_disposed)
        co_return;
    QPointer<PlayerPageState> self = this;
    m_muted = !m_muted;
    auto setting = controller->setVolume(m_muted ? 0.0 : 1.0);
    co_await std::move(setting);
    if (!self || m_disposed)
        co_return;
    rebuild();
    scheduleHide();
}

void PlayerPageState::toggleControls()
{
    m_controlsVisible = !m_controlsVisible;
    rebuild();
    if (m_controlsVisible) {
        scheduleHide();
    } else {
        m_transportSelected = false;
        focus(m_playerFocus);
    }
}

void PlayerPageState::showControls()
{
    if (!m_controlsVisible) {
        m_controlsVisible = true;
        rebuild();
    }
    scheduleHide();
}

void PlayerPageState::scheduleHide()
{
    cancelTimer(m_hideTimer);
    if (!m_clock || m_disposed)
        return;
    const int seconds = m_args.controller ? m_args.controller->state().controlsTimeoutSeconds : 4;
    m_hideTimer = m_clock->start(seconds * 1000, this, [this] {
        m_hideTimer = 0;
        if (m_disposed || !m_video || !m_video->value().playing)
            return;
        m_transportSelected = false;
        focus(m_playerFocus);
        m_controlsVisible = false;
        rebuild();
    });
}

// Live guide ------------------------------------------------------------------------

void PlayerPageState::startGuide()
{
    if (!isLive())
        return;
    run(loadGuide());
    if (!m_clock)
        return;
    m_guideTimer = m_clock->start(m_timings.guideRefreshMs, this, [this] {
        m_guideTimer = 0;
        if (!m_disposed)
            startGuide();
    });
}

QCoro::Task<void> PlayerPageState::loadGuide()
{
    QPointer<PlayerPageState> self = this;
    QPointer<AppController> controller = m_args.controller;
    if (!controller)
        co_return;
    const int generation = ++m_guideGeneration;
    m_guidePending = true;
    rebuild();
    ProgramGuide guide;
    try {
        auto reading = withTimeout(controller->guideFor(m_args.item), std::chrono::milliseconds(m_timings.guideLimitMs),
                                   QStringLiteral("Tempo esgotado ao ler o guia."));
        guide = co_await std::move(reading);
    } catch (...) {
        guide = ProgramGuide{};
    }
    if (!self || m_disposed || generation != m_guideGeneration)
        co_return;
    m_guide = guide;
    m_guidePending = false;
    rebuild();
}

} // namespace orvik::player
