/*
 * Ties one player page to its playback session, overlay controls, subtitles, resume saver,
 * next-episode countdown and live guide. start() subscribes to the session and either plays a
 * picture that is already there, lets a handed-over opening go on, or opens the item. From then on
 * the session's signals drive the page: values save progress and detect the end, and rebuild()
 * tells the view to read everything again. Longer work runs in detached coroutines, which check
 * after a wait that the page still exists and is not disposed. dispose() ends it all and may run
 * before the destructor.
 */
#include "player_page_state.h"

#include "core/ui/dialog_flow.h"
#include "core/ui/playlist_file_picker.h"
#include "core/ui/remote_control.h"
#include "core/ui/ui_clock.h"
#include "episode_queue.h"
#include "player_rules.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"
#include "track_selector_model.h"

#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>
#include <typeinfo>

namespace orvik::player {
namespace {

using namespace std::chrono_literals;

// Full screen while any player page is open on a window; the window's earlier state
// comes back when the last one closes (the next episode's page replaces the last one
// without the window leaving full screen in between).
struct ImmersiveHold {
    // Counts the open pages of one window. When an episode follows another, the new page raises it
    // from 1 to 2 and the old one lowers it to 1, so the window stays full screen.
    int holders = 0;
    Qt::WindowStates before;
};
QHash<QWindow*, ImmersiveHold>& immersiveHolds()
{
    // One map for the whole process, because the pages that share a window are separate objects.
    static QHash<QWindow*, ImmersiveHold> holds;
    return holds;
}

void enterImmersive(QWindow* window)
{
    ImmersiveHold& hold = immersiveHolds()[window];
    // Only the first holder records the state. A later one would record full screen itself, and
    // the window could not go back.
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
    // The window was full screen before any player opened, so there is nothing to undo.
    if (before & Qt::WindowFullScreen)
        return;
    window->setWindowStates(before);
    // Maximized is tested first, so a window that was both maximized and minimized comes back
    // maximized.
    if (before & Qt::WindowMaximized)
        window->showMaximized();
    else if (before & Qt::WindowMinimized)
        window->showMinimized();
    else
        window->showNormal();
}

} // namespace

PlayerPageState::PlayerPageState(PlayerPageArguments arguments, ui::UiClock* clock, QObject* parent)
    : QObject(parent), m_args(std::move(arguments)), m_clock(clock), m_saver(m_args.controller, m_args.item),
      m_countdown(clock, this, [this] { rebuild(); }, [this](ChannelItem next) { openNextEpisode(std::move(next)); })
{
    m_elapsed.start();
    PlayerControls::Page hooks;
    hooks.live = [this] { return isLive(); };
    hooks.loading = [this] { return loading(); };
    hooks.failed = [this] { return hasError(); };
    hooks.promptShown = [this] { return showNextEpisodePrompt(); };
    hooks.playing = [this] { return video() && video()->value().playing; };
    // The setting is read each time a hide is scheduled, so a changed value counts from the next
    // wait. Without a controller it is 4 seconds.
    hooks.hideAfterSeconds = [this] { return m_args.controller ? m_args.controller->state().controlsTimeoutSeconds : 4; };
    hooks.togglePlay = [this] { togglePlay(); };
    hooks.seekBy = [this](int deltaMs) { seekBy(deltaMs); };
    hooks.changed = [this] { rebuild(); };
    m_controls = std::make_unique<PlayerControls>(clock, std::move(hooks));
    m_session = m_args.session;
    // Ownership is settled once, here. A session made by this page takes its settings and is
    // disposed with it; a handed-over one keeps its own.
    m_ownsSession = !m_session;
    if (!m_session) {
        m_session = std::make_shared<PlaybackSession>(m_args.item);
        m_session->setController(m_args.controller);
        m_session->setClock(clock);
        m_session->setLocalFile(m_args.localFilePath);
        m_resolver = std::make_shared<StreamDnsResolver>();
        m_session->setDnsResolver(m_resolver);
    }
    m_console = [](const QString& line) {
        // Line and newline go out in one write, and the flush makes the line appear at once even
        // when stdout is a pipe.
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    };
    // The subtitle playback is shared with running coroutines and the track dialog, so it can
    // outlive the page. Its callbacks therefore hold the page weakly.
    QPointer<PlayerPageState> page = this;
    m_subtitles = std::make_shared<SubtitlePlayback>(
        m_args.controller, m_args.item,
        [page]() -> std::shared_ptr<video::VideoController> {
            // Once the page is disposed the subtitles see no controller, even if the session plays
            // on elsewhere.
            return page && !page->m_disposed ? page->video() : nullptr;
        },
        // Subtitle failures are for the developer log; the console keeps its three forms.
        [](const QString& line, std::exception_ptr error) {
            qCWarning(lcPlayer).noquote() << line + QStringLiteral(":") << playbackErrorType(error)
                                           << playbackErrorMessage(error);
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
    // A manual clock also sets the time used for saving progress, so advancing it moves the save
    // intervals along with the timers. Otherwise the time is counted from the construction of the
    // page.
    if (m_clock && m_clock->isManual())
        return m_clock->now();
    return m_elapsed.elapsed();
}

void PlayerPageState::rebuild()
{
    // Tasks that finish late may still call this; after disposal the view hears nothing more.
    if (!m_disposed)
        emit changed();
}

void PlayerPageState::logConsole(const QString& line) const
{
    if (m_console)
        m_console(line);
}

void PlayerPageState::cancelTimer(int& id)
{
    // Zero means that no timer runs, so cancelling twice is harmless.
    if (id && m_clock)
        m_clock->cancel(id);
    id = 0;
}

void PlayerPageState::setVideoFactory(PlayerVideoFactory factory)
{
    // Set-up reaches only a session this page made. A handed-over one may already be playing with
    // its own factory.
    if (m_ownsSession)
        m_session->setVideoFactory(std::move(factory));
}

void PlayerPageState::setDnsResolver(std::unique_ptr<StreamDnsResolver> resolver)
{
    if (!m_ownsSession || !resolver)
        return;
    // The page keeps a share as well, because dispose() closes the resolver itself.
    m_resolver = std::shared_ptr<StreamDnsResolver>(std::move(resolver));
    m_session->setDnsResolver(m_resolver);
}

void PlayerPageState::setTimings(PlayerTimings timings)
{
    m_timings = timings;
    // The saver belongs to the page in either case, so it takes the timings even when the session
    // does not.
    m_saver.setTimings(timings);
    if (m_ownsSession)
        m_session->setTimings(timings);
}

void PlayerPageState::setCandidateSource(std::function<QStringList(const ChannelItem&)> source)
{
    if (m_ownsSession)
        m_session->setCandidateSource(std::move(source));
}

// Set-up and disposal ----------------------------------------------------------------

void PlayerPageState::watchSession()
{
    PlaybackSession* session = m_session.get();
    // The connections are kept so that dispose() can cut them while the page object still exists;
    // a handed-over session goes on sending signals after that.
    m_sessionConnections = {
        connect(session, &PlaybackSession::changed, this, &PlayerPageState::rebuild),
        connect(session, &PlaybackSession::videoChanged, this, &PlayerPageState::videoChanged),
        connect(session, &PlaybackSession::valueChanged, this, &PlayerPageState::handlePlaybackValue),
        connect(session, &PlaybackSession::openingStarted, this, &PlayerPageState::handleOpeningStarted),
        connect(session, &PlaybackSession::opened, this, &PlayerPageState::handleOpened),
        connect(session, &PlaybackSession::consoleLine, this, &PlayerPageState::logConsole),
    };
}

void PlayerPageState::start()
{
    watchSession();
    // The page's view was built before it had a player to show: a handed-over one
    // has to reach it now, or the view stays empty over a running stream.
    emit videoChanged();
    startGuide();
    // showPage() has already done this for a page it opened. The second call changes nothing, as
    // m_fullScreen is set by then.
    holdFullScreen();
    const auto resume = m_args.controller
        ? std::chrono::duration_cast<std::chrono::milliseconds>(m_args.controller->resumePositionFor(m_args.item))
        : 0ms;
    // The picture is there already, so opened() will not come for it. The steps that follow an
    // opening are run from here instead.
    if (m_session->hasPicture()) {
        rebuild();
        detachPlayback(startInitializedPlayer(resume));
        return;
    }
    // A handed-over session still opening or recovering goes on by itself.
    if (!m_ownsSession && (m_session->opening() || m_session->recovering()))
        return;
    // Page and position are passed as parameters, not captured: the coroutine frame keeps its
    // parameters, while the lambda object is gone at the end of this statement.
    detachPlayback([](QPointer<PlayerPageState> self, std::chrono::milliseconds at) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto opening = self->initialize(at);
        co_await std::move(opening);
    }(this, resume));
}

void PlayerPageState::holdFullScreen()
{
    // Each page counts once in the window's holders. A second entry would not be matched by the
    // single leave in dispose(), and the window would stay full screen.
    if (m_window && !m_fullScreen && !m_disposed) {
        enterImmersive(m_window);
        m_fullScreen = true;
    }
}

void PlayerPageState::dispose()
{
    // Both the navigator's signals and the destructor lead here; the first call does the work.
    if (m_disposed)
        return;
    // The resume point is read now, while the controller still reports it.
    const std::shared_ptr<video::VideoController> shown = video();
    const std::optional<ResumeSaver::Snapshot> last =
        shown ? m_saver.due(m_session->reachedValue(shown->value()), now(), true) : std::nullopt;
    // Set before anything is torn down, so that callbacks set off by the steps below find the page
    // closed.
    m_disposed = true;
    m_controls->stop();
    cancelTimer(m_guideTimer);
    m_countdown.stop();
    // The snapshot was taken at the top, so writing it no longer needs the video.
    if (last)
        m_saver.write(*last);
    for (const auto& connection : std::as_const(m_sessionConnections))
        disconnect(connection);
    m_sessionConnections.clear();
    // A handed-over session plays on for the screen that gave it.
    if (m_ownsSession)
        m_session->dispose();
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
    if (m_disposed)
        co_return false;
    // The local copy keeps the session alive through the wait, even if the page is deleted
    // meanwhile.
    std::shared_ptr<PlaybackSession> session = m_session;
    auto opening = session->open(resume, std::move(preferredUri), automatic);
    co_return co_await std::move(opening);
}

void PlayerPageState::handleOpeningStarted()
{
    // An opening starts afresh: the controls stay up while it loads, a running countdown is
    // dropped, and the end of the new playback may be handled again.
    m_controls->releaseHiddenFocus();
    m_controls->cancelHide();
    cancelNextEpisode();
    m_completionHandled = false;
}

QCoro::Task<void> PlayerPageState::startInitializedPlayer(std::chrono::milliseconds resume)
{
    QPointer<PlayerPageState> self = this;
    std::shared_ptr<video::VideoController> controller = video();
    if (!controller)
        co_return;
    const video::VideoValue value = controller->value();
    // Seeks only when playback is still at its start and the stored place lies inside the item.
    // With a duration of 600 s, a stored 90 s is used at position 0, but not at position 30 s,
    // where a handed-over video is left where it is. A stored 600 s is not used either, being the
    // end.
    if (!isLive() && value.position <= 1s && resume > 1s && resume < value.duration) {
        auto seeking = controller->seekTo(resume);
        co_await std::move(seeking);
        if (!self || m_disposed)
            co_return;
        // The session is told of the jump only after the seek has finished and the page is known
        // to be still there.
        m_session->noteSeek(resume);
    }
    m_session->setPausedByUser(false);
    auto playing = controller->play();
    co_await std::move(playing);
    if (!self || m_disposed)
        co_return;
    auto tracks = loadTracks(controller);
    co_await std::move(tracks);
    if (!self || m_disposed)
        co_return;
    detachPlayback(restoreTracksAfterPlaybackStarts(controller));
    m_controls->scheduleHide();
}

void PlayerPageState::handleOpened()
{
    if (m_disposed)
        return;
    const std::shared_ptr<video::VideoController> controller = video();
    if (controller) {
        detachPlayback(loadTracks(controller));
        detachPlayback(restoreTracksAfterPlaybackStarts(controller));
    }
    // The retry button that started this open is hidden now: OK belongs to the player.
    m_controls->releaseHiddenFocus();
    m_controls->scheduleHide();
}

QCoro::Task<void> PlayerPageState::loadTracks(std::shared_ptr<video::VideoController> controller)
{
    // The stored subtitle is read from the database: the open does not wait for it,
    // the captions appear once it is in (on this controller only, if still current).
    if (isLive() || !controller)
        co_return;
    // Detached on purpose: this task ends without waiting for the subtitle, so
    // startInitializedPlayer() can go on to schedule the hide.
    detachPlayback(applyStoredSubtitle(std::move(controller)));
}

QCoro::Task<void> PlayerPageState::applyStoredSubtitle(std::shared_ptr<video::VideoController> controller)
{
    QPointer<PlayerPageState> self = this;
    const auto subtitles = m_subtitles;
    auto loading = subtitles->loadTracks(controller);
    co_await std::move(loading);
    // The session may have changed controllers during the load; a result for an old one does not
    // redraw the page.
    if (self && !m_disposed && controller == video())
        rebuild();
}

QCoro::Task<void> PlayerPageState::pause(int ms)
{
    auto done = std::make_shared<SharedCompletion>();
    // Without a clock there is no wait at all, and the caller goes straight on.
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
        // A new controller ends this loop, since handleOpened() starts another one for it. The
        // second wait begins after the first load, so the second load comes no sooner than 1.5
        // seconds after the start.
        if (!self || m_disposed || controller != video() || !controller->value().initialized)
            co_return;
        auto loading = applyStoredSubtitle(controller);
        co_await std::move(loading);
        if (!self)
            co_return;
    }
}

void PlayerPageState::showTrackSelector()
{
    if (isLive() || !video())
        return;
    detachPlayback(showTrackSelectorTask());
}

QCoro::Task<void> PlayerPageState::showTrackSelectorTask()
{
    QPointer<PlayerPageState> self = this;
    const auto subtitles = m_subtitles;
    const std::shared_ptr<video::VideoController> controller = video();
    QPointer<AppController> app = m_args.controller;
    if (!controller || !app)
        co_return;
    // The controls must not time out while the dialog is being prepared; the hide is scheduled
    // again after it closes.
    m_controls->cancelHide();
    std::optional<ExternalSubtitleAttachment> attachment;
    try {
        auto reading = app->externalSubtitleAttachmentFor(m_args.item);
        attachment = co_await std::move(reading);
    } catch (...) {
        // A failed read counts as no attached subtitle, and the dialog still opens.
        attachment.reset();
    }
    if (!self || m_disposed || controller != video())
        co_return;
    QPointer<QQuickItem> anchor = m_controls->playerFocus();
    auto model = std::make_unique<TrackSelectorModel>(subtitles, attachment,
                                                      import::filePickerFor(anchor ? qmlEngine(anchor) : nullptr));
    model->setPickerAnchor(anchor);
    // The model has no parent, and the QML engine could otherwise take it over and collect it
    // while this coroutine still uses it.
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
    if (video() && !isLive()) {
        auto loading = applyStoredSubtitle(video());
        co_await std::move(loading);
    }
    if (!self || m_disposed)
        co_return;
    // The page is on top again, so its buttons can take the focus. A prompt or failure that came
    // up under the dialog gets it now.
    m_controls->restoreFocus();
    m_controls->scheduleHide();
}

// Recovery and progress -------------------------------------------------------------

void PlayerPageState::handlePlaybackValue()
{
    const std::shared_ptr<video::VideoController>& controller = video();
    if (!controller || m_disposed)
        return;
    const video::VideoValue value = controller->value();
    // An error or an early end is the session's to recover from.
    if (value.errorDescription || m_session->endedEarly(value)) {
        rebuild();
        return;
    }
    if (!isLive() && value.initialized && value.duration > 0ms) {
        // A finished item has its resume point forgotten instead of saved, so it does not reopen
        // at its last second. The flag stops this from being repeated for values that arrive after
        // the end was handled.
        if (!value.completed)
            persistPlaybackProgress(false);
        else if (!m_completionHandled)
            m_saver.forget();
    }
    if (m_session->finished(value) && !m_completionHandled) {
        // Values keep arriving after the end. The flag is set before the countdown starts, so that
        // it starts once; the next opening clears it.
        m_completionHandled = true;
        if (const auto next = nextEpisode()) {
            startNextEpisodeCountdown(*next);
        } else {
            // Nothing follows: the controls stay over the last frame.
            m_controls->cancelHide();
            m_controls->reveal();
        }
    }
    rebuild();
}

void PlayerPageState::retryManually()
{
    if (!m_disposed)
        m_session->retry();
}

void PlayerPageState::persistPlaybackProgress(bool force)
{
    if (const std::shared_ptr<video::VideoController> shown = video(); shown && !m_disposed)
        m_saver.saveIfDue(m_session->reachedValue(shown->value()), now(), force);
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
    // Both are needed: a countdown must be running and the queue must still hold a following item.
    return m_countdown.secondsLeft().has_value() && nextEpisode().has_value();
}

void PlayerPageState::startNextEpisodeCountdown(ChannelItem next)
{
    m_controls->reveal();
    // The countdown starts before the rebuild, so that the view already finds the prompt shown.
    // The focus comes last, after the view has heard of the change.
    m_countdown.start(std::move(next), m_timings.countdownTickMs);
    rebuild();
    m_controls->focusNextEpisode();
}

void PlayerPageState::cancelNextEpisode()
{
    if (m_countdown.cancel())
        rebuild();
}

void PlayerPageState::playNextEpisodeNow()
{
    if (const auto next = nextEpisode())
        openNextEpisode(*next);
}

void PlayerPageState::openNextEpisode(ChannelItem next)
{
    // Stopped first, so that the countdown cannot open the episode a second time after the viewer
    // chose it by hand.
    m_countdown.stop();
    if (m_disposed || !m_openNext)
        return;
    m_openNext(std::move(next));
}

// Overlay, controls and keys --------------------------------------------------------

bool PlayerPageState::showVideo() const
{
    return m_session->hasPicture();
}

double PlayerPageState::videoAspect() const
{
    const double ratio = video() ? video()->value().aspectRatio() : 0.0;
    // Before the size is known the view gets 16:9, which agrees with the 1920 by 1080 used below.
    return ratio > 0 ? ratio : 16.0 / 9.0;
}

int PlayerPageState::videoWidth() const
{
    const int width = video() ? video()->value().size.width() : 0;
    return width > 0 ? width : 1920;
}

int PlayerPageState::videoHeight() const
{
    const int height = video() ? video()->value().size.height() : 0;
    return height > 0 ? height : 1080;
}

ui::DisplayMode::Mode PlayerPageState::displayMode() const
{
    return ui::DisplayMode::of(m_args.controller ? m_args.controller->state().videoDisplayMode : VideoDisplayMode::fit);
}

bool PlayerPageState::playing() const
{
    return video() && video()->value().playing;
}

double PlayerPageState::positionMs() const
{
    return video() ? double(video()->value().position.count()) : 0.0;
}

double PlayerPageState::durationMs() const
{
    return video() ? double(video()->value().duration.count()) : 0.0;
}

QString PlayerPageState::elapsedText() const
{
    return playbackTimeText(video() ? video()->value().position : 0ms);
}

QString PlayerPageState::totalText() const
{
    return playbackTimeText(video() ? video()->value().duration : 0ms);
}

QString PlayerPageState::caption() const
{
    return video() ? video()->value().caption.trimmed() : QString();
}

QString PlayerPageState::guideNow() const
{
    return m_guide.current ? m_guide.current->title : QString();
}

QString PlayerPageState::guideNext() const
{
    return m_guide.next ? m_guide.next->title : QString();
}

bool PlayerPageState::handleKey(int key, quint32 nativeScanCode, bool autoRepeat)
{
    // Rebuilt as a press without modifiers, so keys coming from QML take the same path as real
    // events. The repeat flag is passed on because PlayerControls ignores repeats.
    const QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, nativeScanCode, 0, 0, QString(), autoRepeat);
    return handleRemoteKey(event);
}

