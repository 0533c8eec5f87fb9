/*
 * Opens the live guide page in a headless UI harness and checks the channel preview on it:
 * starting, switching, failing, recovering, and sharing its stream with the full-screen player.
 * The tests build a PreviewFixture, which imports a six-channel playlist served from loopback,
 * opens the guide on one letter and then waits in settled() until there is a picture or an error.
 * From there the tests act through keys or the page's models, and judge the result by controller
 * identity, focus names and the requests the server recorded. Baselines are taken before an
 * action, because the request log keeps growing through a test.
 */
#include "library_fixture.h"

#include "core/ui/page_flow.h"
#include "features/live/live_guide_model.h"
#include "features/live/live_preview.h"
#include "state/async_helpers.h"
#include "support/live_channel_servers.h"
#include "support/loopback_http_server.h"
#include "support/media_clips.h"
#include "support/qt_printers.h"
#include "support/stub_stream_dns_resolver.h"

using namespace orvik;
using namespace std::chrono_literals;
using orvik::testing::LibraryFixture;
using orvik::testing::LoopbackHttpServer;

namespace {

// Channels "A", "B" and "C" on a loopback HLS server, "D" on a host name that only
// the stub resolver knows, "E" whose stream is not there and "F" an endless MPEG-TS.
struct PreviewFixture {
    // Member order matters here. ts is built from server, so server comes first, and destruction
    // runs in reverse: the recorded sessions go before the library fixture, and the fixture goes
    // while the servers still exist.
    LoopbackHttpServer server;
    orvik::testing::LiveTsChannel ts{server, QStringLiteral("/f/canal.ts"), orvik::testing::MediaClips::get().liveTs};
    LibraryFixture f;
    // Not owned. It stays null until open() has set the page up, and it points into a stub that
    // was handed over to the preview, so read it while the guide page is open.
    orvik::testing::StubStreamDnsResolver* resolver = nullptr;
    QList<std::shared_ptr<player::PlaybackSession>> handedOver;
    // Stands for what the full-screen player does with the session. It is looked up at the moment
    // of each hand-over, so a test may replace it between two openings. When left empty, the
    // player closes at once.
    std::function<QCoro::Task<>(std::shared_ptr<player::PlaybackSession>)> player;
    bool closed = false;

    // Sets up the server and the library but opens no page; a test calls open() for that, after
    // changing whatever has to be in place beforehand.
    PreviewFixture()
    {
        // A static setting on the controller class, so it is made before any page can create a
        // controller.
        video::VideoController::setNullOutputs(true);
        const auto& clips = orvik::testing::MediaClips::get();
        // The same clip is served under four prefixes, so a request's path tells which channel
        // asked for it. No folder is served for "e", which is what makes that channel fail.
        for (const char* channel : {"a", "b", "c", "d"})
            orvik::testing::serveFolder(server, clips.hlsFolder, QStringLiteral("/") + QLatin1String(channel));
        const QByteArray base = server.urlText(QStringLiteral("/")).toUtf8();
        const QByteArray invalid = "http://canal.invalid:" + QByteArray::number(server.port()) + "/";
        QByteArray playlist = "#EXTM3U\n";
        // Each pair becomes two lines: for A, an #EXTINF line with the group "Canais" and the name
        // "Canal A", then its address. channel() later finds the item by that exact name.
        for (const auto& [name, address] : QList<std::pair<QByteArray, QByteArray>>{
                 {"A", base + "a/index.m3u8"}, {"B", base + "b/index.m3u8"}, {"C", base + "c/index.m3u8"},
                 {"D", invalid + "d/index.m3u8"}, {"E", base + "e/index.m3u8"}, {"F", base + "f/canal.ts"}})
            playlist += "#EXTINF:-1 group-title=\"Canais\",Canal " + name + "\n" + address + "\n";
        // channel() and open() look the items up in the controller's state, so the import has to
        // be complete before the constructor returns.
        orvik::testing::runTask(f.controller->importBytes(playlist, QStringLiteral("Principal")));
    }
    ~PreviewFixture()
    {
        // The coroutine started in open() writes to this fixture when the page closes, so the page
        // is closed and the loop settled while the fixture is still whole. A test that has already
        // left the guide finds another item on top, and nothing is closed.
        if (auto* page = f.navigator()->topItem(); page && page->objectName() == u"liveGuidePage")
            f.navigator()->close(page);
        f.settle();
    }
    ChannelItem channel(const QString& letter) const
    {
        for (const ChannelItem& item : f.controller->state().items)
            if (item.name == QStringLiteral("Canal ") + letter)
                return item;
        // An unknown letter gives a default-constructed item and does not fail the test at this
        // point.
        return {};
    }
    // The guide takes this key in activateChannel(), and the object names of the channel buttons
    // end in it, so the format has to match the page's.
    static QString key(const ChannelItem& item) { return item.sourceId + u'-' + item.stableKey; }

