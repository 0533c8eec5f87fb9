#include "support/qt_printers.h"
#include "player_fixture.h"
#include "library_fixture.h"
#include "drawn_file_dialog.h"

#include "core/app_shell_destinations.h"

#include "support/loopback_http_server.h"
#include "support/live_channel_servers.h"
#include "support/media_clips.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QMutex>

using namespace orvik;
using namespace orvik::testing;
using namespace orvik::player;
using namespace std::chrono_literals;

namespace {

// Every message Qt is given while a test runs (the developer log included).
QStringList g_messages;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

// The whole of a clip made for the tests; empty when it cannot be read.
QByteArray clipBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A page of a test's own against real libmpv on a real clock, with its timings.
void playForReal(PlayerFixture& page, const PlayerTimings& timings)
{
    page.realVideo = true;
    page.ui->clock().setManual(false);
    page.timings = timings;
}

// The page now showing plays with the focus on the player, and OK pauses it.
void expectPlayingThenOkPauses(PlayerFixture& page)
{
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page.settle();
            return page.page()->playing() && page.ui->focusedName() == QStringLiteral("player");
        },
        60000))
        << "focused: " << page.ui->focusedName().toStdString();
    page.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.page()->playing(); }, 10000)) << "OK did nothing";
}

// The page against real libmpv without sound or picture, on a real clock.
class PlayerPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        video::VideoController::setNullOutputs(true);
        clips = &MediaClips::get();
        ASSERT_FALSE(clips->longMp4.isEmpty());
        f.realVideo = true;
        f.ui->clock().setManual(false);
        serveFolder(server, clips->folder, "/vod/u/p");
        g_messages.clear();
        previous = qInstallMessageHandler(keepMessage);
    }
    void TearDown() override { qInstallMessageHandler(previous); }

    bool waitFor(const std::function<bool()>& condition, int limitMs = 30000)
    {
        return f.ui->waitFor(condition, std::chrono::milliseconds(limitMs));
    }

    // A live channel plays, its server goes away in the middle of the stream and comes
    // back; `hls` serves it as a sliding playlist handed over as the preview does,
    // otherwise as an endless MPEG-TS the page opens itself.
    void watchThroughAnOutage(bool hls);

    PlayerFixture f;
    LoopbackHttpServer server;
    const MediaClips* clips = nullptr;
    QtMessageHandler previous = nullptr;
};

} // namespace

TEST_F(PlayerPlaybackTest, AMovieResumesWhereItStoppedPlaysToItsEndAndForgetsThePoint)
{
    ChannelItem item = playerItem(ContentKind::movies, "longa", server.urlText("/vod/u/p/long.mp4"));
    runTask(f.controller->recordPlaybackProgress(item, 20s, 16s));
    f.open(item);
    ASSERT_TRUE(waitFor([&] { return f.page() && f.page()->playing(); }));
    // The seek was made before play: the first position past 1 s is the resume point
    // (playing from the start would pass 1 s first).
    ASSERT_TRUE(waitFor([&] { return f.page()->positionMs() > 1000; }));
    EXPECT_GE(f.page()->positionMs(), 15000);
    ASSERT_TRUE(waitFor([&] { return f.page()->video() && f.page()->video()->value().completed; }));
    EXPECT_TRUE(waitFor([&] { return !f.controller->playbackProgressFor(item); }));
    EXPECT_EQ(f.page()->recoveryAttempts(), 0);
}

