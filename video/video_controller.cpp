#include "video_controller.h"

#include "mpv_handle.h"
#include "video_render_host.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMutex>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <mpv/client.h>

#include <atomic>
#include <cmath>

namespace orvik::video {
namespace {

std::atomic<bool> g_nullOutputs{false};
QMutex g_trustMutex;
QString g_trustedRootsFile;

enum Observed : uint64_t { observeTimePos = 1, observeDuration, observePause, observePausedForCache, observeEofReached,
                           observeWidth, observeHeight, observeCoreIdle };

const QString kDisposedMessage = QStringLiteral("O reprodutor foi encerrado.");
const QString kTimeoutMessage = QStringLiteral("Tempo esgotado ao abrir a transmissão.");
const QString kUnsupportedMessage = QStringLiteral("Endereço de transmissão não suportado.");
const QString kMissingFileMessage = QStringLiteral("Arquivo não encontrado.");

// Releasing a render context waits for the window's next frame; a window that stops
// drawing must not hold a disposal (and the screen awaiting it) for ever.
constexpr std::chrono::milliseconds kReleaseWait{3000};

void setOption(mpv_handle* mpv, const char* name, const QString& value)
{
    mpv_set_option_string(mpv, name, value.toUtf8().constData());
}

void setOption(mpv_handle* mpv, const char* name, const char* value)
{
    mpv_set_option_string(mpv, name, value);
}

std::chrono::milliseconds fromSeconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::chrono::milliseconds{0};
    return std::chrono::milliseconds{static_cast<qint64>(seconds * 1000.0)};
}

void wakeUp(void* data)
{
    // mpv's thread. The callback is removed (under mpv's lock) before the controller
    // goes, so the object is alive here; the call is queued to the UI thread.
    QMetaObject::invokeMethod(static_cast<QObject*>(data), "drainEvents", Qt::QueuedConnection);
}

// Resolves when the future ends or the wait runs out, whichever comes first.
QCoro::Task<void> waitUpTo(QFuture<void> future, std::chrono::milliseconds limit)
{
    if (future.isFinished())
        co_return;
    QFutureWatcher<void> watcher;
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    QTimer wake;
    wake.setSingleShot(true);
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &wake, [&wake] { wake.start(0); });
    QObject::connect(&limitTimer, &QTimer::timeout, &wake, [&wake] { wake.start(0); });
    watcher.setFuture(future);
    limitTimer.start(limit);
    co_await qCoro(&wake, &QTimer::timeout);
}

} // namespace

void VideoController::setNullOutputs(bool nullOutputs)
{
    g_nullOutputs = nullOutputs;
}

void VideoController::setTrustedRootsFile(const QString& pemPath)
{
    const QMutexLocker lock(&g_trustMutex);
    g_trustedRootsFile = pemPath;
}

std::shared_ptr<VideoController> VideoController::forNetwork(QString address, std::optional<QString> formatHint,
                                                             VideoHttpHeaders headers, VideoPlayerOptions options)
{
    return std::shared_ptr<VideoController>(
        new VideoController(std::move(address), false, std::move(formatHint), std::move(headers), options));
}

std::shared_ptr<VideoController> VideoController::forFile(QString path, VideoPlayerOptions options)
{
    return std::shared_ptr<VideoController>(new VideoController(std::move(path), true, std::nullopt, {}, options));
}

VideoController::VideoController(QString source, bool isFile, std::optional<QString> formatHint,
                                 VideoHttpHeaders headers, VideoPlayerOptions options)
    : m_source(std::move(source)), m_isFile(isFile), m_formatHint(std::move(formatHint)),
      m_headers(std::move(headers)), m_options(options)
{
    if (m_isFile)
        m_source = QUrl::fromLocalFile(QFileInfo(m_source).absoluteFilePath()).toString(QUrl::FullyEncoded);
}

VideoController::VideoController(QString source, bool isFile)
    : m_source(std::move(source)), m_isFile(isFile)
{
}