    // Opens the guide as its entry does, with the stub resolver and a stand-in for the
    // full-screen player that records the session it was given.
    void open(const QString& letter)
    {
        QPointer<AppController> controller = f.controller.get();
        const ChannelItem item = channel(letter);
        // The page setup travels as a function because the page does not exist yet:
        // pushPageAndWait gets it and applies it to the item it creates. The channel is looked up
        // beforehand and copied in.
        std::function<void(QQuickItem*)> setUp = [this, controller, item](QQuickItem* page) {
            live::startGuidePage(page, controller, item, [this](live::LivePreview& preview) {
                auto stub = std::make_unique<orvik::testing::StubStreamDnsResolver>();
                stub->answers.insert(QStringLiteral("canal.invalid"), QStringLiteral("127.0.0.1"));
                // The raw pointer is taken before the move; afterwards stub is empty and the
                // preview holds the object.
                resolver = stub.get();
                preview.useResolver(std::move(stub));
                preview.setFullscreenOpener([this](ChannelItem, std::shared_ptr<player::PlaybackSession> session) {
                    // The session is recorded before the player runs, so handedOver grows even for
                    // an opening whose player ends immediately. With no player set, an empty
                    // coroutine stands in and the preview sees full screen close at once.
                    handedOver.append(session);
                    return player ? player(session) : QCoro::Task<>([]() -> QCoro::Task<> { co_return; }());
                });
            });
        };
        // The coroutine lambda captures nothing and gets its values as parameters. Parameters are
        // kept in the coroutine's frame, whereas captures would live in the temporary lambda,
        // which is gone once this statement ends while the coroutine is still waiting for the
        // page.
        orvik::detach(
            [](PreviewFixture* self, QQuickItem* from, std::function<void(QQuickItem*)> setUp) -> QCoro::Task<> {
                auto showing = ui::pushPageAndWait(from, QStringLiteral("features/live/LiveGuidePage.qml"), setUp);
                co_await std::move(showing);
                // Reached after the wait for the page is over, so closed tells that the guide's
                // entry has ended and not merely that a key was pressed.
                self->closed = true;
            }(this, f.find(QStringLiteral("shell")), setUp),
            {});
        // A frame comes each round, as on screen: the page takes its first focus after
        // its first frame, well before a stream can answer.
        f.ui->waitFor([&] {
            f.ui->frames().pumpFrame();
            return preview() != nullptr;
        });
        f.settle();
    }
    // Reads from whichever page is on top. Without a navigator, a page or a property of that name
    // the answer is null, and so are guide() and preview(), which is the case while a page lacking
    // those properties covers the guide.
    QObject* pageProperty(const char* name) const
    {
        ui::AppNavigator* nav = f.navigator();
        QQuickItem* page = nav ? nav->topItem() : nullptr;
        return page ? qvariant_cast<QObject*>(page->property(name)) : nullptr;
    }
    live::LiveGuideModel* guide() const { return qobject_cast<live::LiveGuideModel*>(pageProperty("model")); }
    live::LivePreview* preview() const { return qobject_cast<live::LivePreview*>(pageProperty("preview")); }
    // Waits for the preview to play or fail.
    bool settled()
    {
        return f.ui->waitFor([&] {
            live::LivePreview* shown = preview();
            // Not loading is too little by itself, since a preview that has not begun is not
            // loading either; a picture or an error must be there too. The result does not say
            // which of the two came, so tests check hasVideo() or error() next.
            return shown && !shown->loading() && (shown->hasVideo() || !shown->error().isEmpty());
        });
    }
    // For a wait that outlasts the recovery delays.
    bool waitLong(const std::function<bool()>& done) { return f.ui->waitFor(done); }
    // Counts by prefix, so "/a/" takes in the playlist of channel A as well as its media segments,
    // while server.count() is used below for one exact path.
    int requestsUnder(const QString& prefix) const
    {
        int count = 0;
        for (const auto& request : server.requests())
            count += request.path.startsWith(prefix) ? 1 : 0;
        return count;
    }
};

} // namespace