bool PlayerPageState::handleRemoteKey(const QKeyEvent& event)
{
    return !m_disposed && m_controls->handleKey(event);
}

void PlayerPageState::selectVodTransport(int index)
{
    m_controls->selectVodTransport(index);
}

void PlayerPageState::togglePlay()
{
    detachPlayback(togglePlayTask());
}

QCoro::Task<void> PlayerPageState::togglePlayTask()
{
    std::shared_ptr<video::VideoController> controller = video();
    if (!controller || !controller->value().initialized || m_disposed)
        co_return;
    QPointer<PlayerPageState> self = this;
    if (controller->value().playing) {
        // Set before the wait, so values that arrive while the player is pausing already find the
        // pause marked as the viewer's.
        m_session->setPausedByUser(true);
        auto pausing = controller->pause();
        co_await std::move(pausing);
        if (!self || m_disposed)
            co_return;
        // Forced, because a paused viewer may leave at any time and the regular interval could be
        // far from over.
        persistPlaybackProgress(true);
    } else {
        m_session->setPausedByUser(false);
        auto playing = controller->play();
        co_await std::move(playing);
        if (!self || m_disposed)
            co_return;
    }
    m_controls->reveal();
    rebuild();
    m_controls->scheduleHide();
}

void PlayerPageState::seekBy(int deltaMs)
{
    detachPlayback(seekByTask(std::chrono::milliseconds(deltaMs)));
}