void VideoController::replaceValue(const VideoValue& value)
{
    const VideoValue previous = m_value;
    m_value = value;
    updateCaption();
    publish(previous);
}

void VideoController::markDisposed()
{
    if (m_disposed)
        return;
    m_disposed = true;
    const VideoValue previous = m_value;
    m_value.playing = false;
    m_value.waiting = false;
    emit disposedChanged();
    publish(previous);
}

VideoController::~VideoController()
{
    if (!m_disposed) {
        // Dropped without a dispose: end the core all the same, off this thread.
        m_disposed = true;
        detachCore();
    }
}

VideoController::CoreHandOver VideoController::detachCore()
{
    if (!m_mpv)
        return {};
    mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
    const char* stop[] = {"stop", nullptr};
    mpv_command_async(m_mpv, 0, stop);
    mpv_handle* mpv = std::exchange(m_mpv, nullptr);
    if (m_renderContext) {
        // The render thread frees the context before the core ends.
        std::shared_ptr<VideoRenderContext> context = std::move(m_renderContext);
        return {VideoRenderHost::release(std::move(context)), true};
    }
    return {detail::terminateOnWorker(mpv), false};
}

void VideoController::configure(bool withPicture)
{
    mpv_handle* mpv = m_mpv;
    // Nothing from outside decides what the core loads or runs.
    for (const char* name : {"config", "ytdl", "load-scripts", "osc", "load-stats-overlay", "load-osd-console",
                             "load-auto-profiles", "input-default-bindings", "load-unsafe-playlists", "sub-auto",
                             "audio-file-auto", "cover-art-auto", "input-vo-keyboard", "terminal"})
        setOption(mpv, name, "no");
    setOption(mpv, "keep-open", "yes");
    // The component offers no embedded subtitle track; captions are the external ones
    // the screens draw.
    setOption(mpv, "sid", "no");
    setOption(mpv, "osd-level", "0");
    setOption(mpv, "idle", "yes");
    setOption(mpv, "pause", "yes");
    // A small demuxer cache keeps a long live session's memory flat: mpv's defaults
    // (150 MiB ahead, 50 MiB behind) fill up over an hour of live TV. 12 MiB ahead is
    // still some 20 s of a 5 Mbit/s stream.
    setOption(mpv, "demuxer-max-bytes", "12MiB");
    setOption(mpv, "demuxer-max-back-bytes", "2MiB");
    setOption(mpv, "network-timeout", "20");
    setOption(mpv, "stop-screensaver", m_options.keepDisplayAwake ? "yes" : "no");
    setOption(mpv, "vo", withPicture ? "libmpv" : "null");
    if (g_nullOutputs)
        setOption(mpv, "ao", "null");
    if (m_isFile) {
        // Local HLS copies name their segments with whatever ending the server used.
        setOption(mpv, "demuxer-lavf-o", "allowed_extensions=ALL");
        return;
    }
    // mpv does not check certificates by default; a panel's stream address carries
    // the account in its path, so an unverified https stream would hand it to
    // whoever sits in between.
    setOption(mpv, "tls-verify", "yes");
    {
        const QMutexLocker lock(&g_trustMutex);
        if (!g_trustedRootsFile.isEmpty())
            setOption(mpv, "tls-ca-file", g_trustedRootsFile);
    }
    if (m_formatHint == QLatin1String("hls") || m_formatHint == QLatin1String("dash"))
        setOption(mpv, "demuxer-lavf-format", *m_formatHint);

    QList<QByteArray> fields;
    for (const auto& [name, value] : std::as_const(m_headers)) {
        if (name.compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) == 0)
            setOption(mpv, "user-agent", value);
        else
            fields.append((name + QLatin1String(": ") + value).toUtf8());
    }
    if (!fields.isEmpty()) {
        // A node list, not a comma-joined string: header values may hold commas.
        QList<mpv_node> items(fields.size());
        for (qsizetype i = 0; i < fields.size(); ++i) {
            items[i].format = MPV_FORMAT_STRING;
            items[i].u.string = fields[i].data();
        }
        mpv_node_list list{static_cast<int>(items.size()), items.data(), nullptr};
        mpv_node node;
        node.format = MPV_FORMAT_NODE_ARRAY;
        node.u.list = &list;
        mpv_set_option(mpv, "http-header-fields", MPV_FORMAT_NODE, &node);
    }
}