TEST(LivePreview, QuickChannelChoicesLeaveOneControllerForTheLastChannel)
{
    PreviewFixture p;
    p.open(QStringLiteral("A"));
    ASSERT_TRUE(p.settled());
    ASSERT_TRUE(p.preview()->hasVideo());
    // A weak pointer, so the test itself does not keep the first controller alive. Being released
    // or being disposed both count as ended further down.
    std::weak_ptr<video::VideoController> first = p.preview()->currentController();
    EXPECT_TRUE(p.preview()->currentController()->dataSource().endsWith(QStringLiteral("/a/index.m3u8")));
    EXPECT_EQ(p.f.ui->focusedName(), "live-guide-preview");

    // Both choices are made without running the event loop in between, so B is replaced before it
    // has had a chance to settle.
    p.guide()->activateChannel(PreviewFixture::key(p.channel(QStringLiteral("B"))));
    p.guide()->activateChannel(PreviewFixture::key(p.channel(QStringLiteral("C"))));
    ASSERT_TRUE(p.settled());
    ASSERT_TRUE(p.preview()->hasVideo());
    EXPECT_EQ(p.guide()->selectedName(), QStringLiteral("Canal C"));
    EXPECT_TRUE(p.preview()->currentController()->dataSource().endsWith(QStringLiteral("/c/index.m3u8")));
    // The first channel's stream ends on a worker while the others open.
    EXPECT_TRUE(p.waitLong([&] { return first.expired() || first.lock()->isDisposed(); }))
        << "the first channel's stream was ended";

    // Once settled only the last channel is fetched while it plays on.
    const int a = p.requestsUnder(QStringLiteral("/a/"));
    const int b = p.requestsUnder(QStringLiteral("/b/"));
    const auto playing = p.preview()->currentController();
    // Playing beyond 1.5 seconds gives a leftover fetch time to show up. Comparing the counters
    // straight away would prove little.
    ASSERT_TRUE(p.f.ui->waitFor([&] { return playing->value().position > 1500ms; }));
    EXPECT_EQ(p.requestsUnder(QStringLiteral("/a/")), a);
    EXPECT_EQ(p.requestsUnder(QStringLiteral("/b/")), b);

    // Choosing the channel already shown does not restart it.
    const auto shown = p.preview()->currentController();
    // The generation changes when the preview starts a stream, so an equal number together with
    // the same controller shows that the second choice of C was ignored.
    const int generation = p.preview()->generation();
    p.guide()->activateChannel(PreviewFixture::key(p.channel(QStringLiteral("C"))));
    p.f.settle();
    EXPECT_EQ(p.preview()->generation(), generation);
    EXPECT_EQ(p.preview()->currentController(), shown);
}

