#include "support/loopback_http_server.h"
#include "support/media_clips.h"
#include "support/run_task.h"
#include "video/video_controller.h"
#include "video/video_qml.h"
#include "video/video_view.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace orvik::video;
using namespace std::chrono_literals;

namespace {

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace

// Under a virtual X server with software OpenGL: the view draws what libmpv decodes.
TEST(VideoView, DrawsThePlayingPictureAndItMoves)
{
    QQuickWindow window;
    window.resize(640, 360);
    window.setColor(Qt::black);
    VideoView view(window.contentItem());
    view.setSize(QSizeF(640, 360));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(window.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    setVideoWindow(&window);

    LoopbackHttpServer server;
    serveFolder(server, MediaClips::get().hlsFolder, "/hls");
    auto controller = VideoController::forNetwork(server.urlText("/hls/index.m3u8"), QStringLiteral("hls"), {});
    runTask(controller->initialize());
    ASSERT_TRUE(controller->renderContext());
    view.setController(controller);
    runTask(controller->play());
    int frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { ++frames; });
    // Two more frames: the newest decoded picture has reached the window.
    const auto drawn = [&] {
        const int seen = frames;
        window.update();
        return QTest::qWaitFor([&] { return frames >= seen + 2; }, 30000);
    };
    const auto until = [&](std::chrono::milliseconds at) {
        return QTest::qWaitFor([&] { return controller->value().position >= at; }, 30000);
    };

    ASSERT_TRUE(until(500ms));
    ASSERT_TRUE(drawn());
    const QImage first = window.grabWindow();
    ASSERT_TRUE(until(controller->value().position + 1000ms));
    ASSERT_TRUE(drawn());
    const QImage second = window.grabWindow();
    if (qEnvironmentVariableIsSet("ORVIK_PICTURE_DUMP"))
        second.save(qEnvironmentVariable("ORVIK_PICTURE_DUMP"));

    // testsrc2 is a colourful picture, not black, and its clock moves.
    EXPECT_GT(distinctColours(first), 20);
    EXPECT_GT(distinctColours(second), 20);
    EXPECT_NE(first, second);
    // Upright: testsrc2's clock box (dark) is at the top left, its red bar below it.
    EXPECT_LT(qGray(second.pixel(10, 10)), 80);
    EXPECT_GT(qRed(second.pixel(10, second.height() - 10)), 180);

    // Handed to another view (a screen taking the stream over): the new view draws it.
    view.setController(std::shared_ptr<VideoController>());
    view.setVisible(false);
    VideoView other(window.contentItem());
    other.setSize(QSizeF(320, 180));
    other.setController(controller);
    ASSERT_TRUE(until(controller->value().position + 500ms));
    ASSERT_TRUE(drawn());
    const QImage handedOver = window.grabWindow();
    EXPECT_GT(distinctColours(handedOver.copy(0, 0, 320, 180)), 20);
    EXPECT_LT(qGray(handedOver.pixel(600, 300)), 10); // the first view draws nothing now

    runTask(controller->dispose());
    EXPECT_FALSE(controller->renderContext());
}

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication application(argc, argv);
    VideoController::setNullOutputs(false);
    registerVideoQmlTypes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
