#include "live_preview.h"

#include "core/base/url.h"
#include "features/player/player_navigation.h"
#include "services/dns/stream_dns_resolver.h"
#include "services/dns/stream_playback_policy.h"
#include "state/app_controller.h"
#include "state/async_helpers.h"

namespace orvik::live {

namespace {

void reportFailure(std::exception_ptr error)
{
    qWarning("%s", qPrintable(failureSentence(error, QStringLiteral("Uma operação da prévia ao vivo falhou."))));
}

// What the player sends too, so a server sees one client whichever screen opened it.
video::VideoHttpHeaders previewHeaders()
{
    video::VideoHttpHeaders headers;
    headers.append({QStringLiteral("User-Agent"), QStringLiteral("Orvik Player/1.0 (Windows)")});
    headers.append({QStringLiteral("Accept"), QStringLiteral("*/*")});
    return headers;
}

// Ends a controller nobody waits for.
void disposeLater(std::shared_ptr<video::VideoController> controller)
{
    if (controller)
        detach(controller->dispose(), &reportFailure);
}

QCoro::Task<> openPlayerOver(QPointer<QQuickItem> page, QPointer<AppController> controller, ChannelItem item,
                             std::shared_ptr<video::VideoController> video)
{
    if (!page || !controller)
        co_return;
    player::PlayerPageRequest request;
    request.item = std::move(item);
    request.videoController = std::move(video);
    auto opening = player::openPlayerPage(page, *controller, std::move(request));
    co_await std::move(opening);
}

} // namespace

LivePreview::FullscreenOpener playerPageOpener(QQuickItem* page, AppController* controller)
{
    return [page = QPointer<QQuickItem>(page), controller = QPointer<AppController>(controller)](
               ChannelItem item, std::shared_ptr<video::VideoController> video) {
        return openPlayerOver(page, controller, std::move(item), std::move(video));
    };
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
    if (resolver)
        m_resolver = std::shared_ptr<StreamDnsResolver>(std::move(resolver));
}

void LivePreview::release()
{
    if (m_released)
        return;
    m_released = true;
    ++m_generation;
    disconnect(m_videoConnection);
    disposeLater(std::exchange(m_video, nullptr));
    if (m_resolver)
        m_resolver->close();
}

void LivePreview::watch(const std::shared_ptr<video::VideoController>& controller)
{
    disconnect(m_videoConnection);
    if (controller)
        m_videoConnection = connect(controller.get(), &video::VideoController::valueChanged, this, &LivePreview::changed);
}

bool LivePreview::hasVideo() const
{
    return m_video && !m_video->isDisposed() && m_video->value().initialized;
}

double LivePreview::aspectRatio() const
{
    return m_video ? m_video->value().aspectRatio() : 0.0;
}

QSize LivePreview::videoSize() const
{
    return m_video ? m_video->value().size : QSize();
}

QString LivePreview::displayMode() const
{
    return videoDisplayModeName(m_controller ? m_controller->state().videoDisplayMode : VideoDisplayMode::fit);
}

void LivePreview::retry()
{
    if (!m_released)
        detach(restart(m_item), &reportFailure);
}

QCoro::Task<> LivePreview::restart(ChannelItem item)
{
    QPointer<LivePreview> self = this;
    if (m_released)
        co_return;
    m_item = item;
    const int generation = ++m_generation;
    // One connection at a time: the previous stream ends before the next opens.
    std::shared_ptr<video::VideoController> previous = std::exchange(m_video, nullptr);
    watch(nullptr);
    emit changed();
    if (previous) {
        auto disposing = previous->dispose();
        co_await std::move(disposing);
    }
    if (!self || generation != m_generation)
        co_return;
    m_loading = true;
    m_error.clear();
    emit changed();

    QStringList candidates;
    bool authorized = m_controller != nullptr;
    try {
        if (m_controller)
            candidates = m_controller->playbackUris(item);
    } catch (...) {
        authorized = false;
    }
    if (!authorized) {
        setFailure(generation, QStringLiteral("Não foi possível autorizar esta transmissão."));
        co_return;
    }
    const std::shared_ptr<StreamDnsResolver> resolver = m_resolver;
    for (const QString& address : candidates) {
        // A start overtaken by a newer one stops between candidates.
        if (!self || generation != self->m_generation)
            co_return;
        auto opening = self->tryOpen(address, generation);
        if (co_await std::move(opening))
            co_return;
        if (!self || generation != self->m_generation)
            co_return;
        const auto parsed = Url::parse(address);
        if (!parsed)
            continue;
        auto looking = resolver->resolve(*parsed);
        const std::optional<ResolvedStreamAddress> resolved = co_await std::move(looking);
        if (!resolved || !self || generation != self->m_generation)
            continue;
        // The same two headers again, and no Host header: the server sees the address.
        auto reopening = self->tryOpen(resolved->uri.toString(), generation);
        if (co_await std::move(reopening))
            co_return;
    }
    if (!self)
        co_return;
    setFailure(generation, candidates.isEmpty() ? QStringLiteral("Não foi possível localizar o servidor da transmissão.")
                                                : QStringLiteral("Não foi possível iniciar esta transmissão."));
}

QCoro::Task<bool> LivePreview::tryOpen(QString address, int generation)
{
    QPointer<LivePreview> self = this;
    const auto parsed = Url::parse(address);
    const auto hint = parsed ? streamFormatHint(*parsed) : std::nullopt;
    std::shared_ptr<video::VideoController> made = video::VideoController::forNetwork(
        address, hint ? std::optional<QString>(streamFormatHintName(*hint)) : std::nullopt, previewHeaders(),
        video::VideoPlayerOptions{});
    bool failed = false;
    bool superseded = false;
    try {
        auto initializing = made->initialize(kOpenLimit);
        co_await std::move(initializing);
        if (!self || generation != self->m_generation) {
            superseded = true;
        } else {
            self->m_video = made;
            self->watch(made);
            emit self->changed();
            auto playing = made->play();
            co_await std::move(playing);
            // Overtaken while starting to play: the newer start has taken it out and
            // ends it; a page that went ended it too.
            if (!self || generation != self->m_generation)
                co_return false;
            self->m_loading = false;
            self->m_error.clear();
            emit self->changed();
            co_return true;
        }
    } catch (...) {
        failed = true;
    }
    if (failed && self && self->m_video == made) {
        self->m_video.reset();
        self->watch(nullptr);
        emit self->changed();
    }
    if (failed || superseded) {
        auto disposing = made->dispose();
        co_await std::move(disposing);
    }
    co_return false;
}

void LivePreview::setFailure(int generation, const QString& message)
{
    if (m_released || generation != m_generation)
        return;
    m_loading = false;
    m_error = message;
    emit changed();
}

void LivePreview::openFullscreen()
{
    if (!hasVideo() || !m_opener)
        return;
    detach(fullscreenTask(m_video), &reportFailure);
}

QCoro::Task<> LivePreview::fullscreenTask(std::shared_ptr<video::VideoController> kept)
{
    QPointer<LivePreview> self = this;
    const ChannelItem item = m_item;
    auto opening = m_opener(item, kept);
    co_await std::move(opening);
    if (!self || self->m_released)
        co_return;
    emit self->focusRequested();
    if (kept->isDisposed()) {
        // The player reopened the stream and ended this controller: never touch it
        // again, start the preview anew for the selected channel.
        if (self->m_video == kept) {
            self->m_video.reset();
            self->watch(nullptr);
        }
        auto restarting = self->restart(self->m_item);
        co_await std::move(restarting);
        co_return;
    }
    if (self->m_video == kept && kept->value().initialized && !kept->value().playing) {
        auto playing = kept->play();
        co_await std::move(playing);
    }
    if (self)
        emit self->changed();
}

} // namespace orvik::live