TEST(LivePreview, FullScreenSharesTheSessionAndTheReturnGoesOnWithIt)
{
    PreviewFixture p;
    p.open(QStringLiteral("A"));
    ASSERT_TRUE(p.settled());
    const auto shown = p.preview()->currentController();
    const auto session = p.preview()->session();
    // Requests made so far for A's playlist. An unchanged number after full screen means the
    // stream was shared; a higher one means it was opened again.
    const int playlists = p.server.count(QStringLiteral("/a/index.m3u8"));

    // The player pauses and closes: the preview plays the same stream again.
    p.player = [](std::shared_ptr<player::PlaybackSession> handed) -> QCoro::Task<> {
        auto pausing = handed->video()->pause();
        co_await std::move(pausing);
    };
    p.f.ui->tap(Qt::Key_Return);
    // The stream is already playing before the key is pressed, so the wait also asks for the
    // recorded hand-over; otherwise it would end before anything had happened.
    ASSERT_TRUE(p.f.waitFor([&] { return p.handedOver.size() == 1 && shown->value().playing; }));
    EXPECT_EQ(p.handedOver.first(), session);
    EXPECT_EQ(p.preview()->currentController(), shown);
    EXPECT_EQ(p.server.count(QStringLiteral("/a/index.m3u8")), playlists) << "no new connection for full screen";
    EXPECT_EQ(p.f.ui->focusedName(), "live-guide-preview");

    // The player reopens the stream: back on the guide the preview shows the
    // session's new stream and opens nothing of its own.
    p.player = [](std::shared_ptr<player::PlaybackSession> handed) -> QCoro::Task<> {
        // retry() replaces the stream inside the session. Afterwards the session and the preview's
        // generation must be the same as before, while the controller is a new one and the old one
        // is disposed.
        handed->retry();
        co_return;
    };
    const int generation = p.preview()->generation();
    p.preview()->openFullscreen();
    ASSERT_TRUE(p.f.waitFor([&] { return p.handedOver.size() == 2; }));
    ASSERT_TRUE(p.settled());
    ASSERT_TRUE(p.preview()->hasVideo());
    EXPECT_EQ(p.preview()->session(), session);
    EXPECT_EQ(p.preview()->generation(), generation) << "the preview did not start again";
    EXPECT_NE(p.preview()->currentController(), shown);
    EXPECT_TRUE(shown->isDisposed());
    EXPECT_GT(p.server.count(QStringLiteral("/a/index.m3u8")), playlists);

    // Leaving the page ends the stream and the entry.
    const auto last = p.preview()->currentController();
    // The shared pointer in last keeps the controller object readable after the page has gone, so
    // its disposal can still be checked.
    p.f.ui->tap(Qt::Key_Escape);
    ASSERT_TRUE(p.f.waitFor([&] { return p.closed && last->isDisposed(); }));
}

