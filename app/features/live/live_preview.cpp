/*
 * Plays the guide's selected channel in a small picture and lends that same playback to the
 * full-screen player. restart ends the session in hand, waits for its stream to close and then
 * opens a new one, comparing a generation number after the wait to learn whether a later start has
 * replaced it. The getters work out their answers from the current session on every call, and the
 * session's signals are passed on as one changed signal so that QML reads them again. Coroutines
 * hold a QPointer to their object and test it after waiting, since the page can go meanwhile.
 */
#include "live_preview.h"

#include "core/base/url.h"
#include "features/player/player_navigation.h"
#include "features/player/player_page_state.h"
#include "services/dns/stream_dns_resolver.h"
#include "services/dns/stream_playback_policy.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"

namespace orvik::live {

namespace {

using namespace std::chrono_literals;

void reportFailure(std::exception_ptr error)
{
    qWarning("%s", qPrintable(failureSentence(error, QStringLiteral("Uma operação da prévia ao vivo falhou."))));
}

QCoro::Task<> openPlayerOver(QPointer<QQuickItem> page, QPointer<AppController> controller, ChannelItem item,
                             std::shared_ptr<player::PlaybackSession> session)
{
    // The opener is stored and called later, so either object may be gone by then; the task then
    // ends at once and no player opens.
    if (!page || !controller)
        co_return;
    player::PlayerPageRequest request;
    request.item = std::move(item);
    request.session = std::move(session);
    auto opening = player::openPlayerPage(page, *controller, std::move(request));
    co_await std::move(opening);
}

} // namespace

LivePreview::FullscreenOpener playerPageOpener(QQuickItem* page, AppController* controller)
{
    return [page = QPointer<QQuickItem>(page), controller = QPointer<AppController>(controller)](
               ChannelItem item, std::shared_ptr<player::PlaybackSession> session) {
        return openPlayerOver(page, controller, std::move(item), std::move(session));
    };
}

void startGuidePage(QQuickItem* page, AppController* controller, ChannelItem item,
                    const std::function<void(LivePreview&)>& adjust)
{
    // A missing property or an object of another type gives null here. The model and the
    // controller are required, the preview is not: the guide also starts without one.
    auto* model = page ? qobject_cast<LiveGuideModel*>(qvariant_cast<QObject*>(page->property("model"))) : nullptr;
    auto* preview = page ? qobject_cast<LivePreview*>(qvariant_cast<QObject*>(page->property("preview"))) : nullptr;
    if (!model || !controller)
        return;
    if (preview) {
        // Set before the guide starts, because restart hands m_controller to each session it
        // makes. `adjust` runs last, so it can override both settings.
        preview->setController(controller);
        preview->setFullscreenOpener(playerPageOpener(page, controller));
        if (adjust)
            adjust(*preview);
    }
    model->start(controller, std::move(item), preview);
}

LivePreview::LivePreview(QObject* parent) : QObject(parent), m_resolver(std::make_shared<StreamDnsResolver>()) {}

LivePreview::~LivePreview()
{
    release();
}

void LivePreview::setController(AppController* controller)
{
    m_controller = controller;
    if (controller)
        connect(controller, &AppController::changed, this, &LivePreview::changed, Qt::UniqueConnection);
}

void LivePreview::useResolver(std::unique_ptr<StreamDnsResolver> resolver)
{
    // A null argument keeps the resolver made in the constructor. It is held shared because
    // sessions receive it too.
    if (resolver)
        m_resolver = std::shared_ptr<StreamDnsResolver>(std::move(resolver));
}

void LivePreview::release()
{
    if (m_released)
        return;
    m_released = true;
    // Makes a restart that is still waiting for the old stream to close fail its generation check,
    // so it opens nothing after this point.
    ++m_generation;
    // Disconnected before the session is disposed, because dispose emits signals that would
    // otherwise come out of this object as changed.
    watch(nullptr);
    if (std::shared_ptr<player::PlaybackSession> session = std::exchange(m_session, nullptr))
        session->dispose();
    if (m_resolver)
        m_resolver->close();
}

void LivePreview::watch(const std::shared_ptr<player::PlaybackSession>& session)
{
    // Only the stored session connections are cut; the controller's own link to changed, made in
    // setController, stays.
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    if (!session)
        return;
    for (auto signal : {&player::PlaybackSession::changed, &player::PlaybackSession::videoChanged,
                        &player::PlaybackSession::valueChanged})
        m_connections.append(connect(session.get(), signal, this, &LivePreview::changed));
}

bool LivePreview::loading() const
{
    // Between channels there is no session yet; a session waiting to reopen its
    // interrupted stream shows it is loading, not its last open's failure.
    if (!m_session)
        return !m_released;
    return m_session->loading() || m_session->recovering() || m_session->stalled();
}

QString LivePreview::error() const
{
    return m_session && !loading() ? m_session->error().value_or(QString()) : QString();
}

std::shared_ptr<video::VideoController> LivePreview::currentController() const
{
    return m_session ? m_session->video() : nullptr;
}

bool LivePreview::hasVideo() const
{
    return m_session && m_session->hasPicture();
}

double LivePreview::aspectRatio() const
{
    const auto video = currentController();
    return video ? video->value().aspectRatio() : 0.0;
}

QSize LivePreview::videoSize() const
{
    const auto video = currentController();
    return video ? video->value().size : QSize();
}

ui::DisplayMode::Mode LivePreview::displayMode() const
{
    return ui::DisplayMode::of(m_controller ? m_controller->state().videoDisplayMode : VideoDisplayMode::fit);
}

void LivePreview::retry()
{
    // restart takes the item by value, so assigning m_item inside it from that copy is sound.
    if (!m_released)
        detach(restart(m_item), &reportFailure);
}

QCoro::Task<> LivePreview::restart(ChannelItem item)
{
    QPointer<LivePreview> self = this;
    if (m_released)
        co_return;
    m_item = item;
    // Choosing channel B may take generation 5 and wait for the old stream; choosing C meanwhile
    // raises it to 6, so B resumes, finds 5 against 6 and ends without making a session.
    const int generation = ++m_generation;
    // One connection at a time: the previous stream ends before the next opens.
    std::shared_ptr<player::PlaybackSession> previous = std::exchange(m_session, nullptr);
    // Unhooked first, so the closing session is silent; the changed that follows finds no session,
    // which loading() reports as loading.
    watch(nullptr);
    emit changed();
    if (previous) {
        // Closing the stream is enough: the old core ends on a worker meanwhile.
        auto closing = previous->close();
        co_await std::move(closing);
    }
    if (!self || generation != self->m_generation)
        co_return;
    auto session = std::make_shared<player::PlaybackSession>(item);
    session->setController(m_controller);
    session->setDnsResolver(m_resolver);
    // Stored and watched before it opens, so the opening itself shows. The local pointer keeps the
    // session alive through the wait even if a later start takes it out of m_session.
    m_session = session;
    watch(session);
    emit changed();
    auto opening = session->open(0ms);
    co_await std::move(opening);
}

void LivePreview::openFullscreen()
{
    if (!hasVideo() || !m_opener)
        return;
    detach(fullscreenTask(m_session), &reportFailure);
}

QCoro::Task<> LivePreview::fullscreenTask(std::shared_ptr<player::PlaybackSession> kept)
{
    QPointer<LivePreview> self = this;
    const ChannelItem item = m_item;
    auto opening = m_opener(item, kept);
    co_await std::move(opening);
    if (!self || self->m_released)
        co_return;
    emit self->focusRequested();
    // The session went on in the player, reopened or recovering as it needed; a
    // stream the player left paused plays on here.
    const std::shared_ptr<video::VideoController> video = kept->video();
    // Another channel may have been started meanwhile, and then this session is left alone.
    // hasPicture comes before the last test because it also proves that `video` is not null.
    if (self->m_session == kept && kept->hasPicture() && !kept->opening() && !kept->recovering()
        && !video->value().playing) {
        // Also restarts the session's stall count, so the time spent paused is not taken for a
        // stream standing still.
        kept->setPausedByUser(false);
        auto playing = video->play();
        co_await std::move(playing);
    }
    if (self)
        emit self->changed();
}

} // namespace orvik::live