TEST_F(PlayerPlaybackTest, AHostThatDoesNotResolveFallsBackAndNothingLogsTheAddress)
{
    const QString secretPath = QStringLiteral("/vod/u/p/clip.mp4?token=segredo");
    f.candidates = QStringList{QStringLiteral("http://usuario:senha@media.invalid:%1%2").arg(server.port()).arg(secretPath)};
    f.dnsAnswers.insert("media.invalid", "127.0.0.1");
    f.open(playerItem(ContentKind::live, "canal", f.candidates->first()));
    ASSERT_TRUE(waitFor([&] { return f.page() && f.page()->playing(); }));
    EXPECT_EQ(f.page()->lastUri()->host(), QStringLiteral("127.0.0.1"));

    ASSERT_FALSE(server.requests().isEmpty());
    const LoopbackRequest& request = server.requests().first();
    EXPECT_EQ(request.header("user-agent"), "Orvik Player/1.0 (Windows)");
    EXPECT_EQ(request.header("accept"), "*/*");
    EXPECT_EQ(request.header("host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8());

    const QString port = QString::number(server.port());
    EXPECT_EQ(f.console, (QStringList{
                             "[OrvikPlayer] Inicializando http://media.invalid:" + port + "/*.mp4",
                             "[OrvikPlayer] Falha em http://media.invalid:" + port + "/*.mp4: VideoError",
                             "[OrvikPlayer] Tentando DNS alternativo para media.invalid",
                             "[OrvikPlayer] Inicializando http://127.0.0.1:" + port + "/*.mp4",
                         }));
    for (const QString& line : f.console + g_messages) {
        for (const char* secret : {"segredo", "senha", "usuario", "/vod/", "token"})
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
    }
}

// A stream whose certificate no trusted root signed is never played: the page shows
// the sentence of any failed open, the server never sees the request (which would
// carry a panel's account in its path), and https gets no DNS fallback, whose IPv4
// address could not match the certificate anyway.
TEST_F(PlayerPlaybackTest, AnHttpsStreamWithAnUntrustedCertificateIsRefused)
{
    LoopbackHttpServer secure(LoopbackHttpServer::Transport::tls);
    serveFolder(secure, clips->folder, "/live/u/p");
    const QString address = QStringLiteral("https://localhost:%1/live/u/p/clip.mp4").arg(secure.port());
    f.candidates = QStringList{address};
    f.dnsAnswers.insert("localhost", "127.0.0.1");
    f.open(playerItem(ContentKind::live, "canal", address));
    ASSERT_TRUE(waitFor([&] { return f.page() && f.page()->error() == "Não foi possível iniciar esta transmissão."; },
                        90000));
    EXPECT_FALSE(f.page()->playing());
    EXPECT_TRUE(secure.requests().isEmpty());
    ASSERT_FALSE(f.resolvers.isEmpty());
    EXPECT_TRUE(f.resolvers.first()->asked.isEmpty());
}

TEST_F(PlayerPlaybackTest, AStalledLiveStreamIsReopenedOnceTheServerAnswersAgain)
{
    LiveHlsChannel live(server, "/live", clips->hlsFolder);
    PlayerTimings quick;
    quick.watchdogMs = 500;
    quick.liveStallMs = 3000;
    // A reopen on a busy machine can take many seconds; only the stall is made quick.
    quick.openLimitMs = 25000;
    f.timings = quick;
    f.open(playerItem(ContentKind::live, "canal", server.urlText("/live/canal.m3u8")));
    ASSERT_TRUE(waitFor([&] { return f.page() && f.page()->playing() && f.page()->positionMs() > 1000; }));
    const auto first = f.page()->video();

    live.stalled = true;
    ASSERT_TRUE(waitFor([&] { return f.page()->recoveryAttempts() > 0; }));
    live.stalled = false;
    ASSERT_TRUE(waitFor(
        [&] {
            return f.page()->video() && f.page()->video() != first && f.page()->playing() && f.page()->positionMs() > 500;
        },
        90000));
    EXPECT_TRUE(first->isDisposed());
    EXPECT_EQ(f.page()->error(), QString());
}

TEST_F(PlayerPlaybackTest, AMovieFromTheLibraryPlaysByKeysAloneAndBackReturnsToTheGrid)
{
    LibraryFixture library;
    shell::setDestinations(&library.ui->engine(), std::make_shared<AppShellDestinations>());
    const QByteArray playlist = "#EXTM3U\n#EXTINF:-1 group-title=\"Filmes\",Filme de Teste\n" +
                                server.urlText("/vod/u/p/clip.mp4").toUtf8() + "\n";
    runTask(library.controller->importBytes(playlist, QStringLiteral("Principal")));
    ASSERT_TRUE(library.openSection(QStringLiteral("movies")));
    ASSERT_TRUE(library.shows(library.cardName(0)));
    library.ui->tap(Qt::Key_Right);
    ASSERT_EQ(library.ui->focusedName(), library.cardName(0));
    library.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(library.waitFor([&] {
        QQuickItem* top = library.navigator()->topItem();
        auto* page = top ? top->findChild<PlayerPageState*>() : nullptr;
        return page && page->playing();
    }));
    EXPECT_EQ(library.navigator()->topItem()->objectName(), QStringLiteral("playerRoute"));

    library.ui->tap(Qt::Key_Escape);
    library.ui->clock().advance(220);
    library.settle();
    ASSERT_TRUE(library.waitFor([&] { return library.navigator()->depth() == 1; }));
    EXPECT_EQ(library.ui->focusedName(), library.cardName(0));
}


void PlayerPlaybackTest::watchThroughAnOutage(bool hls)
{
    LiveTsChannel ts(server, "/live/canal.ts", clips->liveTs);
    LiveHlsChannel playlist(server, "/live", clips->hlsFolder);
    ts.dropAfterMs = 3000;
    PlayerTimings quick;
    quick.watchdogMs = 500;
    quick.liveStallMs = 4000;
    // A reopen on a busy machine can take many seconds; only the stall is made quick.
    quick.openLimitMs = 25000;
    f.timings = quick;
    const QString address = server.urlText(hls ? "/live/canal.m3u8" : "/live/canal.ts");
    std::shared_ptr<video::VideoController> handed;
    if (hls) {
        handed = video::VideoController::forNetwork(address, QStringLiteral("hls"), playerHttpHeaders(),
                                                    playerVideoOptions());
        runTask(handed->initialize(25000ms));
        runTask(handed->play());
    }
    f.open(playerItem(ContentKind::live, "canal", address), {}, handed);
    // A new controller plays and its picture moves on (live HLS restarts its clock at
    // each loop of the clip, so only movement counts, not a position).
    const auto movingOn = [&](const std::shared_ptr<video::VideoController>& other) {
        const bool playing = waitFor(
            [&] {
                return f.page() && f.page()->video() && f.page()->video() != other && f.page()->playing()
                    && f.page()->positionMs() > 0;
            },
            90000);
        const double at = playing ? f.page()->positionMs() : 0;
        return playing && waitFor([&] { return f.page()->playing() && f.page()->positionMs() != at; });
    };
    ASSERT_TRUE(movingOn(nullptr));
    const auto first = f.page()->video();
    ts.down = true;
    playlist.dropped = true;
    const int requests = server.requests().size();
    ASSERT_TRUE(waitFor([&] { return f.page()->recoveryAttempts() >= 2; }, 90000)) << "recovery was scheduled";
    EXPECT_GT(server.requests().size(), requests) << "the reopening reached the server";
    EXPECT_TRUE(std::any_of(g_messages.begin(), g_messages.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("Recuperação automática 1 agendada: "));
    })) << g_messages.join(u'\n').toStdString();
    EXPECT_TRUE(first->isDisposed());

    ts.down = false;
    ts.dropAfterMs = 0;
    playlist.dropped = false;
    ASSERT_TRUE(movingOn(first)) << f.page()->error().toStdString();
    EXPECT_EQ(f.page()->error(), QString());
    EXPECT_TRUE(waitFor([&] { return halfClosedConnectionsTo(server.port()) == 0; }))
        << "no connection is left half closed";
}