TEST(LivePreview, UnresolvedHostIsTriedOnceAtTheResolvedAddressWithTheSameHeaders)
{
    PreviewFixture p;
    p.open(QStringLiteral("D"));
    ASSERT_TRUE(p.settled());
    ASSERT_TRUE(p.preview()->hasVideo()) << p.preview()->error().toStdString();
    // One lookup for the whole opening, even though a stream asks for a playlist and then for
    // segments.
    ASSERT_EQ(p.resolver->asked.size(), 1);
    EXPECT_EQ(p.resolver->asked.first().host(), QStringLiteral("canal.invalid"));
    const auto& requests = p.server.requests();
    // Takes the first request for D's playlist. The assertion on end() has to come before the
    // headers are read through the iterator.
    const auto playlist = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.path == u"/d/index.m3u8";
    });
    ASSERT_NE(playlist, requests.end());
    EXPECT_EQ(playlist->header("user-agent"), "Orvik Player/1.0 (Windows)");
    EXPECT_EQ(playlist->header("accept"), "*/*");
    EXPECT_EQ(playlist->header("host"), "127.0.0.1:" + QByteArray::number(p.server.port())) << "no Host header added";

    // A loopback address is no host to look up: a missing stream fails without a
    // second attempt, and OK on a failed preview does nothing.
    p.guide()->activateChannel(PreviewFixture::key(p.channel(QStringLiteral("E"))));
    ASSERT_TRUE(p.settled());
    EXPECT_EQ(p.preview()->error(), QStringLiteral("Não foi possível iniciar esta transmissão."));
    EXPECT_TRUE(p.f.find(QStringLiteral("livePreviewError"))->isVisible());
    EXPECT_EQ(p.resolver->asked.size(), 1);
    // Called directly, past the key handling, so this shows that the preview itself refuses to
    // open a failed channel.
    p.preview()->openFullscreen();
    p.f.settle();
    EXPECT_TRUE(p.handedOver.isEmpty());

    // "Tentar novamente" starts again for the same channel.
    const int attempts = p.server.count(QStringLiteral("/e/index.m3u8"));
    ASSERT_TRUE(p.f.focus(QStringLiteral("livePreviewRetry")));
    p.f.ui->tap(Qt::Key_Return);
    // Checked right after the key with no wait, so the retry has to enter the loading state within
    // the key handling itself.
    EXPECT_TRUE(p.preview()->loading());
    ASSERT_TRUE(p.settled());
    EXPECT_GT(p.server.count(QStringLiteral("/e/index.m3u8")), attempts);
    EXPECT_EQ(p.guide()->selectedName(), QStringLiteral("Canal E")) << "the rest of the page works";
}

TEST(LivePreview, OkOpensThePlayerPageOnTheSameStreamAndBackResumesThePreview)
{
    PreviewFixture p;
    p.open(QStringLiteral("A"));
    ASSERT_TRUE(p.settled());
    QQuickItem* page = p.f.navigator()->topItem();
    // Replaces the recording opener from open() with the one that pushes the real player page, so
    // handedOver stays empty in this test.
    p.preview()->setFullscreenOpener(live::playerPageOpener(page, p.f.controller.get()));
    const auto shown = p.preview()->currentController();
    const int playlists = p.server.count(QStringLiteral("/a/index.m3u8"));

    p.f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(p.f.waitFor([&] { return p.f.navigator()->topItem()->objectName() == u"playerRoute"; }));
    QObject* player = qvariant_cast<QObject*>(p.f.navigator()->topItem()->property("player"));
    ASSERT_TRUE(player);
    EXPECT_EQ(qvariant_cast<video::VideoController*>(player->property("video")), shown.get());
    // The page's view draws the stream it was given.
    QQuickItem* view = orvik::testing::UiHarness::findItem(p.f.navigator()->topItem(), QStringLiteral("playerVideo"));
    ASSERT_TRUE(view);
    EXPECT_TRUE(p.f.waitFor([&] { return view->isVisible(); }));
    EXPECT_EQ(qvariant_cast<video::VideoController*>(view->property("controller")), shown.get());
    EXPECT_EQ(p.server.count(QStringLiteral("/a/index.m3u8")), playlists) << "no new connection for full screen";

    // Paused in the player, back on the guide the preview plays on.
    orvik::testing::runTask(shown->pause());
    p.f.ui->tap(Qt::Key_Escape);
    p.f.ui->clock().advance(220);
    p.f.settle(); // the route leaves after the next frame
    ASSERT_EQ(p.f.navigator()->topItem(), page);
    ASSERT_TRUE(p.f.waitFor([&] { return shown->value().playing; }));
    EXPECT_FALSE(shown->isDisposed());
    EXPECT_EQ(p.preview()->currentController(), shown);
    EXPECT_EQ(p.f.ui->focusedName(), "live-guide-preview");
}