QCoro::Task<void> PlayerPageState::seekByTask(std::chrono::milliseconds delta)
{
    std::shared_ptr<video::VideoController> controller = video();
    if (isLive() || !controller || m_disposed)
        co_return;
    const video::VideoValue value = controller->value();
    // Without a known duration there is no range to place the target in.
    if (!value.initialized || value.duration <= 0ms)
        co_return;
    QPointer<PlayerPageState> self = this;
    const bool wasPlaying = value.playing;
    const auto target = vodSeekTarget(value.duration, delta, value.position);
    auto seeking = controller->seekTo(target);
    co_await std::move(seeking);
    if (!self || m_disposed)
        co_return;
    // Some seeks leave the player stopped. It is started again only if it played before, so a
    // paused item stays paused.
    if (wasPlaying && !controller->value().playing) {
        m_session->setPausedByUser(false);
        auto playing = controller->play();
        co_await std::move(playing);
        if (!self || m_disposed)
            co_return;
    }
    // The old position comes from the value read before the seek. The session hears of the jump
    // before the save, since the save passes through its reachedValue().
    m_session->noteViewerSeek(value.position, target);
    persistPlaybackProgress(true);
    m_controls->reveal();
    rebuild();
    m_controls->scheduleHide();
}

void PlayerPageState::seekFromSlider(double positionMs)
{
    // The task reads the controller's position without a check of its own, so a video must exist
    // here.
    if (video() && !m_disposed)
        detachPlayback(seekFromSliderTask(std::chrono::milliseconds(qRound64(positionMs))));
    m_controls->scheduleHide();
}

