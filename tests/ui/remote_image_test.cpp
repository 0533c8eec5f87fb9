#include "ui_harness.h"

#include "core/ui/remote_image_provider.h"
#include "support/loopback_http_server.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using orvik::ui::RemoteImageProvider;

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

QByteArray picture(int width, int height, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return encoded(image, format);
}

QByteArray remoteImage(const char* name, int size, const QString& address)
{
    return QStringLiteral("RemoteImage { objectName: \"%1\"; width: %2; height: %2; address: \"%3\";"
                          " fallback: Rectangle { objectName: \"%1Fallback\" } }")
        .arg(QLatin1String(name))
        .arg(size)
        .arg(address)
        .toUtf8();
}

} // namespace

// A logo whose server answers 200 and writes for ever: the body stops at the
// picture cap, the connection is dropped and the fallback shows.
TEST(RemoteImage, AnEndlessLogoIsCutAtItsCapAndShowsTheFallback)
{
    LoopbackHttpServer server;
    auto endless = LoopbackReply::text(200, QByteArray(), "image/png");
    endless.framing = LoopbackReply::Framing::untilClose;
    endless.endlessPiece = QByteArray(256 * 1024, 'x');
    server.route("/endless.png", endless);

    UiHarness ui;
    ASSERT_TRUE(ui.load("Item { " + remoteImage("logo", 60, server.urlText("/endless.png")) + " }"));
    QQuickItem* logo = ui.find(QStringLiteral("logo"));
    ASSERT_TRUE(ui.waitFor([&] { return logo->property("failed").toBool(); }));
    ASSERT_TRUE(ui.waitFor([&] { return server.openConnectionCount() == 0; })) << "the request was never cut";
    // What the server got rid of: the cap plus what the system's socket buffers hold,
    // nowhere near the gigabytes an unbounded reader takes.
    EXPECT_LT(server.bytesWritten(), 64 * 1024 * 1024);
    EXPECT_TRUE(ui.find(QStringLiteral("logoFallback")));
}

// A missing picture is asked once; another card with the same address (at another
// size, so the engine's own cache cannot answer) shows its fallback without a request.
TEST(RemoteImage, AFailedAddressIsNotAskedAgain)
{
    LoopbackHttpServer server;
    server.route("/missing.png", LoopbackReply::text(404, "no"));
    const QString address = server.urlText("/missing.png?token=segredo");

    UiHarness ui;
    ASSERT_TRUE(ui.load("Item { " + remoteImage("first", 60, address) + " " + remoteImage("second", 80, QString()) + " }"));
    QQuickItem* first = ui.find(QStringLiteral("first"));
    ASSERT_TRUE(ui.waitFor([&] { return first->property("failed").toBool(); }));
    QQuickItem* second = ui.find(QStringLiteral("second"));
    second->setProperty("address", address);
    ASSERT_TRUE(ui.waitFor([&] { return second->property("failed").toBool(); }));
    EXPECT_EQ(server.count("/missing.png"), 1);
    EXPECT_EQ(server.requests().first().header("accept"), "image/*");
}

// A large logo in a small tile is decoded at the tile's size, not its own.
TEST(RemoteImage, PicturesAreDecodedAtTheSizeShown)
{
    LoopbackHttpServer server;
    server.route("/wide.png", LoopbackReply::text(200, picture(1000, 500), "image/png"));
    UiHarness ui;
    ASSERT_TRUE(ui.load("Item { " + remoteImage("logo", 60, server.urlText("/wide.png")) + " }"));
    QQuickItem* logo = ui.find(QStringLiteral("logo"));
    ASSERT_TRUE(ui.waitFor([&] { return logo->property("loaded").toBool() || logo->property("failed").toBool(); }));
    ASSERT_TRUE(logo->property("loaded").toBool());
    QQuickItem* shown = UiHarness::findItem(logo, QStringLiteral("remoteImagePicture"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->implicitWidth(), 120); // covers 60 x 60 at the picture's proportions
    EXPECT_EQ(shown->implicitHeight(), 60);
}

TEST(RemoteImageProvider, DecodesOnlyRasterPicturesOfASaneSize)
{
    QImage huge(6000, 6000, QImage::Format_Mono); // compresses to little, would need 144 MB
    huge.fill(0);
    const struct {
        const char* what;
        QByteArray bytes;
        QSize box;
        QSize decoded; // invalid: refused
    } cases[] = {
        {"png in a smaller box", picture(1000, 500), QSize(60, 60), QSize(120, 60)},
        {"jpeg in a tall box", picture(800, 600, "JPEG"), QSize(100, 300), QSize(400, 300)},
        {"no box", picture(30, 20), QSize(), QSize(30, 20)},
        {"box larger than the picture", picture(30, 20), QSize(300, 300), QSize(30, 20)},
        {"dimensions beyond the limit", encoded(huge, "PNG"), QSize(60, 60), QSize()},
        {"vector picture", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>", QSize(60, 60), QSize()},
        {"not a picture", QByteArray(5000, 'x'), QSize(60, 60), QSize()},
        {"cut picture", picture(1000, 500).left(40), QSize(60, 60), QSize()},
    };
    for (const auto& c : cases) {
        const QImage image = RemoteImageProvider::decode(c.bytes, c.box);
        EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.decoded) << c.what;
    }
}

TEST(RemoteImageProvider, SourcesCarryTheWholeAddressAndNothingElse)
{
    const QString address = QStringLiteral("https://cdn.example/a b/logo.png?token=x&y=1#f");
    const QUrl source = RemoteImageProvider::sourceFor(address);
    EXPECT_EQ(source.scheme(), "image");
    EXPECT_EQ(source.host(), "outside");
    EXPECT_FALSE(source.hasQuery());
    EXPECT_EQ(RemoteImageProvider::addressOf(source.path().mid(1)), address);
    EXPECT_EQ(RemoteImageProvider::addressOf(QStringLiteral("not*base64")), QString());
}