TEST(LivePreview, DisplayModesFitFillAndZoomThePicture)
{
    PreviewFixture p;
    p.open(QStringLiteral("A"));
    ASSERT_TRUE(p.settled());
    // A picture can be there before its size is known, and the aspect ratio read below depends on
    // that size.
    ASSERT_TRUE(p.f.waitFor([&] { return p.preview()->videoSize().width() > 0; }));
    QQuickItem* slot = p.f.find(QStringLiteral("livePreviewVideo"));
    QQuickItem* view = p.f.find(QStringLiteral("livePreviewView"));
    ASSERT_TRUE(slot && view);
    const double ratio = p.preview()->aspectRatio();
    // For a 400 x 300 slot and a 16:9 picture, fit gives 400 x 225 and fill about 533 x 300. Zoom
    // keeps the fill size and adds a scale of 1.12, drawn as about 597 x 336. An item's width and
    // height leave its scale out, hence the separate check. Half a pixel is allowed for rounding.
    for (const auto mode : {VideoDisplayMode::fit, VideoDisplayMode::fill, VideoDisplayMode::zoom}) {
        orvik::testing::runTask(p.f.controller->setVideoDisplayMode(mode));
        p.f.settle();
        SCOPED_TRACE(videoDisplayModeName(mode).toStdString());
        if (mode == VideoDisplayMode::fit) {
            EXPECT_LE(view->width(), slot->width() + 0.5);
            EXPECT_LE(view->height(), slot->height() + 0.5);
            EXPECT_NEAR(view->width() / view->height(), ratio, 0.01);
            EXPECT_DOUBLE_EQ(view->scale(), 1.0);
        } else {
            // Covers the area, cropped at its edges.
            EXPECT_GE(view->width(), slot->width() - 0.5);
            EXPECT_GE(view->height(), slot->height() - 0.5);
            EXPECT_DOUBLE_EQ(view->scale(), mode == VideoDisplayMode::zoom ? 1.12 : 1.0);
        }
    }
}

TEST(LivePreview, AFailedChannelIsRetriedByKeysAndOkIsOfferedOnlyWhenItOpens)
{
    PreviewFixture p;
    p.open(QStringLiteral("E"));
    ASSERT_TRUE(p.settled());
    ASSERT_FALSE(p.preview()->error().isEmpty());
    EXPECT_FALSE(p.f.find(QStringLiteral("livePreviewHint"))->isVisible()) << "OK does nothing here";
    // No key is pressed before this: the page moves the focus to the retry button by itself once
    // the channel has failed.
    ASSERT_TRUE(p.waitLong([&] { return p.f.ui->focusedName() == u"livePreviewRetry"; }))
        << "the focus is on " << p.f.ui->focusedName().toStdString();
    p.f.ui->tap(Qt::Key_Up);
    EXPECT_EQ(p.f.ui->focusedName(), QStringLiteral("live-guide-preview"));
    p.f.ui->tap(Qt::Key_Down);
    EXPECT_EQ(p.f.ui->focusedName(), QStringLiteral("livePreviewRetry"));

    const int attempts = p.server.count(QStringLiteral("/e/index.m3u8"));
    p.f.ui->tap(Qt::Key_Return);
    EXPECT_TRUE(p.preview()->loading());
    ASSERT_TRUE(p.settled());
    EXPECT_GT(p.server.count(QStringLiteral("/e/index.m3u8")), attempts);

    p.guide()->activateChannel(PreviewFixture::key(p.channel(QStringLiteral("A"))));
    ASSERT_TRUE(p.settled());
    ASSERT_TRUE(p.preview()->hasVideo());
    EXPECT_TRUE(p.f.find(QStringLiteral("livePreviewHint"))->isVisible());
}