TEST_F(PlayerPlaybackTest, AnEndlessLiveStreamThatTheServerDropsIsReopenedWhenItIsBack)
{
    watchThroughAnOutage(false);
}

TEST_F(PlayerPlaybackTest, AHandedOverLiveHlsChannelWhosePlaylistStopsIsReopenedWhenItIsBack)
{
    watchThroughAnOutage(true);
}

// A movie that cannot be read: its index is at the end of the file and the server
// ignores ranges, so the player says it is ready and then stands at 00:00 (with a
// length: stuck; without one: at an "end" where it began). Whatever each reopening
// reports, the page shows the loading sign while it stands there, and the
// recoveries end in the failure sentence with "Tentar novamente". (A poll may fall
// between a reopening's "ready" and the player's report that it waits, so what is
// checked is that the sign came, not that no poll ever missed it.)
TEST_F(PlayerPlaybackTest, AMovieThatCannotBeReadEndsInTheFailureSentence)
{
    const QByteArray bytes = clipBytes(clips->tailIndexMp4);
    ASSERT_FALSE(bytes.isEmpty());
    for (const auto framing : {LoopbackReply::Framing::untilClose, LoopbackReply::Framing::contentLength}) {
        SCOPED_TRACE(int(framing));
        PlayerFixture page;
        PlayerTimings quick;
        quick.watchdogMs = 500;
        quick.vodStallMs = 4000;
        playForReal(page, quick);
        server.route("/vod/sem-intervalo.mp4", [bytes, framing](const LoopbackRequest&) {
            LoopbackReply whole = LoopbackReply::text(200, bytes, "video/mp4");
            whole.framing = framing;
            return whole;
        });
        page.open(playerItem(ContentKind::movies, "sem-intervalo", server.urlText("/vod/sem-intervalo.mp4")));
        bool signSeen = false;
        const bool failed = QTest::qWaitFor(
            [&] {
                page.ui->settle();
                PlayerPageState* shown = page.page();
                if (!shown)
                    return false;
                QQuickItem* sign = UiHarness::findItem(page.navigator()->topItem(), "playerWaiting");
                const bool signShown = sign && sign->isVisible();
                signSeen = signSeen || signShown;
                return shown->error() == QStringLiteral("A transmissão foi interrompida. Selecione Tentar novamente.");
            },
            120000);
        ASSERT_TRUE(failed) << g_messages.join(u'\n').toStdString();
        EXPECT_TRUE(signSeen) << "the loading sign never showed while the movie stood at 00:00";
        QQuickItem* retry = UiHarness::findItem(page.navigator()->topItem(), "playerRetryButton");
        ASSERT_TRUE(retry);
        EXPECT_TRUE(retry->isVisible());
        EXPECT_FALSE(page.controller->playbackProgressFor(page.page()->item()));
    }
}

