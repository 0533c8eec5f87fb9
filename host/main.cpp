#include "core/base/address_redaction.h"
#include "host_window.h"
#include "video/video_process.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

// libmpv renders through OpenGL, so the scene graph must use it too; the offscreen
// platform and an explicit backend choice (tests use the software one) are left alone.
static void selectGraphicsApi()
{
    if (QGuiApplication::platformName() == QLatin1String("offscreen") || qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

int main(int argc, char** argv)
{
    orvik::video::boundAllocatorArenas();
    // Before Qt says anything: its messages (and the application's, which come later
    // through the same handler) can name addresses with accounts and tokens in them.
    orvik::installAddressRedactingMessageHandler();
    QGuiApplication application(argc, argv);
    selectGraphicsApi();

    QStringList arguments = QGuiApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();

    orvik::host::HostWindow window(orvik::embedding::EngineProject::besideExecutable(arguments));
    if (!window.createTopLevel(QStringLiteral("Orvik Free"), QPoint(10, 10), QSize(1280, 720)))
        return 1;
    const int code = QGuiApplication::exec();
    window.destroy();
    return code;
}
