/*
 * Carries a controller's video frames into the Qt Quick scene graph. Binding a controller or a
 * change in it leads to rebind, which picks the render context and connects its frame signal to
 * update; each update brings a synchronize, where the renderer copies the context, and then a
 * render into the framebuffer. The context pointer is shared without a lock, because the UI thread
 * is blocked while the renderer copies it.
 */
#include "video_view.h"

#include "video_render_host.h"

#include <QOpenGLFramebufferObject>
#include <QQuickOpenGLUtils>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace orvik::video {
namespace {

class VideoRenderer : public QQuickFramebufferObject::Renderer {
public:
    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override
    {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
        return new QOpenGLFramebufferObject(size, format);
    }

    void synchronize(QQuickFramebufferObject* item) override
    {
        // Holding a shared pointer keeps the context alive through render, when the UI thread may
        // already have rebound the view.
        m_context = static_cast<VideoView*>(item)->renderContextForSync();
    }

    void render() override
    {
        QOpenGLFramebufferObject* target = framebufferObject();
        if (m_context && m_context->context() && target)
            m_context->render(target->handle(), target->width(), target->height());
        // Drawing the video can leave GL state changed, which would corrupt the items the scene
        // graph draws next.
        QQuickOpenGLUtils::resetOpenGLState();
    }

private:
    std::shared_ptr<VideoRenderContext> m_context;
};

} // namespace

VideoView::VideoView(QQuickItem* parent) : QQuickFramebufferObject(parent)
{
    // mpv draws into our framebuffer unflipped, the way the item's texture is read.
    setMirrorVertically(false);
}

VideoView::~VideoView() = default;

VideoController* VideoView::controller() const
{
    return m_controllerObject.data();
}

void VideoView::setController(VideoController* controller)
{
    if (controller == m_controllerObject.data())
        return;
    if (!controller) {
        // The typed empty pointer selects the other overload; a plain nullptr would call this one
        // again without end.
        setController(std::shared_ptr<VideoController>());
        return;
    }
    // The controller must already be owned by a shared_ptr, or this throws std::bad_weak_ptr.
    setController(controller->shared_from_this());
}

void VideoView::setController(const std::shared_ptr<VideoController>& controller)
{
    // Null goes on even when the QPointer has already cleared itself, so old connections are still
    // dropped.
    if (controller.get() == m_controllerObject.data() && controller)
        return;
    disconnect(m_contextConnection);
    disconnect(m_disposedConnection);
    m_controller = controller;
    m_controllerObject = controller.get();
    if (controller) {
        m_contextConnection = connect(controller.get(), &VideoController::renderContextChanged, this, &VideoView::rebind);
        m_disposedConnection = connect(controller.get(), &VideoController::disposedChanged, this, &VideoView::rebind);
    }
    rebind();
    emit controllerChanged();
}

void VideoView::rebind()
{
    disconnect(m_frameConnection);
    std::shared_ptr<VideoController> controller = m_controller.lock();
    m_syncedContext = controller && !controller->isDisposed() ? controller->renderContext() : nullptr;
    // Queued delivery runs update on the item's own thread, whichever thread announces the frame.
    if (m_syncedContext)
        m_frameConnection = connect(&m_syncedContext->frameNotifier(), &VideoFrameNotifier::frameReady, this,
                                    &QQuickItem::update, Qt::QueuedConnection);
    // Needed without a context too, so that the renderer syncs and lets go of the old one.
    update();
}

void VideoView::itemChange(ItemChange change, const ItemChangeData& data)
{
    // The window is null when the item leaves its scene.
    if (change == ItemSceneChange && data.window)
        VideoRenderHost::setWindow(data.window);
    QQuickFramebufferObject::itemChange(change, data);
}

QSGNode* VideoView::updatePaintNode(QSGNode* node, UpdatePaintNodeData* data)
{
    QQuickWindow* shown = window();
    if (!shown || !shown->rendererInterface()
        || shown->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) {
        // Returning null does not free the old node, so it is deleted here.
        delete node;
        return nullptr;
    }
    return QQuickFramebufferObject::updatePaintNode(node, data);
}

QQuickFramebufferObject::Renderer* VideoView::createRenderer() const
{
    return new VideoRenderer;
}

} // namespace orvik::video
