/*
 * Exposes the video view and controller to QML and passes the drawing window on to the render
 * host, keeping no window of its own.
 */
#include "video_qml.h"

#include "video_controller.h"
#include "video_render_host.h"
#include "video_view.h"

#include <QQmlEngine>

namespace orvik::video {

void registerVideoQmlTypes()
{
    // The static's initialiser runs on the first call only; later calls register nothing.
    static const bool registered = [] {
        qmlRegisterType<VideoView>("Orvik.Video", 1, 0, "VideoView");
        qmlRegisterUncreatableType<VideoController>("Orvik.Video", 1, 0, "VideoController",
                                                    QStringLiteral("Os controladores de vídeo vêm das telas."));
        return true;
    }();
    (void)registered;
}

void setVideoWindow(QQuickWindow* window)
{
    VideoRenderHost::setWindow(window);
}

} // namespace orvik::video
