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

void reportFailure(std::exception_ptr error)
{
    qWarning("%s", qPrintable(failureSentence(error, QStringLiteral("Uma operação da prévia ao vivo falhou."))));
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

LivePreview::LivePreview(QObject* parent) : QObject(parent), m_resolver(std::make_shared<StreamDnsResolver>())
{
    m_recoveryTimer.setSingleShot(true);
    connect(&m_recoveryTimer, &QTimer::timeout, this, [this] {
        if (!m_released)
            detach(open(m_item, true), &reportFailure);
    });
}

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
    m_recoveryTimer.stop();
    disconnect(m_videoConnection);
    disposeLater(std::exchange(m_video, nullptr));
    if (m_resolver)
        m_resolver->close();
}

void LivePreview::watch(const std::shared_ptr<video::VideoController>& controller)
{
    disconnect(m_videoConnection);
    if (controller)
        m_videoConnection = connect(controller.get(), &video::VideoController::valueChanged, this, &LivePreview::handleValue);
}

void LivePreview::handleValue()
{
    emit changed();
    if (!m_video || m_fullscreen)
        return;
    const video::VideoValue value = m_video->value();
    // Twelve seconds of playback after a reopening forgive the earlier attempts.
    if (value.position > m_lastPosition + std::chrono::milliseconds(400)) {
        if (m_recoveryAttempts > 0 && m_sinceRecovery.isValid() && m_sinceRecovery.elapsed() >= 12000) {
            m_recoveryAttempts = 0;
            m_sinceRecovery.invalidate();
        }
    }
    m_lastPosition = value.position;
    if (value.initialized && (value.completed || value.hasError()))
        interrupt();
}

void LivePreview::interrupt()
{
    if (m_released || m_recoveryTimer.isActive() || m_recoveryGeneration == m_generation)
        return;
    // The broken stream's connection goes at once.
    disposeLater(std::exchange(m_video, nullptr));
    watch(nullptr);
    if (m_recoveryAttempts >= 4) {
        m_loading = false;
        m_error = QStringLiteral("A transmissão foi interrompida. Selecione Tentar novamente.");
        emit changed();
        return;
    }
    ++m_recoveryAttempts;
    m_loading = true;
    m_error.clear();
    emit changed();
    m_recoveryTimer.start(StreamRecoveryPolicy::retryDelay(m_recoveryAttempts));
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
    // A channel chosen (or "Tentar novamente"): any recovery of the last one is over.
    m_recoveryTimer.stop();
    m_recoveryAttempts = 0;
    m_recoveryGeneration = -1;
    m_sinceRecovery.invalidate();
    return open(std::move(item), false);
}

QCoro::Task<> LivePreview::open(ChannelItem item, bool automatic)
{
    QPointer<LivePreview> self = this;
    if (m_released)
        co_return;
    m_item = item;
    const int generation = ++m_generation;
    m_recoveryGeneration = automatic ? generation : -1;
    m_lastPosition = std::chrono::milliseconds{0};
    // One connection at a time: the previous stream ends before the next opens.
    std::shared_ptr<video::VideoController> previous = std::exchange(m_video, nullptr);
    watch(nullptr);
    emit changed();
    if (previous) {
        // Closing the stream is enough: the old core ends on a worker meanwhile.
        auto disposing = previous->closeAndDispose();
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
        address, hint ? std::optional<QString>(streamFormatHintName(*hint)) : std::nullopt, player::playerHttpHeaders(),
        player::playerVideoOptions());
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
            if (self->m_recoveryGeneration == generation) {
                self->m_recoveryGeneration = -1;
                self->m_sinceRecovery.start();
            }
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
    if (m_recoveryGeneration == generation) {
        // A reopening that failed: the next delay, or the interrupted text.
        m_recoveryGeneration = -1;
        interrupt();
        return;
    }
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
    m_fullscreen = true;
    auto opening = m_opener(item, kept);
    co_await std::move(opening);
    if (!self || self->m_released)
        co_return;
    self->m_fullscreen = false;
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
    if (self->m_video == kept && (kept->value().completed || kept->value().hasError())) {
        // It broke while the player showed it and the player left it so.
        self->interrupt();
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