// A server that stops sending in the middle of a movie: the moment the player waits
// for data, the loading sign shows over the frozen picture.
TEST_F(PlayerPlaybackTest, AStalledServerShowsTheLoadingSignAtOnce)
{
    const QByteArray bytes = clipBytes(clips->longMp4);
    ASSERT_FALSE(bytes.isEmpty());
    server.route("/vod/parado.mp4", [bytes](const LoopbackRequest&) {
        LoopbackReply partial = LoopbackReply::text(200, bytes, "video/mp4");
        for (int piece = 1; piece < 20; ++piece)
            partial.splits.append(bytes.size() * piece / 20);
        partial.pieceDelay = 100ms;
        partial.stallAfterPieces = 8;
        return partial;
    });
    f.open(playerItem(ContentKind::movies, "parado", server.urlText("/vod/parado.mp4")));
    ASSERT_TRUE(waitFor([&] { return f.page() && f.page()->playing() && f.page()->positionMs() > 1000; }));
    ASSERT_TRUE(waitFor([&] { return f.page()->video()->value().buffering; }));
    f.settle();
    QQuickItem* sign = UiHarness::findItem(f.navigator()->topItem(), "playerWaiting");
    ASSERT_TRUE(sign);
    EXPECT_TRUE(sign->isVisible());
    EXPECT_FALSE(f.page()->loading()) << "the transport stays";
}

// "Áudio e legendas" open while an episode ends: the next episode's page comes in on
// top, with the dialog closed, and every key works on it, whether the countdown ran
// out under the dialog or the user closed the dialog and chose "Assistir agora".
TEST_F(PlayerPlaybackTest, KeysWorkOnTheNextEpisodeOpenedWhileTheTrackDialogWasOpen)
{
    for (const bool countdownRunsOut : {true, false}) {
        SCOPED_TRACE(countdownRunsOut ? "the countdown runs out" : "Back, then OK on \"Assistir agora\"");
        PlayerFixture page;
        PlayerTimings quick;
        // Under the dialog the countdown runs out soon; before "Assistir agora" it is
        // slow enough that the test's keys come first.
        quick.countdownTickMs = countdownRunsOut ? 300 : 3000;
        playForReal(page, quick);
        const int baseDepth = page.navigator()->depth();
        ChannelItem e1 = playerItem(ContentKind::series, "e1", server.urlText("/vod/u/p/long.mp4"));
        ChannelItem e2 = playerItem(ContentKind::series, "e2", server.urlText("/vod/u/p/clip.mp4"));
        page.open(e1, {e1, e2});
        ASSERT_TRUE(QTest::qWaitFor([&] { return page.page() && page.page()->playing(); }, 60000));
        const auto first = page.page()->video();

        ASSERT_TRUE(page.openTracksByKeys());
        // Near its end, so the test need not watch the whole episode.
        runTask(first->seekTo(17s));
        if (countdownRunsOut) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    page.settle();
                    return page.page() && page.page()->item().stableKey == QStringLiteral("e2");
                },
                60000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return first->value().completed; }, 60000));
            page.settle();
            page.ui->tap(Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    page.settle();
                    return page.ui->focusedName() == QStringLiteral("nextEpisodePlayNow");
                },
                30000));
            page.ui->tap(Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    page.settle();
                    return page.page() && page.page()->item().stableKey == QStringLiteral("e2");
                },
                30000));
        }
        EXPECT_FALSE(page.ui->find(QStringLiteral("trackSelectorDialog")));
        // OK pauses, OK plays, Back leaves the player.
        ASSERT_NO_FATAL_FAILURE(expectPlayingThenOkPauses(page));
        page.ui->tap(Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                page.settle();
                return page.navigator()->depth() == baseDepth;
            },
            10000))
            << "Back did nothing";
    }
}