QCoro::Task<void> PlayerPageState::seekFromSliderTask(std::chrono::milliseconds target)
{
    std::shared_ptr<video::VideoController> controller = video();
    const std::chrono::milliseconds from = controller->value().position;
    QPointer<PlayerPageState> self = this;
    auto seeking = controller->seekTo(target);
    co_await std::move(seeking);
    // Saves nothing by itself; the saves that follow start from the viewer's place.
    if (self && !m_disposed && video() == controller)
        m_session->noteViewerSeek(from, target);
}

void PlayerPageState::toggleMute()
{
    detachPlayback(toggleMuteTask());
}

QCoro::Task<void> PlayerPageState::toggleMuteTask()
{
    std::shared_ptr<video::VideoController> controller = video();
    if (!controller || m_disposed)
        co_return;
    QPointer<PlayerPageState> self = this;
    // Flipped before the wait, so a second press during it asks for the opposite volume instead of
    // repeating the first.
    m_muted = !m_muted;
    auto setting = controller->setVolume(m_muted ? 0.0 : 1.0);
    co_await std::move(setting);
    if (!self || m_disposed)
        co_return;
    rebuild();
    m_controls->scheduleHide();
}

void PlayerPageState::toggleControls()
{
    m_controls->toggle();
}

void PlayerPageState::showControls()
{
    m_controls->show();
}