TEST(LivePreview, AChannelWhoseServerGoesAwayIsReopenedWhenItIsBack)
{
    PreviewFixture p;
    // Set before the guide opens, so the first connection is already one that gets cut.
    p.ts.dropAfterMs = 3000;
    p.open(QStringLiteral("F"));
    ASSERT_TRUE(p.settled());
    ASSERT_TRUE(p.preview()->hasVideo()) << p.preview()->error().toStdString();
    const auto first = p.preview()->currentController();
    p.ts.down = true;
    // Two attempts are asked for while the server is down, so the recovery must go on after its
    // first reopening has failed.
    ASSERT_TRUE(p.waitLong([&] { return first->isDisposed() && p.preview()->recoveryAttempts() >= 2; }));
    // The first opening is among these requests, so two means that at least one reopening arrived.
    const int reopenings = p.server.count(QStringLiteral("/f/canal.ts"));
    EXPECT_GE(reopenings, 2) << "the reopening reached the server";

    p.ts.down = false;
    p.ts.dropAfterMs = 0;
    // The controller must differ from the first one and its position must pass 1.5 seconds, so a
    // frozen last picture of the old stream does not count as recovery.
    ASSERT_TRUE(p.waitLong([&] {
        const auto shown = p.preview()->currentController();
        return shown && shown != first && p.preview()->hasVideo() && shown->value().position > 1500ms;
    }));
    EXPECT_EQ(p.preview()->error(), QString());
    EXPECT_TRUE(p.waitLong([&] { return orvik::testing::halfClosedConnectionsTo(p.server.port()) == 0; }));
}

// A channel whose server stops sending: the moment the player waits for data, the
// preview shows its loading sign over the frozen picture.
TEST(LivePreview, AStalledChannelShowsTheLoadingSignAtOnce)
{
    PreviewFixture p;
    QFile file(orvik::testing::MediaClips::get().liveTs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Set after the fixture has made its own channel on this path and before the guide asks for
    // it. The bytes are copied into the handler, which runs later, on a request.
    p.server.route(QStringLiteral("/f/canal.ts"), [bytes](const orvik::testing::LoopbackRequest&) {
        auto partial = orvik::testing::LoopbackReply::text(200, bytes, "video/mp2t");
        // Cuts at 1/30 to 29/30 of the clip make 30 pieces: for 3,000,000 bytes, at 100,000,
        // 200,000 and so on up to 2,900,000. With a stall after six, a fifth of the clip arrives,
        // enough to start playing and then run dry. Multiplying before dividing keeps the cuts
        // even.
        for (int piece = 1; piece < 30; ++piece)
            partial.splits.append(bytes.size() * piece / 30);
        partial.pieceDelay = 100ms;
        partial.stallAfterPieces = 6;
        return partial;
    });
    p.open(QStringLiteral("F"));
    ASSERT_TRUE(p.settled());
    ASSERT_TRUE(p.preview()->hasVideo()) << p.preview()->error().toStdString();
    ASSERT_TRUE(p.waitLong([&] {
        const auto shown = p.preview()->currentController();
        return shown && shown->value().buffering;
    }));
    p.f.settle();
    EXPECT_TRUE(p.f.find(QStringLiteral("livePreviewLoading"))->isVisible());
}

// Down from a failed preview's retry stays beside the preview: the schedule's own
// button, else (the guide switched off: a schedule with no button) the channel the
// preview shows; never the category rail far to the left.
TEST(LivePreview, DownFromAFailedPreviewsRetryStaysBesideIt)
{
    for (const bool guideOn : {true, false}) {
        SCOPED_TRACE(guideOn);
        // A new fixture for each round, so the focus and the guide setting of the first do not
        // carry over. The setting is made before open(), so the page is built with it.
        PreviewFixture p;
        orvik::testing::runTask(p.f.controller->setEpgEnabled(guideOn));
        p.open(QStringLiteral("E"));
        ASSERT_TRUE(p.settled());
        ASSERT_TRUE(p.waitLong([&] { return p.f.ui->focusedName() == u"livePreviewRetry"; }));
        p.f.ui->tap(Qt::Key_Down);
        EXPECT_EQ(p.f.ui->focusedName(),
                  guideOn ? QStringLiteral("scheduleReload")
                          : QStringLiteral("live-guide-channel-") + PreviewFixture::key(p.channel(QStringLiteral("E"))));
    }
}