QCoro::Task<void> VideoController::initialize(std::chrono::milliseconds limit)
{
    if (m_disposed)
        throw VideoError(kDisposedMessage);
    if (m_value.initialized)
        co_return;
    if (m_initializing || m_mpv)
        throw VideoError(QStringLiteral("O reprodutor já está abrindo esta transmissão."));
    std::shared_ptr<VideoController> self = shared_from_this();
    m_initializing = true;

    if (m_isFile) {
        const QString path = QUrl(m_source).toLocalFile();
        if (!QFileInfo(path).isFile()) {
            m_initializing = false;
            throw VideoError(kMissingFileMessage);
        }
    } else {
        const QUrl address(m_source, QUrl::StrictMode);
        const QString scheme = address.scheme().toLower();
        if (!address.isValid() || (scheme != u"http" && scheme != u"https") || address.host().isEmpty()) {
            m_initializing = false;
            throw VideoError(kUnsupportedMessage);
        }
    }

    m_mpv = detail::createMpv();
    m_shortStreamMark = detail::shortStreamMark();
    if (!m_mpv) {
        m_initializing = false;
        throw VideoError(QStringLiteral("Não foi possível iniciar o reprodutor de vídeo."));
    }
    const bool withPicture = !g_nullOutputs && VideoRenderHost::canRender();
    configure(withPicture);
    if (mpv_initialize(m_mpv) < 0) {
        m_initializing = false;
        detachCore();
        throw VideoError(QStringLiteral("Não foi possível iniciar o reprodutor de vídeo."));
    }
    mpv_observe_property(m_mpv, observeTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, observeDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, observePause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, observePausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, observeEofReached, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, observeWidth, "dwidth", MPV_FORMAT_INT64);
    mpv_observe_property(m_mpv, observeHeight, "dheight", MPV_FORMAT_INT64);
    // The core stands still while paused, waiting for its cache, or before the first
    // frames of the file (or of a seek) are decoded.
    mpv_observe_property(m_mpv, observeCoreIdle, "core-idle", MPV_FORMAT_FLAG);
    mpv_set_wakeup_callback(m_mpv, wakeUp, this);

    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    if (limit.count() > 0) {
        connect(&limitTimer, &QTimer::timeout, this, [this] { settleLoad(kTimeoutMessage); });
        limitTimer.start(limit);
    }

    if (withPicture) {
        // With the libmpv output a load fails until a render context exists, and it is
        // made on the render thread at the window's next frame.
        auto context = std::make_shared<VideoRenderContext>(m_mpv);
        QFuture<bool> made = VideoRenderHost::create(context);
        m_renderContext = context;
        const bool ok = co_await made;
        if (m_disposed) {
            m_initializing = false;
            throw VideoError(m_loadError.value_or(kDisposedMessage));
        }
        if (!ok) {
            mpv_set_property_string(m_mpv, "vo", "null");
        } else {
            emit renderContextChanged();
        }
    }

    const QByteArray target = m_isFile ? QUrl(m_source).toLocalFile().toUtf8() : m_source.toUtf8();
    const char* load[] = {"loadfile", target.constData(), nullptr};
    mpv_command_async(m_mpv, 0, load);
    m_loadIssued = true;
    while (!m_loadSettled)
        co_await qCoro(this, &VideoController::loadSettled);
    m_initializing = false;
    if (m_loadError)
        throw VideoError(*m_loadError);
}

void VideoController::settleLoad(std::optional<QString> error)
{
    if (m_loadSettled)
        return;
    m_loadSettled = true;
    m_loadError = std::move(error);
    emit loadSettled();
}

