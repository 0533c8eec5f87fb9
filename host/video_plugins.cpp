#include "video_plugins.h"

#include "embedding/engine.h"
#include "video/video_qml.h"

namespace orvik::host {

void registerVideoPlugins(embedding::Engine& engine)
{
    // The libraries first: the QML types of the video component. Then the output: the
    // engine's window, on whose render thread every controller makes its render
    // context, so a stream opened before any view shows it can already draw.
    engine.registrarForPlugin(QString::fromLatin1(kVideoLibrariesPlugin));
    video::registerVideoQmlTypes();
    engine.registrarForPlugin(QString::fromLatin1(kVideoOutputPlugin));
    video::setVideoWindow(engine.window());
}

} // namespace orvik::host