// A server that announces a movie's whole length and closes its connection part-way:
// the page goes up its recovery ladder from where the picture got to, keeps the
// resume point and starts no next episode. A server that answers again is played on
// from there; one that cuts every time ends in the failure sentence with the retry
// focused, and OK on it plays on once the server is whole again.
TEST_F(PlayerPlaybackTest, AMovieWhoseConnectionIsCutPartWayIsRecoveredFromWhereItGotTo)
{
    const QByteArray bytes = clipBytes(clips->minuteMp4);
    ASSERT_FALSE(bytes.isEmpty());
    const qint64 cut = bytes.size() * 6 / 10;
    const QString interrupted = QStringLiteral("A transmissão foi interrompida. Selecione Tentar novamente.");
    for (const bool cutsAgain : {false, true}) {
        SCOPED_TRACE(cutsAgain ? "an episode whose server cuts every time" : "a movie whose server answers again");
        PlayerFixture page;
        PlayerTimings quick;
        quick.watchdogMs = 500;
        quick.saveIntervalMs = 1000;
        playForReal(page, quick);
        auto cutting = std::make_shared<bool>(true);
        const QString path = cutsAgain ? QStringLiteral("/vod/corte-ep.mp4") : QStringLiteral("/vod/corte.mp4");
        server.route(path, [bytes, cut, cutting](const LoopbackRequest& request) {
            LoopbackReply reply = LoopbackReply::ranged(request, bytes, "video/mp4");
            if (*cutting) {
                const qint64 from = bytes.size() - reply.body.size();
                reply.announcedLength = reply.body.size();
                reply.body.truncate(std::max<qint64>(0, cut - from));
                reply.closeAfterBody = true;
            }
            return reply;
        });
        const ContentKind kind = cutsAgain ? ContentKind::series : ContentKind::movies;
        const ChannelItem item = playerItem(kind, "corte", server.urlText(path));
        const ChannelItem next = playerItem(kind, "seguinte", server.urlText("/vod/u/p/clip.mp4"));
        runTask(page.controller->recordPlaybackProgress(item, 60s, 30s));
        page.open(item, cutsAgain ? QList<ChannelItem>{item, next} : QList<ChannelItem>{});
        ASSERT_TRUE(page.waitFor([&] { return page.page() && page.page()->playing() && page.page()->positionMs() > 31000; }));
        const auto first = page.page()->video();

        ASSERT_TRUE(QTest::qWaitFor([&] { return page.page()->recoveryAttempts() > 0; }, 90000))
            << g_messages.join(u'\n').toStdString();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                page.settle();
                QQuickItem* sign = page.find(QStringLiteral("playerWaiting"));
                return sign && sign->isVisible();
            },
            10000))
            << "no loading sign over the frozen picture";
        const std::chrono::milliseconds reached = page.page()->session()->lastPosition();
        EXPECT_GT(reached, 31s);
        EXPECT_LT(reached, 50s) << "the position reached is not the end the player reports";
        const auto kept = page.controller->playbackProgressFor(item);
        ASSERT_TRUE(kept) << "the resume point was erased";
        EXPECT_GE(kept->position, 30s);
        EXPECT_TRUE(std::any_of(g_messages.begin(), g_messages.end(), [](const QString& line) {
            return line == QStringLiteral("Recuperação automática 1 agendada: fluxo encerrado antes do fim");
        })) << g_messages.join(u'\n').toStdString();

        if (cutsAgain) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    page.settle();
                    return page.page()->error() == interrupted;
                },
                150000))
                << g_messages.join(u'\n').toStdString();
            EXPECT_EQ(page.page()->item().stableKey, QStringLiteral("corte")) << "the next episode replaced this one";
            EXPECT_EQ(page.page()->nextEpisodeCountdown(), -1);
            EXPECT_TRUE(page.controller->playbackProgressFor(item)) << "the resume point was erased";
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    page.settle();
                    return page.ui->focusedName() == QStringLiteral("playerRetryButton");
                },
                10000))
                << "focused: " << page.ui->focusedName().toStdString();
            *cutting = false;
            page.ui->tap(Qt::Key_Return);
        } else {
            *cutting = false;
        }

        // Reopened where the picture got to, and playing on past it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                page.settle();
                PlayerPageState* shown = page.page();
                return shown->video() && shown->video() != first && shown->playing() && shown->positionMs() > 1000;
            },
            90000))
            << page.page()->error().toStdString();
        EXPECT_GE(page.page()->positionMs(), double(reached.count() - 2000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                page.settle();
                return page.page()->positionMs() > double(reached.count() + 3000);
            },
            60000));
        EXPECT_EQ(page.page()->error(), QString());
        EXPECT_EQ(page.page()->item().stableKey, QStringLiteral("corte"));
        EXPECT_TRUE(page.controller->playbackProgressFor(item));
    }
}

