#pragma once

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <atomic>
#include <memory>
#include <mutex>

struct mpv_handle;
struct mpv_render_context;

namespace orvik::video {

// Emits `frameReady` from mpv's own thread when a new frame waits to be drawn;
// receivers connect queued.
class VideoFrameNotifier : public QObject {
    Q_OBJECT
signals:
    void frameReady();
};

// The OpenGL render context of one controller's mpv core. It is made, drawn and freed
// only on the render thread of the window that draws videos, with that window's
// context current; the controller and the bound view share it.
class VideoRenderContext {
public:
    explicit VideoRenderContext(mpv_handle* handle);
    ~VideoRenderContext();

    // Render thread only.
    mpv_render_context* context() const { return m_context; }
    // Draws the newest frame into the framebuffer `fbo` of the given pixel size.
    void render(unsigned int fbo, int width, int height);

    VideoFrameNotifier& frameNotifier() { return *m_notifier; }

private:
    friend class VideoRenderHost;
    bool create();  // render thread
    void release(); // render thread; frees the context, then ends the core on a worker

    mpv_handle* m_handle;
    mpv_render_context* m_context = nullptr;
    std::unique_ptr<VideoFrameNotifier> m_notifier;
    std::shared_ptr<QPromise<bool>> m_created;
    std::shared_ptr<QPromise<void>> m_released;
    bool m_releaseRequested = false; // guarded by the host's mutex
};

// The window whose scene graph draws videos, and the queue of render contexts to make
// or free on its render thread (they are handled at the start of its next frame, or
// when its scene graph goes away).
class VideoRenderHost : public QObject {
    Q_OBJECT
public:
    // Set by the host's video output registration and by every view that enters a
    // window; a later window replaces an earlier one.
    static void setWindow(QQuickWindow* window);
    static QQuickWindow* window();
    // Whether new controllers can draw: a window on the OpenGL scene graph that is
    // shown. Otherwise they decode without a video output.
    static bool canRender();

    // Makes the context for `handle` on the render thread; the future holds whether it
    // worked (false when the window stops drawing first).
    static QFuture<bool> create(std::shared_ptr<VideoRenderContext> context);
    // Frees the context on the render thread and then ends its core on a worker; the
    // future ends when the core is gone.
    static QFuture<void> release(std::shared_ptr<VideoRenderContext> context);

private:
    explicit VideoRenderHost(QQuickWindow* window);
    static VideoRenderHost* instance();
    void handleQueue();      // render thread
    void invalidateAll();    // render thread, the scene graph is going

    QPointer<QQuickWindow> m_window;
    std::mutex m_mutex;
    QList<std::shared_ptr<VideoRenderContext>> m_toCreate;
    QList<std::shared_ptr<VideoRenderContext>> m_live;
};

} // namespace orvik::video
