#pragma once

#include "data/models/channel_item.h"
#include "data/models/track_records.h"
#include "video/video_controller.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvik {
class AppController;
}

namespace orvik::player {

inline const QString kNoCaptionEvents = QStringLiteral("A legenda externa não possui eventos.");

// The player's external subtitle on its video: applies the stored choice to the
// controller now playing, and carries out the track dialog's actions. Each action
// works on the controller current when it runs (recovery may replace the one the
// dialog opened with); with none current only the stored choice changes.
class SubtitlePlayback {
public:
    using CurrentController = std::function<std::shared_ptr<video::VideoController>()>;
    using Log = std::function<void(const QString& line, std::exception_ptr error)>;

    SubtitlePlayback(QPointer<AppController> app, ChannelItem item, CurrentController current, Log log,
                     std::function<void()> rebuild);

    const ChannelItem& item() const { return m_item; }
    QPointer<AppController> app() const { return m_app; }
    std::shared_ptr<video::VideoController> current() const { return m_current ? m_current() : nullptr; }

    // A new open: the captions set on an earlier controller are not ours any more.
    void reset();
    // Applies the stored attachment to `controller`; a failure goes to the log only.
    QCoro::Task<> loadTracks(std::shared_ptr<video::VideoController> controller);
    QCoro::Task<> apply(std::shared_ptr<video::VideoController> controller,
                        std::optional<ExternalSubtitleAttachment> attachment);

    // The dialog's actions; each answers the attachment as it now is.
    QCoro::Task<std::optional<ExternalSubtitleAttachment>> activate(ExternalSubtitleAttachment attachment);
    QCoro::Task<std::optional<ExternalSubtitleAttachment>> download(ExternalSubtitleSource offer);
    QCoro::Task<std::optional<ExternalSubtitleAttachment>> importBytes(QByteArray bytes, QString fileName);
    QCoro::Task<std::optional<ExternalSubtitleAttachment>> setOffset(std::chrono::milliseconds offset);
    // Subtitles off, remembered for the item (a failure to remember is only logged).
    // The captions leave the video even when the stored attachment cannot be changed;
    // that failure is then passed on.
    QCoro::Task<> disable();
    QCoro::Task<> remove();

private:
    void clearCaptions(const std::shared_ptr<video::VideoController>& controller);
    // The next apply reads the file again even when its path is the one shown.
    void forgetCaptionFile();

    QPointer<AppController> m_app;
    ChannelItem m_item;
    CurrentController m_current;
    Log m_log;
    std::function<void()> m_rebuild;
    std::weak_ptr<video::VideoController> m_captionController;
    std::optional<QString> m_captionPath;
    // Counts the reads of caption files started and the changes to the captions shown:
    // a read that finds the count moved on while it ran is dropped.
    quint64 m_captionReads = 0;
    // Expires with this object, for reads that end after it is gone.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace orvik::player