// A slow server (15 kB/s) that stops in the middle of a movie, by going away or by
// going silent: the frozen picture shows the loading sign, never the end, and the
// page goes up its recovery ladder with the resume point kept.
TEST_F(PlayerPlaybackTest, ASlowServerThatStopsHalfWayShowsTheLoadingSignAndIsRecovered)
{
    const QByteArray bytes = clipBytes(clips->minuteMp4);
    ASSERT_FALSE(bytes.isEmpty());
    const qint64 slowFrom = bytes.size() * 55 / 100;
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "the server goes silent" : "the server goes away");
        PlayerFixture page;
        PlayerTimings quick;
        quick.watchdogMs = 500;
        quick.saveIntervalMs = 1000;
        playForReal(page, quick);
        const QString path = silent ? QStringLiteral("/vod/lento-mudo.mp4") : QStringLiteral("/vod/lento.mp4");
        server.route(path, [bytes, slowFrom, silent](const LoopbackRequest& request) {
            LoopbackReply reply = LoopbackReply::ranged(request, bytes, "video/mp4");
            const qint64 from = bytes.size() - reply.body.size();
            if (from >= slowFrom) {
                // Stopped: asked again, it never answers.
                reply.stallBeforeHead = silent;
                reply.dropBeforeHead = !silent;
                return reply;
            }
            reply.splits.append(slowFrom - from);
            for (int piece = 1; piece <= 40; ++piece)
                reply.splits.append(slowFrom - from + piece * 1500);
            reply.pieceDelay = 100ms;
            if (silent)
                reply.stallAfterPieces = 41;
            else
                reply.dropAfterPieces = 41;
            return reply;
        });
        const ChannelItem item = playerItem(ContentKind::movies, "lento", server.urlText(path));
        runTask(page.controller->recordPlaybackProgress(item, 60s, 30s));
        page.open(item);
        ASSERT_TRUE(page.waitFor([&] { return page.page() && page.page()->playing() && page.page()->positionMs() > 31000; }));
        bool signSeen = false;
        bool endShown = false;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                page.settle();
                PlayerPageState* shown = page.page();
                QQuickItem* sign = page.find(QStringLiteral("playerWaiting"));
                signSeen = signSeen || (sign && sign->isVisible());
                endShown = endShown || (shown->video() && shown->session()->finished(shown->video()->value()));
                return shown->recoveryAttempts() > 0;
            },
            90000))
            << g_messages.join(u'\n').toStdString();
        EXPECT_TRUE(signSeen) << "no loading sign over the frozen picture";
        EXPECT_FALSE(endShown) << "the stop was taken for the movie's end";
        const auto kept = page.controller->playbackProgressFor(item);
        ASSERT_TRUE(kept) << "the resume point was erased";
        EXPECT_GE(kept->position, 30s);
        EXPECT_GT(page.page()->session()->lastPosition(), 31s);
    }
}

// The subtitle file picker left open until an episode ends: the next episode's page
// comes in without it, and every key works there at once.
TEST_F(PlayerPlaybackTest, KeysWorkOnTheNextEpisodeOpenedUnderTheSubtitlePicker)
{
    QTemporaryDir files;
    HomeFolder homeFolder(files.path());
    PlayerFixture page;
    PlayerTimings quick;
    quick.countdownTickMs = 300;
    playForReal(page, quick);
    const int baseDepth = page.navigator()->depth();
    ChannelItem e1 = playerItem(ContentKind::series, "e1", server.urlText("/vod/u/p/long.mp4"));
    ChannelItem e2 = playerItem(ContentKind::series, "e2", server.urlText("/vod/u/p/clip.mp4"));
    page.open(e1, {e1, e2});
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.page() && page.page()->playing(); }, 60000));
    const auto first = page.page()->video();
    ASSERT_TRUE(page.openTracksByKeys());
    page.ui->tap(Qt::Key_Down);
    page.settle();
    ASSERT_EQ(page.ui->focusedName(), QStringLiteral("trackImport"));
    page.ui->tap(Qt::Key_Return);
    QQuickWindow& window = page.ui->window();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page.settle();
            DrawnFileDialog drawn = DrawnFileDialog::in(window);
            return drawn.list && drawn.holdsFocus(window);
        },
        30000));
    runTask(first->seekTo(17s));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page.settle();
            return page.page() && page.page()->item().stableKey == QStringLiteral("e2");
        },
        60000));
    EXPECT_FALSE(DrawnFileDialog::in(window).list) << "the picker stayed over the next episode";
    EXPECT_FALSE(page.ui->find(QStringLiteral("trackSelectorDialog")));
    // OK pauses, Up reaches "Áudio e legendas", Back leaves the player.
    ASSERT_NO_FATAL_FAILURE(expectPlayingThenOkPauses(page));
    page.ui->tap(Qt::Key_Up);
    page.settle();
    EXPECT_EQ(page.ui->focusedName(), QStringLiteral("playerTracksButton"));
    page.ui->tap(Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page.settle();
            return page.navigator()->depth() == baseDepth;
        },
        10000))
        << "Back did nothing";
}

