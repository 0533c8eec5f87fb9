#include "host_window.h"

#include "device_diagnostics.h"
#include "video_plugins.h"

#include <QPointer>
#include <QWindow>

namespace orvik::host {

HostWindow::HostWindow(embedding::EngineProject project) : m_project(std::move(project)) {}

HostWindow::~HostWindow()
{
    destroy();
}

void HostWindow::destroy()
{
    // The channel lives on the engine's messenger, so it goes before the engine.
    m_diagnostics.reset();
    m_controller.reset();
}

bool HostWindow::createTopLevel(const QString& title, QPoint origin, QSize size)
{
    destroy();
    m_controller = std::make_unique<embedding::EngineViewController>(size.width(), size.height(), m_project);
    embedding::Engine* engine = m_controller->engine();
    QWindow* view = m_controller->view();
    if (!engine || !view)
        return false;

    registerVideoPlugins(*engine);

    m_diagnostics = std::make_unique<embedding::MethodChannel>(engine->messenger(),
                                                               QString::fromLatin1(kDeviceDiagnosticsChannel));
    m_diagnostics->setMethodCallHandler(
        [sources = DiagnosticsSources::forRunningProgram()](const embedding::MethodCall& call,
                                                            embedding::MethodResult& result) {
            handleDeviceDiagnosticsCall(call, result, sources);
        });

    view->setTitle(title);
    view->setGeometry(QRect(origin, size));
    QPointer<QWindow> shown(view);
    engine->setNextFrameCallback([shown] {
        if (shown)
            shown->showNormal();
    });
    // A frame must be pending even if the first one was drawn before the callback was set.
    m_controller->forceRedraw();
    return true;
}

} // namespace orvik::host