QCoro::Task<void> VideoController::play()
{
    if (!m_mpv || m_disposed)
        co_return;
    int flag = 0;
    mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &flag);
    const VideoValue previous = m_value;
    m_paused = false;
    m_value.playing = m_value.initialized && !m_eofReached;
    // Until the core reports that it moves, it waits.
    m_value.waiting = m_value.playing && (m_value.buffering || m_coreIdle);
    publish(previous);
    co_return;
}

QCoro::Task<void> VideoController::pause()
{
    if (!m_mpv || m_disposed)
        co_return;
    int flag = 1;
    mpv_set_property_async(m_mpv, 0, "pause", MPV_FORMAT_FLAG, &flag);
    const VideoValue previous = m_value;
    m_paused = true;
    m_value.playing = false;
    m_value.waiting = false;
    publish(previous);
    co_return;
}

QCoro::Task<void> VideoController::seekTo(std::chrono::milliseconds position)
{
    if (!m_mpv || m_disposed || !m_value.initialized)
        co_return;
    const QByteArray seconds = QByteArray::number(double(std::max<qint64>(0, position.count())) / 1000.0, 'f', 3);
    const char* seek[] = {"seek", seconds.constData(), "absolute", nullptr};
    mpv_command_async(m_mpv, 0, seek);
    const VideoValue previous = m_value;
    m_value.position = std::max(std::chrono::milliseconds{0}, position);
    updateCaption();
    publish(previous);
    co_return;
}

QCoro::Task<void> VideoController::setVolume(double volume)
{
    if (!m_mpv || m_disposed)
        co_return;
    double percent = std::clamp(volume, 0.0, 1.0) * 100.0;
    mpv_set_property_async(m_mpv, 0, "volume", MPV_FORMAT_DOUBLE, &percent);
    co_return;
}

void VideoController::endForHolders()
{
    m_disposed = true;
    settleLoad(kDisposedMessage);
    const VideoValue previous = m_value;
    m_value.playing = false;
    m_value.waiting = false;
    emit disposedChanged();
    publish(previous);
}

QCoro::Task<void> VideoController::dispose()
{
    if (m_disposed)
        co_return;
    std::shared_ptr<VideoController> self = shared_from_this();
    endForHolders();
    if (!m_mpv)
        co_return;
    const CoreHandOver handOver = detachCore();
    if (!handOver.drawn) {
        co_await handOver.ended;
        co_return;
    }
    emit renderContextChanged();
    auto waiting = waitUpTo(handOver.ended, kReleaseWait);
    co_await std::move(waiting);
}

QCoro::Task<void> VideoController::closeAndDispose()
{
    if (m_disposed)
        co_return;
    std::shared_ptr<VideoController> self = shared_from_this();
    if (!m_mpv) {
        auto disposing = dispose();
        co_await std::move(disposing);
        co_return;
    }
    if (m_loadIssued && !m_streamClosed) {
        // The core reports the end of the file once it has unloaded it, demuxer and
        // connection included; a core that never answers is not waited for long.
        const char* stop[] = {"stop", nullptr};
        mpv_command_async(m_mpv, 0, stop);
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, this, [this] { reportStreamClosed(); });
        limit.start(kReleaseWait);
        while (!m_closeReported && !m_disposed)
            co_await qCoro(this, &VideoController::streamClosed);
    }
    if (m_disposed)
        co_return;
    endForHolders();
    if (detachCore().drawn)
        emit renderContextChanged();
}

void VideoController::setCaptionTrack(std::optional<CaptionTrack> track)
{
    m_captions = std::move(track);
    const VideoValue previous = m_value;
    updateCaption();
    publish(previous);
}

void VideoController::setCaptionOffset(std::chrono::milliseconds offset)
{
    m_captionOffset = offset;
    const VideoValue previous = m_value;
    updateCaption();
    publish(previous);
}

void VideoController::updateCaption()
{
    m_value.caption = m_captions ? m_captions->textAt(m_value.position + m_captionOffset) : QString();
}