// A movie's real end is its end, whatever length its file states: served whole, an
// episode that states 0, 5 or 20 % more than it holds is reopened at most twice where
// it stopped, then ends there, its resume point cleared and the next episode opened.
// One cut at 60 % on the way is recovered from where it got to, its place kept, and
// the episode then plays to its end as well (one reopen for the cut, one for the end).
TEST_F(PlayerPlaybackTest, AMovieEndsAtItsLastFrameWhateverLengthItStates)
{
    const QByteArray content = clipBytes(ninetySecondMp4());
    ASSERT_FALSE(content.isEmpty());
    struct Case {
        const char* name;
        int statedOverPercent;
        bool cutAt60;
        std::chrono::milliseconds resume;
    };
    const Case cases[] = {
        {"stating its own length", 0, false, 80s},
        {"stating 5 % more", 5, false, 80s},
        {"stating 20 % more", 20, false, 80s},
        {"cut once at 60 %", 0, true, 46s},
        {"stating 20 % more, cut once at 60 %", 20, true, 46s},
    };
    const QString interrupted = QStringLiteral("A transmissão foi interrompida. Selecione Tentar novamente.");
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        g_messages.clear();
        PlayerFixture page;
        PlayerTimings quick;
        quick.watchdogMs = 500;
        quick.saveIntervalMs = 1000;
        quick.countdownTickMs = 100;
        playForReal(page, quick);
        const QByteArray bytes = withStatedLength(content, 90000ms * (100 + row.statedOverPercent) / 100);
        ASSERT_FALSE(bytes.isEmpty());
        const qint64 cutAt = bytes.size() * 6 / 10;
        auto cutting = std::make_shared<bool>(row.cutAt60);
        const QString path = QStringLiteral("/vod/fim-%1.mp4").arg(row.statedOverPercent + (row.cutAt60 ? 100 : 0));
        server.route(path, [bytes, cutAt, cutting](const LoopbackRequest& request) {
            LoopbackReply reply = LoopbackReply::ranged(request, bytes, "video/mp4");
            if (*cutting) {
                const qint64 from = bytes.size() - reply.body.size();
                reply.announcedLength = reply.body.size();
                reply.body.truncate(std::max<qint64>(0, cutAt - from));
                reply.closeAfterBody = true;
            }
            return reply;
        });
        const ChannelItem item = playerItem(ContentKind::series, "fim", server.urlText(path));
        const ChannelItem next = playerItem(ContentKind::series, "seguinte", server.urlText("/vod/u/p/clip.mp4"));
        runTask(page.controller->recordPlaybackProgress(item, 90s, row.resume));
        page.open(item, {item, next});

        // Until the next episode comes (or the failure sentence does), noting what the
        // first recovery left; the server is whole again once it is scheduled.
        std::optional<std::chrono::milliseconds> reachedAtCut;
        std::optional<std::chrono::milliseconds> keptAtCut;
        const bool ended = QTest::qWaitFor(
            [&] {
                page.settle();
                PlayerPageState* shown = page.page();
                if (!shown)
                    return false;
                if (shown->item().stableKey == QStringLiteral("seguinte"))
                    return true;
                if (!reachedAtCut && shown->recoveryAttempts() > 0) {
                    *cutting = false;
                    reachedAtCut = shown->session()->placeReached();
                    const auto kept = page.controller->playbackProgressFor(item);
                    keptAtCut = kept ? std::chrono::duration_cast<std::chrono::milliseconds>(kept->position) : 0ms;
                }
                return shown->error() == interrupted;
            },
            120000);
        ASSERT_TRUE(ended) << g_messages.join(u'\n').toStdString();
        ASSERT_EQ(page.page()->item().stableKey, QStringLiteral("seguinte"))
            << page.page()->error().toStdString() << "\n"
            << g_messages.join(u'\n').toStdString();
        EXPECT_FALSE(page.controller->playbackProgressFor(item)) << "the finished episode kept its resume point";
        const auto reopens = std::count_if(g_messages.begin(), g_messages.end(), [](const QString& line) {
            return line.startsWith(QStringLiteral("Recuperação automática"));
        });
        EXPECT_LE(reopens, 2) << g_messages.join(u'\n').toStdString();
        if (row.cutAt60) {
            ASSERT_TRUE(reachedAtCut) << "the cut was taken for the end";
            EXPECT_GT(*reachedAtCut, 50s);
            EXPECT_LT(*reachedAtCut, 60s);
            EXPECT_GE(*keptAtCut, row.resume) << "the cut gave the resume point back";
        }
    }
}

