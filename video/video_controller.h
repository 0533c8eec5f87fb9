#pragma once

#include "caption_track.h"
#include "video_value.h"

#include <QObject>
#include <QString>
#include <QCoroTask>
#include <QFuture>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

struct mpv_handle;
struct mpv_event;

namespace orvik::video {

class VideoRenderContext;

// A failed open or a call on a disposed controller. The message is libmpv's short
// error text ("loading failed", "unrecognized file format") or our own sentence;
// never an address.
class VideoError : public std::runtime_error {
public:
    explicit VideoError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The three flags every open passes, as the screens agreed on them.
struct VideoPlayerOptions {
    bool mixWithOthers = false;           // let other programs' sound go on beside ours
    bool allowBackgroundPlayback = false; // keep playing while the window is minimised
    bool keepDisplayAwake = true;         // hold off the screen saver while playing
};

// Request headers of a network open, in order. "User-Agent" becomes mpv's user agent;
// the others are sent as they are (values may hold commas).
using VideoHttpHeaders = QList<std::pair<QString, QString>>;

// One libmpv player: one stream or file, opened once. Shared by the screens that show
// it (the live preview hands its controller to the full-screen player), so it lives
// in a std::shared_ptr; whoever disposes it ends it for every holder, and the others
// see `isDisposed()` and must not use it again.
//
// Untrusted playlists feed it, so a network controller opens only http and https
// addresses, libmpv never reads a configuration, a script or a playlist it was not
// asked to, and nothing libmpv or FFmpeg prints (their messages name the full
// address, credentials included) is forwarded.
class VideoController : public QObject, public std::enable_shared_from_this<VideoController> {
    Q_OBJECT
public:
    // `formatHint` is "hls", "dash", "ss" or none; "ss" opens without a hint because
    // FFmpeg has no Smooth Streaming demuxer.
    static std::shared_ptr<VideoController> forNetwork(QString address, std::optional<QString> formatHint,
                                                       VideoHttpHeaders headers, VideoPlayerOptions options = {});
    // An offline copy on disk (a media file, or the playlist of a local HLS copy).
    static std::shared_ptr<VideoController> forFile(QString path, VideoPlayerOptions options = {});

    // Tests without sound or picture: every later controller uses mpv's null outputs.
    static void setNullOutputs(bool nullOutputs);
    // https streams are verified against the roots in this PEM file (the application
    // writes the system's roots and its own there); empty: the TLS library's own
    // store. Applies to every later controller.
    static void setTrustedRootsFile(const QString& pemPath);

    ~VideoController() override;

    // The address (or the file's address) this controller plays.
    const QString& dataSource() const { return m_source; }
    bool isFile() const { return m_isFile; }
    const VideoPlayerOptions& options() const { return m_options; }
    const VideoValue& value() const { return m_value; }
    bool isDisposed() const { return m_disposed; }

    // Opens the stream and waits until it can play (paused at its start). Throws
    // VideoError when it cannot be opened, when `limit` (zero: none) runs out or when
    // the controller is disposed meanwhile.
    virtual QCoro::Task<void> initialize(std::chrono::milliseconds limit = std::chrono::milliseconds{0});
    virtual QCoro::Task<void> play();
    virtual QCoro::Task<void> pause();
    virtual QCoro::Task<void> seekTo(std::chrono::milliseconds position);
    // 0 (silent) to 1 (full).
    virtual QCoro::Task<void> setVolume(double volume);
    // Stops at once and ends the core; resolves once it is gone. Safe to call twice.
    virtual QCoro::Task<void> dispose();
    // The same, but resolves as soon as the stream and its connection are closed; the
    // core itself ends afterwards on a worker thread. A screen that opens the next
    // stream at once keeps one connection open without waiting for the core.
    virtual QCoro::Task<void> closeAndDispose();

    // External captions: the value's `caption` shows the cue covering the position plus
    // the offset. Setting none clears them.
    void setCaptionTrack(std::optional<CaptionTrack> track);
    bool hasCaptionTrack() const { return m_captions.has_value(); }
    void setCaptionOffset(std::chrono::milliseconds offset);
    std::chrono::milliseconds captionOffset() const { return m_captionOffset; }

    // The render context views draw; none without a picture (null output or no
    // OpenGL window).
    std::shared_ptr<VideoRenderContext> renderContext() const { return m_renderContext; }

signals:
    void valueChanged();
    void captionChanged();
    void disposedChanged();
    void renderContextChanged();
    // Internal: the open finished one way or the other.
    void loadSettled();
    // Internal: the core unloaded the stream after a stop.
    void streamClosed();

protected:
    // Test doubles: a controller for `source` that never starts libmpv; it overrides
    // the operations and reports through replaceValue and markDisposed.
    VideoController(QString source, bool isFile);
    void replaceValue(const VideoValue& value);
    void markDisposed();

private:
    VideoController(QString source, bool isFile, std::optional<QString> formatHint, VideoHttpHeaders headers,
                    VideoPlayerOptions options);

    void configure(bool withPicture);
    Q_INVOKABLE void drainEvents();
    void handleEvent(const mpv_event& event);
    void settleLoad(std::optional<QString> error);
    void updateCaption();
    void publish(const VideoValue& previous);
    // The core on its way to its end, off this thread: with the render host when it
    // drew (the context goes first), else on a worker. `ended` finishes once it is gone.
    struct CoreHandOver {
        QFuture<void> ended;
        bool drawn = false;
    };
    // Unhooks the core, stops it and hands it over; nothing without a core. The one way
    // a controller lets go of its core.
    CoreHandOver detachCore();
    // Marks the controller disposed and tells every holder; the core is ended apart.
    void endForHolders();
    void reportStreamClosed();

    QString m_source;
    bool m_isFile;
    std::optional<QString> m_formatHint;
    VideoHttpHeaders m_headers;
    VideoPlayerOptions m_options;

    mpv_handle* m_mpv = nullptr;
    std::shared_ptr<VideoRenderContext> m_renderContext;
    VideoValue m_value;
    bool m_paused = true;
    bool m_coreIdle = true;
    bool m_eofReached = false;
    bool m_initializing = false;
    bool m_loadSettled = false;
    bool m_loadedPending = false;
    bool m_loadIssued = false;
    bool m_streamClosed = false;
    bool m_closeReported = false;
    // Short-stream lines before this one belong to earlier opens.
    std::uint64_t m_shortStreamMark = 0;
    std::optional<QString> m_loadError;
    bool m_disposed = false;
    std::optional<CaptionTrack> m_captions;
    std::chrono::milliseconds m_captionOffset{0};
};

} // namespace orvik::video
