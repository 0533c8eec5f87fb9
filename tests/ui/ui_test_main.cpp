#include "support/loopback_only.h"
#include "support/qt_message_check.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    orvik::testing::stayOnLoopback(argc, argv);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Screens that reach the control server (the update check of the root view)
    // reach a closed loopback port, never the real server.
    if (qgetenv("ORVIK_CONTROL_SERVER_URL").isEmpty())
        qputenv("ORVIK_CONTROL_SERVER_URL", "http://127.0.0.1:9");
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    QGuiApplication application(argc, argv);
    orvik::testing::failTestsOnQtMisuseWarnings();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
