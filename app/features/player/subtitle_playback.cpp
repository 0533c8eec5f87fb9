/*
 * Puts an item's external subtitle on the playing video: the actions change the stored choice
 * through the app, and apply() has a worker read the file before it hands the captions to the
 * current controller. The shared state is the controller and path last applied, plus a counter
 * that is raised to make a read still running out of date. download() and importBytes() must
 * forget the old path before activate(), or apply() could take the new file for the one already
 * shown.
 */
#include "subtitle_playback.h"

#include "core/base/errors.h"
#include "core/base/on_worker.h"
#include "state/app_controller.h"
#include "video/caption_parsers.h"

#include <QFile>
#include <QFileInfo>

namespace orvik::player {

namespace {

// The app may go while an action waits; what it was asked stays asked.
AppController& need(const QPointer<AppController>& app)
{
    // Throwing turns a missing app into an ordinary failure of the action: loadTracks() logs it,
    // activate() passes it on to its caller.
    if (!app)
        throw OrvikError(QStringLiteral("Não foi possível usar esta legenda."));
    return *app;
}

// Runs on a worker: it gets only values.
video::CaptionTrack readCaptions(const QString& path, ExternalSubtitleFormat format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw OrvikError(QStringLiteral("Não foi possível usar esta legenda."));
    const QString text = QString::fromUtf8(file.readAll());
    return format == ExternalSubtitleFormat::webVtt ? video::parseWebVtt(text) : video::parseSubRip(text);
}

} // namespace

SubtitlePlayback::SubtitlePlayback(QPointer<AppController> app, ChannelItem item, CurrentController current, Log log,
                                   std::function<void()> rebuild)
    : m_app(std::move(app)), m_item(std::move(item)), m_current(std::move(current)), m_log(std::move(log)),
      m_rebuild(std::move(rebuild))
{
}

void SubtitlePlayback::reset()
{
    // Raising the counter keeps a read still running from setting its captions after the reset.
    // The controller's own track is not touched here; clearCaptions() does that.
    ++m_captionReads;
    m_captionController.reset();
    m_captionPath.reset();
}

void SubtitlePlayback::clearCaptions(const std::shared_ptr<video::VideoController>& controller)
{
    if (controller) {
        controller->setCaptionTrack(std::nullopt);
        controller->setCaptionOffset(std::chrono::milliseconds(0));
    }
    ++m_captionReads;
    m_captionController = controller;
    // With no path kept, the next apply() of an enabled subtitle reads its file again, even for
    // the same controller.
    m_captionPath.reset();
}

QCoro::Task<> SubtitlePlayback::apply(std::shared_ptr<video::VideoController> controller,
                                      std::optional<ExternalSubtitleAttachment> attachment)
{
    if (!controller || controller != current())
        co_return;
    if (!attachment || !attachment->enabled) {
        // The controller is cleared only when it carries captions applied here. The lines after
        // this run either way, so a read still running is dropped even when no captions are up
        // yet.
        if (m_captionController.lock() == controller && m_captionPath)
            clearCaptions(controller);
        ++m_captionReads;
        m_captionController = controller;
        m_captionPath.reset();
        co_return;
    }
    if (!QFileInfo(attachment->filePath).isFile())
        co_return;
    // The file is read only when the controller or the path differs from what was last applied.
    // Otherwise just the offset at the end is set.
    if (m_captionController.lock() != controller || m_captionPath != attachment->filePath) {
        // Files come from servers and may be large or hostile: the screens go on while
        // a worker reads them.
        const quint64 read = ++m_captionReads;
        // This object may be gone when the worker finishes, so expired() has to come first in the
        // test below: the counter and current() belong to the object.
        const std::weak_ptr<const bool> alive = m_alive;
        auto reading = onWorker<video::CaptionTrack>(
            QStringLiteral("orvik-caption-reader"),
            [path = attachment->filePath, format = attachment->format] { return readCaptions(path, format); });
        video::CaptionTrack track = co_await std::move(reading);
        // Meanwhile the captions may have been turned off, another file read, or the
        // video replaced: this read is then out of date.
        if (alive.expired() || read != m_captionReads || controller != current())
            co_return;
        // Throwing before anything is set leaves the controller's captions and the recorded path
        // as they were.
        if (track.cues.isEmpty())
            throw FormatError(kNoCaptionEvents);
        controller->setCaptionTrack(std::move(track));
        m_captionController = controller;
        m_captionPath = attachment->filePath;
    }
    controller->setCaptionOffset(attachment->offset());
}

QCoro::Task<> SubtitlePlayback::loadTracks(std::shared_ptr<video::VideoController> controller)
{
    if (m_item.kind == ContentKind::live)
        co_return;
    // Failures end in the log, so the caller sees this finish normally with or without captions.
    try {
        auto reading = need(m_app).externalSubtitleAttachmentFor(m_item);
        const std::optional<ExternalSubtitleAttachment> attachment = co_await std::move(reading);
        auto applying = apply(controller, attachment);
        co_await std::move(applying);
    } catch (...) {
        if (m_log)
            m_log(QStringLiteral("Não foi possível consultar as faixas de mídia"), std::current_exception());
    }
}

QCoro::Task<std::optional<ExternalSubtitleAttachment>> SubtitlePlayback::activate(ExternalSubtitleAttachment attachment)
{
    // Storing and remembering the choice come first: if either throws, the captions on screen stay
    // unchanged.
    auto enabling = need(m_app).setExternalSubtitleEnabled(m_item, true);
    const std::optional<ExternalSubtitleAttachment> enabled = co_await std::move(enabling);
    auto remembering = need(m_app).rememberPlaybackExternalSubtitle(m_item);
    co_await std::move(remembering);
    const ExternalSubtitleAttachment applied = enabled.value_or(attachment);
    // The controller is asked for only after both waits, because the video may have been replaced
    // meanwhile.
    auto applying = apply(current(), applied);
    co_await std::move(applying);
    if (m_rebuild)
        m_rebuild();
    std::optional<ExternalSubtitleAttachment> result = applied;
    co_return result;
}

QCoro::Task<std::optional<ExternalSubtitleAttachment>> SubtitlePlayback::download(ExternalSubtitleSource offer)
{
    auto downloading = need(m_app).downloadExternalSubtitle(m_item, std::move(offer));
    const ExternalSubtitleAttachment attachment = co_await std::move(downloading);
    forgetCaptionFile();
    auto activating = activate(attachment);
    co_return co_await std::move(activating);
}

QCoro::Task<std::optional<ExternalSubtitleAttachment>> SubtitlePlayback::importBytes(QByteArray bytes, QString fileName)
{
    auto attaching = need(m_app).attachExternalSubtitleBytes(m_item, std::move(bytes), std::move(fileName));
    const ExternalSubtitleAttachment attachment = co_await std::move(attaching);
    forgetCaptionFile();
    auto activating = activate(attachment);
    co_return co_await std::move(activating);
}

void SubtitlePlayback::forgetCaptionFile()
{
    // A new file of the same format is stored under the same name as the one shown:
    // the path alone cannot tell that the captions changed.
    ++m_captionReads;
    // An empty optional never equals a path, so the comparison in apply() leads to a new read even
    // when the file name is the same.
    m_captionPath.reset();
}

QCoro::Task<std::optional<ExternalSubtitleAttachment>> SubtitlePlayback::setOffset(std::chrono::milliseconds offset)
{
    auto setting = need(m_app).setExternalSubtitleOffset(m_item, offset);
    const std::optional<ExternalSubtitleAttachment> changed = co_await std::move(setting);
    if (changed) {
        // Only the controller that shows these captions takes their offset.
        const auto controller = current();
        if (controller && controller == m_captionController.lock())
            controller->setCaptionOffset(changed->offset());
        if (m_rebuild)
            m_rebuild();
    }
    co_return changed;
}

QCoro::Task<> SubtitlePlayback::disable()
{
    // The captions go whatever becomes of storing the choice: the dialog marks them
    // off either way, and logs it when the choice could not be kept.
    std::exception_ptr storing;
    try {
        auto disabling = need(m_app).setExternalSubtitleEnabled(m_item, false);
        co_await std::move(disabling);
    } catch (...) {
        storing = std::current_exception();
    }
    clearCaptions(current());
    if (m_rebuild)
        m_rebuild();
    // By now the captions are gone and the page is told. Rethrowing here also skips the step
    // below, so a choice that could not be stored is not remembered either.
    if (storing)
        std::rethrow_exception(storing);
    try {
        auto remembering = need(m_app).rememberPlaybackSubtitle(m_item);
        co_await std::move(remembering);
    } catch (...) {
        if (m_log)
            m_log(QStringLiteral("Não foi possível lembrar a preferência de legenda"), std::current_exception());
    }
}

QCoro::Task<> SubtitlePlayback::remove()
{
    // Clearing before the removal takes the captions off even if the removal throws.
    clearCaptions(current());
    auto removing = need(m_app).removeExternalSubtitle(m_item);
    co_await std::move(removing);
    // An apply() may have set captions during the wait, or may still be reading: the second
    // clearing removes the former and makes the latter out of date.
    clearCaptions(current());
    if (m_rebuild)
        m_rebuild();
}

} // namespace orvik::player