// The place reached is never given back. A server that cuts every answer at 60 %
// and answers each request from its first byte: the movie, resumed at 20 s, plays
// from the start, and after the cut plays from the start again; its resume point
// never moves back while it does, nor when the page closes. The same server
// honouring Range: the movie is reopened where it got to and plays on; the viewer's
// own seek back then moves the resume point back with it.
TEST_F(PlayerPlaybackTest, TheResumePointNeverMovesBackUnlessTheViewerSeeksBack)
{
    const QByteArray bytes = clipBytes(clips->minuteMp4);
    ASSERT_FALSE(bytes.isEmpty());
    const qint64 cutAt = bytes.size() * 6 / 10;
    for (const bool honoursRange : {false, true}) {
        SCOPED_TRACE(honoursRange ? "a server honouring Range, then whole" : "a server ignoring Range");
        PlayerFixture page;
        PlayerTimings quick;
        quick.watchdogMs = 500;
        quick.saveIntervalMs = 1000;
        playForReal(page, quick);
        auto cutting = std::make_shared<bool>(true);
        const QString path = honoursRange ? QStringLiteral("/vod/lugar-intervalo.mp4") : QStringLiteral("/vod/lugar.mp4");
        server.route(path, [bytes, cutAt, cutting, honoursRange](const LoopbackRequest& request) {
            LoopbackReply reply = honoursRange ? LoopbackReply::ranged(request, bytes, "video/mp4")
                                               : LoopbackReply::text(200, bytes, "video/mp4");
            if (*cutting) {
                const qint64 from = bytes.size() - reply.body.size();
                reply.announcedLength = reply.body.size();
                reply.body.truncate(std::max<qint64>(0, cutAt - from));
                reply.closeAfterBody = true;
            }
            if (!honoursRange) {
                // About twice as fast as it plays: a seek finds only the first seconds
                // read, as with any movie larger than the player's cache.
                for (qsizetype at = 48 * 1024; at < reply.body.size(); at += 48 * 1024)
                    reply.splits.append(at);
                reply.pieceDelay = 250ms;
            }
            return reply;
        });
        const ChannelItem item = playerItem(ContentKind::movies, "lugar", server.urlText(path));
        runTask(page.controller->recordPlaybackProgress(item, 60s, 20s));
        page.open(item);

        // Every stored resume point, in order, while the movie plays, is cut and plays
        // again past the point where the page saved the start as the place.
        std::chrono::milliseconds highest = 20s;
        QStringList backwards;
        std::shared_ptr<video::VideoController> first;
        std::chrono::milliseconds reached{0};
        const auto watch = [&](const std::function<bool(PlayerPageState&)>& done) {
            return QTest::qWaitFor(
                [&] {
                    page.settle();
                    PlayerPageState* shown = page.page();
                    if (!shown)
                        return false;
                    const auto kept = page.controller->playbackProgressFor(item);
                    const auto at = kept ? std::chrono::duration_cast<std::chrono::milliseconds>(kept->position) : 0ms;
                    const QString step = QStringLiteral("%1 ms after %2 ms").arg(at.count()).arg(highest.count());
                    if (at < highest && (backwards.isEmpty() || backwards.last() != step))
                        backwards.append(step);
                    highest = std::max(highest, at);
                    if (!first && shown->video() && shown->playing())
                        first = shown->video();
                    return done(*shown);
                },
                120000);
        };
        ASSERT_TRUE(watch([&](PlayerPageState& shown) { return shown.recoveryAttempts() > 0; }))
            << g_messages.join(u'\n').toStdString();
        reached = page.page()->session()->placeReached();
        EXPECT_GT(reached, 30s);
        if (honoursRange)
            *cutting = false;
        // The reopened movie plays 18 s (from the start, without Range): past the
        // resume point's first seconds, where a save of the start would come.
        ASSERT_TRUE(watch([&](PlayerPageState& shown) {
            return shown.video() && shown.video() != first && shown.playing()
                && shown.positionMs() > (honoursRange ? double(reached.count() + 4000) : 18000.0);
        })) << page.page()->error().toStdString();
        EXPECT_TRUE(backwards.isEmpty()) << "the resume point moved back: " << backwards.join(u", ").toStdString();
        const auto kept = page.controller->playbackProgressFor(item);
        ASSERT_TRUE(kept);
        EXPECT_GE(kept->position, reached - 1s);

        if (!honoursRange) {
            page.navigator()->close();
            ASSERT_TRUE(page.waitFor([&] { return !page.page(); }));
            const auto closed = page.controller->playbackProgressFor(item);
            ASSERT_TRUE(closed) << "closing erased the resume point";
            EXPECT_GE(closed->position, reached - 1s) << "closing gave the place back";
            continue;
        }
        // "−10 s" by the viewer: the resume point follows it back.
        const double before = page.page()->positionMs();
        page.page()->seekBy(-10000);
        EXPECT_TRUE(page.waitFor([&] {
            const auto saved = page.controller->playbackProgressFor(item);
            return saved && saved->position < std::chrono::milliseconds(qint64(before)) - 5s;
        })) << "the viewer's seek back was not saved";
    }
}