// Live guide ------------------------------------------------------------------------

void PlayerPageState::startGuide()
{
    // Only live channels have a guide, so for other items no timer is started.
    if (!isLive())
        return;
    detachPlayback(loadGuide());
    if (!m_clock)
        return;
    // Each round arms the next one, and does so without waiting for the load. A slow guide
    // therefore does not delay the following refresh.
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
    // Numbers the request. If request 1 is still waiting when request 2 starts, the counter is 2,
    // and the late answer of 1 is dropped below.
    const int generation = ++m_guideGeneration;
    m_guidePending = true;
    rebuild();
    ProgramGuide guide;
    try {
        auto reading = withTimeout(controller->guideFor(m_args.item), std::chrono::milliseconds(m_timings.guideLimitMs),
                                   QStringLiteral("Tempo esgotado ao ler o guia."));
        guide = co_await std::move(reading);
    } catch (...) {
        // A timeout or failure gives an empty guide, which replaces the old one, so a programme
        // that may be over does not stay on screen.
        guide = ProgramGuide{};
    }
    if (!self || m_disposed || generation != m_guideGeneration)
        co_return;
    m_guide = guide;
    // Cleared only by the latest request; an outdated one returns above and leaves the flag to its
    // successor.
    m_guidePending = false;
    rebuild();
}

} // namespace orvik::player
