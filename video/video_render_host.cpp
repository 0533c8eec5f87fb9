/*
 * Moves the making and freeing of mpv render contexts onto the window's render thread. Callers
 * queue a context or flag it for release under the host's mutex, ask the window for a frame and
 * get a future. The next frame's handleQueue does the work and finishes the creation promise; the
 * release promise finishes only after a worker has ended the core. If the scene graph goes first,
 * invalidateAll frees the contexts instead, and a later release has just the core to end.
 */
#include "video_render_host.h"

#include "mpv_handle.h"

#include <QOpenGLContext>
#include <QPromise>
#include <QQuickOpenGLUtils>
#include <QSGRendererInterface>

#include <mpv/client.h>
#include <mpv/render_gl.h>

namespace orvik::video {
namespace {

void* procAddress(void*, const char* name)
{
    // mpv resolves its OpenGL functions through this, so a context must be current on the calling
    // thread; without one each lookup yields null.
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(QByteArray(name))) : nullptr;
}

void onRenderUpdate(void* data)
{
    // mpv's thread: the queued connections of the views carry it to the UI thread.
    emit static_cast<VideoFrameNotifier*>(data)->frameReady();
}

std::unique_ptr<VideoRenderHost> g_host;

} // namespace

VideoRenderContext::VideoRenderContext(mpv_handle* handle) : m_handle(handle), m_notifier(std::make_unique<VideoFrameNotifier>()) {}

VideoRenderContext::~VideoRenderContext() = default;

bool VideoRenderContext::create()
{
    if (m_context)
        return true;
    if (!QOpenGLContext::currentContext())
        return false;
    mpv_opengl_init_params glInit{procAddress, nullptr};
    int advanced = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    // On failure the pointer goes back to null, the one sign render() and release() use to tell
    // that there is nothing to draw or free.
    if (mpv_render_context_create(&m_context, m_handle, params) < 0) {
        m_context = nullptr;
        return false;
    }
    mpv_render_context_set_update_callback(m_context, onRenderUpdate, m_notifier.get());
    return true;
}

void VideoRenderContext::render(unsigned int fbo, int width, int height)
{
    if (!m_context)
        return;
    mpv_render_context_update(m_context);
    mpv_opengl_fbo target{static_cast<int>(fbo), width, height, 0};
    int flipY = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(m_context, params);
}

void VideoRenderContext::release()
{
    // Order matters: the callback is unhooked before the free so no update reaches the notifier
    // afterwards, and libmpv requires the render context to be freed before its core is
    // terminated.
    if (m_context) {
        mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
        mpv_render_context_free(m_context);
        m_context = nullptr;
    }
    mpv_handle* handle = m_handle;
    m_handle = nullptr;
    // The continuation holds its own reference to the promise, because this object may be
    // destroyed before the worker finishes.
    auto released = m_released;
    detail::terminateOnWorker(handle).then([released] {
        if (released)
            released->finish();
    });
}

VideoRenderHost::VideoRenderHost(QQuickWindow* window) : m_window(window)
{
    // Both run on the render thread with the window's OpenGL context current.
    connect(window, &QQuickWindow::beforeSynchronizing, this, &VideoRenderHost::handleQueue,
            Qt::DirectConnection);
    connect(window, &QQuickWindow::sceneGraphInvalidated, this, &VideoRenderHost::invalidateAll,
            Qt::DirectConnection);
}

VideoRenderHost* VideoRenderHost::instance()
{
    return g_host.get();
}

void VideoRenderHost::setWindow(QQuickWindow* window)
{
    if (!window || (g_host && g_host->m_window == window))
        return;
    if (g_host && g_host->m_window) {
        // Contexts made on the old window stay with it until they are released.
        std::lock_guard lock(g_host->m_mutex);
        if (!g_host->m_live.isEmpty())
            return;
    }
    // The lock above has gone out of scope by here; replacing the host destroys its mutex, which
    // must not be held then.
    g_host.reset(new VideoRenderHost(window));
}

