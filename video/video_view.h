#pragma once

#include "video_controller.h"

#include <QPointer>
#include <QQuickFramebufferObject>

#include <memory>

namespace orvik::video {

class VideoRenderContext;

// Draws one controller's picture, filling the item (mpv keeps the picture's aspect
// inside it, so screens size the item for fit, fill or zoom). A view holds its
// controller weakly: binding another one, or the controller's disposal, leaves the view
// black. Only the OpenGL scene graph draws video; elsewhere the view stays empty.
class VideoView : public QQuickFramebufferObject {
    Q_OBJECT
    Q_PROPERTY(orvik::video::VideoController* controller READ controller WRITE setController NOTIFY controllerChanged)
public:
    explicit VideoView(QQuickItem* parent = nullptr);
    ~VideoView() override;

    VideoController* controller() const;
    void setController(VideoController* controller);
    void setController(const std::shared_ptr<VideoController>& controller);

    Renderer* createRenderer() const override;

    // Render thread, while the UI thread is blocked (the renderer's synchronize).
    std::shared_ptr<VideoRenderContext> renderContextForSync() const { return m_syncedContext; }

signals:
    void controllerChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    void rebind();

    std::weak_ptr<VideoController> m_controller;
    QPointer<VideoController> m_controllerObject;
    std::shared_ptr<VideoRenderContext> m_syncedContext;
    QMetaObject::Connection m_frameConnection;
    QMetaObject::Connection m_contextConnection;
    QMetaObject::Connection m_disposedConnection;
};

} // namespace orvik::video
