#include "video_plugins.h"

#include "embedding/engine.h"

namespace orvik::host {

void registerVideoPlugins(embedding::Engine& engine)
{
    // The registrars hand the plugins the engine's QML engine; the video item types
    // join the output's registration when the player lands. The application opens
    // libmpv itself when it starts.
    engine.registrarForPlugin(QString::fromLatin1(kVideoLibrariesPlugin));
    engine.registrarForPlugin(QString::fromLatin1(kVideoOutputPlugin));
}

} // namespace orvik::host