QQuickWindow* VideoRenderHost::window()
{
    return g_host ? g_host->m_window.data() : nullptr;
}

bool VideoRenderHost::canRender()
{
    QQuickWindow* shown = window();
    return shown && shown->isExposed() && shown->rendererInterface()
        && shown->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
}

QFuture<bool> VideoRenderHost::create(std::shared_ptr<VideoRenderContext> context)
{
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    VideoRenderHost* host = instance();
    // With no window no frame would ever settle the promise, so it is answered false at once.
    if (!host || !host->m_window) {
        promise->addResult(false);
        promise->finish();
        return future;
    }
    {
        std::lock_guard lock(host->m_mutex);
        context->m_created = promise;
        host->m_toCreate.append(context);
    }
    host->m_window->update();
    return future;
}

QFuture<void> VideoRenderHost::release(std::shared_ptr<VideoRenderContext> context)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    // Stored before the flag is raised under the mutex, so the render thread that sees the flag
    // also finds the promise.
    context->m_released = promise;
    if (VideoRenderHost* host = instance()) {
        std::unique_lock lock(host->m_mutex);
        // A context in either list still belongs to the render thread and is only flagged here;
        // one in neither is released directly on the calling thread.
        const bool onRenderThread = host->m_window
            && (host->m_live.contains(context) || host->m_toCreate.contains(context));
        if (onRenderThread) {
            context->m_releaseRequested = true;
            lock.unlock();
            host->m_window->update();
            return future;
        }
    }
    // No render context exists (none was made, or the scene graph took it along):
    // only the core is left to end.
    context->release();
    return future;
}

void VideoRenderHost::handleQueue()
{
    // Under the lock throughout, so a release from the UI thread never meets a context
    // half made or half freed.
    std::lock_guard lock(m_mutex);
    if (m_toCreate.isEmpty() && m_live.isEmpty())
        return;
    bool touched = false;
    for (const auto& context : std::as_const(m_toCreate)) {
        // A context queued and released before the next frame is never made: its creation future
        // gives false, it joins m_live, and the loop below releases it in the same pass.
        const bool ok = !context->m_releaseRequested && context->create();
        if (context->m_created) {
            context->m_created->addResult(ok);
            context->m_created->finish();
            context->m_created.reset();
        }
        // Failed contexts are kept too, since their core still has to be ended through a later
        // release.
        m_live.append(context);
        touched = true;
    }
    m_toCreate.clear();
    for (auto it = m_live.begin(); it != m_live.end();) {
        if ((*it)->m_releaseRequested) {
            (*it)->release();
            it = m_live.erase(it);
            touched = true;
        } else {
            ++it;
        }
    }
    // Making or freeing a context can change OpenGL state that Qt Quick's renderer relies on.
    if (touched)
        QQuickOpenGLUtils::resetOpenGLState();
}

void VideoRenderHost::invalidateAll()
{
    std::lock_guard lock(m_mutex);
    for (const auto& context : std::as_const(m_toCreate)) {
        // Settles creations that no frame got to, so nobody waits on them forever.
        if (context->m_created) {
            context->m_created->addResult(false);
            context->m_created->finish();
            context->m_created.reset();
        }
        m_live.append(context);
    }
    m_toCreate.clear();
    // The contexts go with the scene graph; the cores play on without output until
    // their controllers release them, and then only the core is ended.
    for (const auto& context : std::as_const(m_live)) {
        if (context->m_context) {
            mpv_render_context_set_update_callback(context->m_context, nullptr, nullptr);
            mpv_render_context_free(context->m_context);
            context->m_context = nullptr;
        }
        if (context->m_releaseRequested)
            context->release();
    }
    // Emptying the list is what sends later releases down the direct path in release().
    m_live.clear();
}

} // namespace orvik::video
