#include "host_window.h"

#include "device_diagnostics.h"
#include "video_plugins.h"

#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace orvik::host {

QRect fittedWindowGeometry(const QRect& wanted, const QRect& available)
{
    if (available.isEmpty() || available.contains(wanted))
        return wanted;
    const QSize size = wanted.size().boundedTo(available.size());
    const int x = qBound(available.left(), wanted.left(), available.left() + available.width() - size.width());
    const int y = qBound(available.top(), wanted.top(), available.top() + available.height() - size.height());
    return QRect(QPoint(x, y), size);
}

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
    // A screen smaller than the window at its origin (1280×720 at 10,10 on a
    // 1280×720 screen) would cut it: it takes the free area instead, maximised so
    // that its frame fits too.
    const QRect wanted(origin, size);
    const QRect available = view->screen() ? view->screen()->availableGeometry() : QRect();
    const QRect placed = fittedWindowGeometry(wanted, available);
    view->setGeometry(placed);
    const bool fills = placed != wanted;
    QPointer<QWindow> shown(view);
    engine->setNextFrameCallback([shown, fills] {
        if (!shown)
            return;
        if (fills)
            shown->showMaximized();
        else
            shown->showNormal();
    });
    // A frame must be pending even if the first one was drawn before the callback was set.
    m_controller->forceRedraw();
    return true;
}

} // namespace orvik::host