void VideoController::publish(const VideoValue& previous)
{
    if (m_value == previous)
        return;
    const bool captionMoved = m_value.caption != previous.caption;
    emit valueChanged();
    if (captionMoved)
        emit captionChanged();
}

void VideoController::drainEvents()
{
    if (!m_mpv)
        return;
    std::shared_ptr<VideoController> self = shared_from_this();
    const VideoValue previous = m_value;
    while (m_mpv) {
        const mpv_event* event = mpv_wait_event(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
    m_value.playing = m_value.initialized && !m_paused && !m_eofReached && !m_disposed;
    m_value.completed = m_value.initialized && m_eofReached;
    if (m_value.completed && !m_value.truncated && !m_isFile) {
        // The core reports a server's cut as an ordinary end; the HTTP reader's log
        // tells the two apart, by the length the server announced.
        std::int64_t size = 0;
        if (mpv_get_property(m_mpv, "file-size", MPV_FORMAT_INT64, &size) >= 0)
            m_value.truncated = detail::streamEndedShort(size, m_shortStreamMark);
    }
    m_value.waiting = m_value.playing && (m_value.buffering || m_coreIdle);
    updateCaption();
    publish(previous);
    if (std::exchange(m_loadedPending, false))
        settleLoad(std::nullopt);
    if (m_streamClosed)
        reportStreamClosed();
}

void VideoController::reportStreamClosed()
{
    // Once only: a signal awaited by a coroutine must not fire again after it resumed.
    if (!std::exchange(m_closeReported, true))
        emit streamClosed();
}

void VideoController::handleEvent(const mpv_event& event)
{
    switch (event.event_id) {
    case MPV_EVENT_FILE_LOADED: {
        m_value.initialized = true;
        // Read now, so the opener sees the duration (its resume rule needs it) as soon
        // as the open returns.
        double seconds = 0;
        if (mpv_get_property(m_mpv, "duration", MPV_FORMAT_DOUBLE, &seconds) >= 0)
            m_value.duration = fromSeconds(seconds);
        m_loadedPending = true;
        break;
    }
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        // Told after the events are read: the waiting close ends the core.
        if (end->reason == MPV_END_FILE_REASON_STOP)
            m_streamClosed = true;
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
            const QString error = QString::fromUtf8(mpv_error_string(end->error));
            if (!m_value.initialized)
                settleLoad(error);
            else
                m_value.errorDescription = error;
        } else if (end->reason == MPV_END_FILE_REASON_EOF) {
            if (m_value.initialized)
                m_eofReached = true;
            else
                settleLoad(QStringLiteral("unrecognized file format"));
        }
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<const mpv_event_property*>(event.data);
        const bool present = property->format != MPV_FORMAT_NONE && property->data;
        switch (event.reply_userdata) {
        case observeTimePos:
            // Live HLS goes below zero after a discontinuity.
            m_value.position = present ? fromSeconds(*static_cast<double*>(property->data)) : m_value.position;
            break;
        case observeDuration:
            // An "unavailable" that mpv reports from before the open must not undo the
            // duration read when the file loaded.
            if (present)
                m_value.duration = fromSeconds(*static_cast<double*>(property->data));
            break;
        case observePause:
            if (present)
                m_paused = *static_cast<int*>(property->data) != 0;
            break;
        case observePausedForCache:
            m_value.buffering = present && *static_cast<int*>(property->data) != 0;
            break;
        case observeCoreIdle:
            m_coreIdle = !present || *static_cast<int*>(property->data) != 0;
            break;
        case observeEofReached:
            m_eofReached = present && *static_cast<int*>(property->data) != 0;
            break;
        case observeWidth:
            m_value.size.setWidth(present ? int(*static_cast<int64_t*>(property->data)) : 0);
            break;
        case observeHeight:
            m_value.size.setHeight(present ? int(*static_cast<int64_t*>(property->data)) : 0);
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace orvik::video
