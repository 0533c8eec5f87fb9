#include "support/qt_printers.h"
#include "player_fixture.h"

#include "features/player/episode_queue.h"
#include "features/player/player_rules.h"
#include "support/qt_printers.h"

#include "core/ui/focus_navigator.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orvik;
using namespace orvik::testing;
using namespace orvik::player;
using namespace std::chrono_literals;
using Outcome = FakeVideoController::Outcome;

namespace {

const QString kMovieUrl = QStringLiteral("http://cdn.example/vod/filme.mp4");
const QString kLiveUrl = QStringLiteral("http://cdn.example/live/canal.m3u8");

ChannelItem movie(const QString& key = QStringLiteral("filme"))
{
    return playerItem(ContentKind::movies, key, QStringLiteral("http://cdn.example/vod/") + key + ".mp4");
}

ChannelItem liveChannel()
{
    return playerItem(ContentKind::live, QStringLiteral("canal"), kLiveUrl);
}

} // namespace

TEST(PlayerRules, SeekTargetsTimeTextsDescriptionsAndTheNextEpisode)
{
    const std::tuple<int, int, int, int> seeks[] = {
        {60000, -10000, 4000, 0}, {60000, 10000, 55000, 60000}, {60000, 10000, 20500, 30500}, {-5, 10000, 300, 0},
    };
    for (const auto& [duration, delta, position, target] : seeks)
        EXPECT_EQ(vodSeekTarget(std::chrono::milliseconds(duration), std::chrono::milliseconds(delta),
                                std::chrono::milliseconds(position)),
                  std::chrono::milliseconds(target));

    const std::pair<qint64, const char*> times[] = {
        {0, "00:00"}, {307999, "05:07"}, {3599000, "59:59"}, {3907000, "1:05:07"}, {7200000, "2:00:00"},
    };
    for (const auto& [ms, text] : times)
        EXPECT_EQ(playbackTimeText(std::chrono::milliseconds(ms)), QString::fromUtf8(text));

    const std::pair<const char*, const char*> descriptions[] = {
        {"http://user:pass@cdn.example:8080/live/user/pass/1234.TS?token=s", "http://cdn.example:8080/*.ts"},
        {"https://cdn.example/movie/u/p/88.mkv", "https://cdn.example/*.mkv"},
        {"http://cdn.example:8080", "http://cdn.example:8080/*"},
        {"http://cdn.example/live/stream", "http://cdn.example/*"},
        {"http://cdn.example:80/a.m3u8", "http://cdn.example/*.m3u8"},
    };
    for (const auto& [address, description] : descriptions)
        EXPECT_EQ(safeStreamDescription(*Url::parse(QString::fromUtf8(address))), QString::fromUtf8(description));

    ChannelItem first = movie("e1"), second = movie("e2"), third = movie("e3");
    second.id = 7;
    ChannelItem sameId = movie("outra");
    sameId.id = 7;
    const QList<ChannelItem> queue{first, second, third};
    EXPECT_EQ(nextEpisodeInQueue(first, queue)->stableKey, QStringLiteral("e2"));
    EXPECT_EQ(nextEpisodeInQueue(sameId, queue)->stableKey, QStringLiteral("e3"));
    EXPECT_FALSE(nextEpisodeInQueue(third, queue));
    EXPECT_FALSE(nextEpisodeInQueue(movie("fora"), queue));
    EXPECT_FALSE(nextEpisodeInQueue(first, {}));
}

TEST(PlayerPage, OpensEachDistinctCandidateOnceWithTheRetryAddressFirst)
{
    PlayerFixture f;
    f.candidates = QStringList{"http://a.example/1.ts", "http://a.example:80/1.ts", "ftp://a.example/1.ts",
                               "http://b.example/2.m3u8", "http://a.example/1.ts"};
    f.outcomes.insert("http://a.example/1.ts", Outcome::fail);
    f.outcomes.insert("http://b.example/2.m3u8", Outcome::fail);
    f.outcomes.insert("ftp://a.example/1.ts", Outcome::fail);
    f.open(movie());
    EXPECT_EQ(f.opened, (QStringList{"http://a.example/1.ts", "ftp://a.example/1.ts", "http://b.example/2.m3u8"}));
    EXPECT_EQ(f.hints, (QStringList{"", "", "hls"}));
    EXPECT_EQ(f.page()->error(), QStringLiteral("Não foi possível iniciar esta transmissão."));
    EXPECT_FALSE(f.page()->loading());
    EXPECT_EQ(f.page()->videoObject(), nullptr);
    for (const auto& video : f.videos)
        EXPECT_TRUE(video->isDisposed());
    EXPECT_EQ(f.lastHeaders, (video::VideoHttpHeaders{{"User-Agent", "Orvik Player/1.0 (Windows)"}, {"Accept", "*/*"}}));

    f.opened.clear();
    f.outcomes.remove("http://b.example/2.m3u8");
    runTask(f.page()->initialize(0ms, Url::parse(u"http://b.example/2.m3u8")));
    EXPECT_EQ(f.opened, QStringList{"http://b.example/2.m3u8"});
    EXPECT_EQ(f.page()->error(), QString());
}

TEST(PlayerPage, FailuresShowTheirSentenceAndChangeNothingStored)
{
    const std::pair<std::optional<QStringList>, const char*> cases[] = {
        {QStringList{}, "Não foi possível localizar o servidor da transmissão."},
        {QStringList{"::not an address", "   "}, "Não foi possível localizar o servidor da transmissão."},
    };
    for (const auto& [candidates, sentence] : cases) {
        PlayerFixture f;
        f.candidates = candidates;
        f.open(movie());
        EXPECT_EQ(f.page()->error(), QString::fromUtf8(sentence));
        EXPECT_TRUE(f.opened.isEmpty());
        EXPECT_FALSE(f.controller->playbackProgressFor(movie()));
    }
    PlayerFixture f;
    ChannelItem broken = movie();
    broken.streamUrl = QStringLiteral("http://[::1");
    f.open(broken);
    EXPECT_EQ(f.page()->error(), QStringLiteral("Não foi possível autorizar esta transmissão."));
}

TEST(PlayerPage, APlainHttpHostThatFailsFallsBackToTheResolvedAddressOnce)
{
    PlayerFixture f;
    f.candidates = QStringList{"http://media.invalid:8080/live/u/p/5.ts?token=segredo", "https://tls.invalid/a.ts",
                               "http://second.invalid/b.ts"};
    f.dnsAnswers.insert("media.invalid", "203.0.113.9");
    f.dnsAnswers.insert("second.invalid", "203.0.113.10");
    f.outcomes.insert("http://media.invalid:8080/live/u/p/5.ts?token=segredo", Outcome::fail);
    f.outcomes.insert("http://203.0.113.9:8080/live/u/p/5.ts?token=segredo", Outcome::fail);
    f.outcomes.insert("https://tls.invalid/a.ts", Outcome::fail);
    f.outcomes.insert("http://second.invalid/b.ts", Outcome::fail);
    f.outcomes.insert("http://203.0.113.10/b.ts", Outcome::fail);
    f.open(movie());
    EXPECT_EQ(f.opened, (QStringList{"http://media.invalid:8080/live/u/p/5.ts?token=segredo",
                                     "http://203.0.113.9:8080/live/u/p/5.ts?token=segredo", "https://tls.invalid/a.ts",
                                     "http://second.invalid/b.ts", "http://203.0.113.10/b.ts"}));
    EXPECT_EQ(f.console, (QStringList{
                             "[OrvikPlayer] Inicializando http://media.invalid:8080/*.ts",
                             "[OrvikPlayer] Falha em http://media.invalid:8080/*.ts: VideoError",
                             "[OrvikPlayer] Tentando DNS alternativo para media.invalid",
                             "[OrvikPlayer] Inicializando http://203.0.113.9:8080/*.ts",
                             "[OrvikPlayer] Falha em http://203.0.113.9:8080/*.ts: VideoError",
                             "[OrvikPlayer] Inicializando https://tls.invalid/*.ts",
                             "[OrvikPlayer] Falha em https://tls.invalid/*.ts: VideoError",
                             "[OrvikPlayer] Inicializando http://second.invalid/*.ts",
                             "[OrvikPlayer] Falha em http://second.invalid/*.ts: VideoError",
                             "[OrvikPlayer] Tentando DNS alternativo para second.invalid",
                             "[OrvikPlayer] Inicializando http://203.0.113.10/*.ts",
                             "[OrvikPlayer] Falha em http://203.0.113.10/*.ts: VideoError",
                         }));
    EXPECT_TRUE(f.page()->hasError());
    EXPECT_EQ(f.page()->lastUri(), std::nullopt);
    EXPECT_EQ(f.resolvers.first()->asked.size(), 2); // the https candidate is never looked up

    // Once the fallback works, retries start with the address that worked.
    f.outcomes.remove("http://203.0.113.10/b.ts");
    f.opened.clear();
    f.page()->retryManually();
    f.settle();
    EXPECT_EQ(f.page()->lastUri()->toString(), QStringLiteral("http://203.0.113.10/b.ts"));
    f.opened.clear();
    f.page()->retryManually();
    f.settle();
    EXPECT_EQ(f.opened.first(), QStringLiteral("http://203.0.113.10/b.ts"));
}

TEST(PlayerPage, AnOpenThatHangsIsAbandonedAfterTwentyFiveSeconds)
{
    PlayerFixture f;
    f.candidates = QStringList{"http://slow.example/a.ts", "http://fast.example/b.ts"};
    f.outcomes.insert("http://slow.example/a.ts", Outcome::hang);
    f.open(movie());
    EXPECT_TRUE(f.page()->loading());
    f.advance(24999);
    EXPECT_EQ(f.opened.size(), 1);
    f.advance(1);
    EXPECT_TRUE(f.videos.first()->isDisposed());
    EXPECT_EQ(f.opened.size(), 2);
    EXPECT_FALSE(f.page()->loading());
    EXPECT_TRUE(f.page()->playing());
    EXPECT_TRUE(f.console.contains("[OrvikPlayer] Falha em http://slow.example/*.ts: TimeoutError"));
}

TEST(PlayerPage, ResumesMoviesButNeverLiveChannels)
{
    struct Case {
        ContentKind kind;
        std::chrono::milliseconds resume;
        std::optional<std::chrono::milliseconds> sought;
    };
    const Case cases[] = {
        {ContentKind::movies, 40min, 40min},
        {ContentKind::movies, 60min, std::nullopt}, // at the reported end
        {ContentKind::movies, 70min, std::nullopt},
        {ContentKind::series, 1s, std::nullopt},
        {ContentKind::live, 40min, std::nullopt},
    };
    for (const Case& c : cases) {
        PlayerFixture f;
        ChannelItem item = playerItem(c.kind, "item", kMovieUrl);
        item.kind = ContentKind::movies;
        runTask(f.controller->recordPlaybackProgress(item, 60min, c.resume));
        item.kind = c.kind;
        f.open(item);
        ASSERT_TRUE(f.video());
        EXPECT_EQ(f.video()->seeks.isEmpty() ? std::nullopt : std::optional(f.video()->seeks.first()), c.sought);
        EXPECT_TRUE(f.page()->playing());
    }
}

TEST(PlayerPage, StallsReopenWithGrowingDelaysUntilTheInterruptedText)
{
    PlayerFixture f;
    f.open(movie());
    FakeVideoController* first = f.video();
    first->moveTo(10min);
    // Every reopening fails from here on.
    f.outcomes.insert(kMovieUrl, Outcome::fail);
    f.advanceInSteps(20000, 4000);
    EXPECT_EQ(f.page()->recoveryAttempts(), 0);
    first->update([](video::VideoValue& v) { v.buffering = true; });
    f.advance(4000); // the first tick 24 s after the last movement
    EXPECT_EQ(f.page()->recoveryAttempts(), 1);
    EXPECT_TRUE(f.page()->recoveryPending());

    const int delays[] = {1000, 2000, 4000, 8000};
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int before = f.opened.size();
        f.advance(delays[attempt] - 1);
        EXPECT_EQ(f.opened.size(), before) << attempt;
        f.advance(1);
        EXPECT_EQ(f.opened.size(), before + 1) << attempt;
        if (attempt < 3) {
            EXPECT_EQ(f.page()->error(), QStringLiteral("Não foi possível iniciar esta transmissão."));
        }
    }
    EXPECT_EQ(f.page()->error(), QStringLiteral("A transmissão foi interrompida. Selecione Tentar novamente."));
    const int total = f.opened.size();
    f.advanceInSteps(60000, 4000);
    EXPECT_EQ(f.opened.size(), total);
    EXPECT_TRUE(first->isDisposed());

    f.outcomes.remove(kMovieUrl);
    f.page()->retryManually();
    f.settle();
    EXPECT_EQ(f.page()->error(), QString());
    EXPECT_EQ(f.page()->recoveryAttempts(), 0);
    EXPECT_EQ(f.video()->seeks, QList<std::chrono::milliseconds>{10min});
}

TEST(PlayerPage, TwelveSecondsOfProgressForgiveEarlierRecoveries)
{
    for (const bool playsLongEnough : {true, false}) {
        PlayerFixture f;
        f.open(liveChannel());
        f.advanceInSteps(16000, 4000); // live: reopened after 14 s without progress
        EXPECT_EQ(f.page()->recoveryAttempts(), 1);
        f.advance(1000);
        ASSERT_EQ(f.videos.size(), 2);
        EXPECT_TRUE(f.videos.first()->isDisposed());
        EXPECT_TRUE(f.video()->seeks.isEmpty()); // back to the live edge
        // Moves every 500 ms from the reopening on, for 12.5 s or for 5 s.
        const int playMs = playsLongEnough ? 12500 : 5000;
        for (int at = 500; at <= playMs; at += 500) {
            f.video()->moveTo(std::chrono::milliseconds(at));
            f.advance(500);
        }
        f.advanceInSteps(20000, 4000);
        EXPECT_EQ(f.page()->recoveryAttempts(), playsLongEnough ? 1 : 2) << playsLongEnough;
    }
}

TEST(PlayerPage, APausedStreamNeverRecoversAndResumingRestartsTheStallClock)
{
    PlayerFixture f;
    f.open(movie());
    f.video()->moveTo(5min);
    f.settle();
    f.page()->togglePlay();
    f.settle();
    EXPECT_TRUE(f.page()->pausedByUser());
    f.advanceInSteps(10 * 60 * 1000, 4000);
    EXPECT_EQ(f.page()->recoveryAttempts(), 0);
    f.page()->togglePlay();
    f.settle();
    f.advanceInSteps(20000, 4000);
    EXPECT_EQ(f.page()->recoveryAttempts(), 0);
    f.advanceInSteps(8000, 4000);
    EXPECT_EQ(f.page()->recoveryAttempts(), 1);
}

// A movie that never showed a frame (it waits from its start) and is paused by an
// impatient OK: the pause silences nothing, and the recoveries still end in the
// interrupted sentence with its retry.
TEST(PlayerPage, APauseBeforeTheFirstFrameStillEndsInTheSentence)
{
    PlayerFixture f;
    f.open(movie());
    f.video()->update([](video::VideoValue& v) { v.waiting = true; });
    f.settle();
    ASSERT_EQ(f.ui->focusedName(), QStringLiteral("player"));
    f.ui->tap(Qt::Key_Return);
    f.settle();
    ASSERT_TRUE(f.page()->pausedByUser());
    f.advanceInSteps(30000);
    EXPECT_GE(f.page()->recoveryAttempts(), 1) << "the pause silenced the watchdog";
    f.advanceInSteps(160000);
    EXPECT_EQ(f.page()->error(), QStringLiteral("A transmissão foi interrompida. Selecione Tentar novamente."));
}

TEST(PlayerPage, ResumePointsArePacedForcedOnPauseAndClearedAtTheEnd)
{
    PlayerFixture f;
    const ChannelItem item = movie();
    f.open(item);
    FakeVideoController* video = f.video();
    const auto saved = [&]() -> std::optional<qint64> {
        const auto progress = f.controller->playbackProgressFor(item);
        if (!progress)
            return std::nullopt;
        return std::chrono::duration_cast<std::chrono::milliseconds>(progress->position).count();
    };
    video->moveTo(14s);
    EXPECT_EQ(saved(), std::nullopt);
    video->moveTo(16s);
    EXPECT_EQ(saved(), 16000);
    f.advance(7000);
    video->moveTo(30s);
    EXPECT_EQ(saved(), 16000); // under 8 s since the last save
    f.advance(1000);
    video->moveTo(31s);
    EXPECT_EQ(saved(), 31000);
    f.advance(9000);
    video->moveTo(33s);
    EXPECT_EQ(saved(), 31000); // within 3 s of the last save
    f.page()->togglePlay();
    f.settle();
    EXPECT_EQ(saved(), 33000); // pausing saves at once

    video->update([](video::VideoValue& v) {
        v.position = v.duration;
        v.completed = true;
        v.playing = false;
    });
    f.settle();
    EXPECT_EQ(saved(), std::nullopt);
    EXPECT_FALSE(f.page()->showNextEpisodePrompt()); // no queue
    f.advanceInSteps(40000, 4000);
    EXPECT_EQ(f.page()->recoveryAttempts(), 0); // a finished stream is not stalled
}

TEST(PlayerPage, LiveChannelsNeverSaveAResumePoint)
{
    PlayerFixture f;
    const ChannelItem channel = liveChannel();
    f.open(channel);
    f.video()->update([](video::VideoValue& v) {
        v.position = 20min;
        v.duration = 30min; // live HLS reports a window as its duration
    });
    f.page()->togglePlay();
    f.settle();
    f.navigator()->close();
    f.settle();
    ChannelItem asMovie = channel;
    asMovie.kind = ContentKind::movies;
    EXPECT_FALSE(f.controller->playbackProgressFor(asMovie));
}

TEST(PlayerPage, ClosingSavesThePositionReadBeforeThePlayerGoes)
{
    PlayerFixture f;
    const ChannelItem item = movie();
    f.open(item);
    FakeVideoController* video = f.video();
    std::shared_ptr<FakeVideoController> kept = f.videos.last();
    video->moveTo(20min);
    f.settle();
    ASSERT_EQ(f.controller->playbackProgressFor(item)->position, 20min);
    video->moveTo(21min + 500ms); // within 8 s of the last save: not saved yet
    f.navigator()->close();
    f.settle();
    EXPECT_TRUE(kept->isDisposed());
    ASSERT_TRUE(f.controller->playbackProgressFor(item));
    EXPECT_EQ(f.controller->playbackProgressFor(item)->position, 21min + 500ms);
    EXPECT_TRUE(f.closed);
}

TEST(PlayerPage, AHandedOverSessionOutlivesThePageEvenWhenThePageReopensIt)
{
    for (const bool reopen : {false, true}) {
        PlayerFixture f;
        auto preview = std::make_shared<FakeVideoController>(kLiveUrl, Outcome::open, 0ms);
        runTask(preview->initialize(0ms));
        runTask(preview->play());
        f.open(liveChannel(), {}, preview);
        EXPECT_EQ(f.page()->videoObject(), preview.get());
        EXPECT_FALSE(f.page()->ownsSession());
        EXPECT_FALSE(f.page()->loading());
        EXPECT_TRUE(f.opened.isEmpty());
        if (reopen) {
            f.page()->retryManually();
            f.settle();
            EXPECT_TRUE(preview->isDisposed()) << "one connection: the old stream closed first";
            EXPECT_EQ(f.opened, QStringList{kLiveUrl});
            EXPECT_EQ(f.sessions.first()->video(), f.videos.last()) << "the reopened stream is the session's";
        }
        const auto playing = f.sessions.first()->video();
        ASSERT_TRUE(playing);
        f.navigator()->close();
        f.settle();
        EXPECT_FALSE(playing->isDisposed()) << "the giver's session plays on";
        EXPECT_EQ(f.sessions.first()->video(), playing);
        EXPECT_TRUE(f.closed);
    }
}

TEST(PlayerPage, AnOpenRunningAtCloseLeavesNothingPlaying)
{
    PlayerFixture f;
    f.candidates = QStringList{"http://slow.example/a.ts", "http://other.example/b.ts"};
    f.outcomes.insert("http://slow.example/a.ts", Outcome::hang);
    f.open(movie());
    f.navigator()->close();
    f.settle();
    EXPECT_EQ(f.opened, QStringList{"http://slow.example/a.ts"});
    EXPECT_TRUE(f.videos.first()->isDisposed());
    EXPECT_TRUE(f.closed);
}

TEST(PlayerPage, AMissingOfflineCopyTriesNoNetworkAddress)
{
    PlayerFixture f;
    QTemporaryDir dir;
    f.open(movie(), {}, nullptr, dir.filePath("gone.mp4"));
    EXPECT_EQ(f.page()->error(), QStringLiteral("Não foi possível abrir o arquivo baixado."));
    EXPECT_TRUE(f.opened.isEmpty());
    EXPECT_TRUE(f.page()->hasTrackChoices());

    QFile copy(dir.filePath("copy.mp4"));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write("x");
    copy.close();
    f.navigator()->close();
    f.settle();
    f.open(movie(), {}, nullptr, copy.fileName());
    EXPECT_EQ(f.opened, QStringList{copy.fileName()});
    EXPECT_TRUE(f.page()->playing());
}

TEST(PlayerPage, TheEndCountsDownToTheNextEpisodeWhichReplacesThePage)
{
    PlayerFixture f;
    const QList<ChannelItem> queue{movie("e1"), movie("e2"), movie("e3")};
    runTask(f.controller->recordPlaybackProgress(queue[1], 60min, 12min));
    f.open(queue[0], queue);
    const int depth = f.navigator()->depth();
    ASSERT_TRUE(f.ui->window().windowStates() & Qt::WindowFullScreen);
    // The window stays full screen while the next page replaces this one.
    QList<Qt::WindowState> states;
    QObject watching;
    QObject::connect(&f.ui->window(), &QWindow::windowStateChanged, &watching,
                     [&states](Qt::WindowState state) { states.append(state); });
    auto finish = [&] {
        f.video()->update([](video::VideoValue& v) {
            v.position = v.duration;
            v.completed = true;
            v.playing = false;
        });
        f.settle();
    };
    finish();
    QStringList shown;
    for (int tick = 0; tick < 5; ++tick) {
        shown.append(QString::number(f.page()->nextEpisodeCountdown()));
        EXPECT_TRUE(f.page()->showNextEpisodePrompt());
        EXPECT_EQ(f.page()->nextEpisodeTitle(), QStringLiteral("Item e2"));
        f.advance(1000);
    }
    EXPECT_EQ(shown, (QStringList{"5", "4", "3", "2", "1"}));
    EXPECT_EQ(f.page()->item().stableKey, QStringLiteral("e2"));
    EXPECT_TRUE(states.isEmpty()) << "the window left full screen in between";
    EXPECT_TRUE(f.ui->window().windowStates() & Qt::WindowFullScreen);
    EXPECT_EQ(f.navigator()->depth(), depth);
    EXPECT_EQ(f.video()->seeks, QList<std::chrono::milliseconds>{12min});
    EXPECT_TRUE(f.videos.first()->isDisposed());
    EXPECT_FALSE(f.closed);

    // "Cancelar" keeps the page at the end, with no new countdown.
    finish();
    EXPECT_TRUE(f.page()->showNextEpisodePrompt());
    QQuickItem* cancel = UiHarness::findItem(f.navigator()->topItem(), "nextEpisodeCancel");
    ASSERT_TRUE(cancel);
    QMetaObject::invokeMethod(cancel, "activate");
    f.advance(10000);
    EXPECT_FALSE(f.page()->showNextEpisodePrompt());
    EXPECT_EQ(f.page()->item().stableKey, QStringLiteral("e2"));
    f.video()->update([](video::VideoValue& v) { v.position = v.duration - 1ms; });
    f.settle();
    EXPECT_FALSE(f.page()->showNextEpisodePrompt());

    // The last episode ends without a prompt; the chain ends with its last page.
    f.page()->playNextEpisodeNow();
    f.settle();
    EXPECT_EQ(f.page()->item().stableKey, QStringLiteral("e3"));
    finish();
    EXPECT_FALSE(f.page()->showNextEpisodePrompt());
    f.navigator()->close();
    f.settle();
    EXPECT_TRUE(f.closed);
}

TEST(PlayerPage, KeysShowTheControlsMoveTheSelectionAndDriveTheTransport)
{
    PlayerFixture f;
    runTask(f.controller->setControlsTimeout(4));
    f.open(movie());
    PlayerPageState* page = f.page();
    f.video()->moveTo(4s);
    EXPECT_TRUE(page->controlsVisible());
    f.advance(4000);
    EXPECT_FALSE(page->controlsVisible());
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("player"));

    // The first arrow only shows the controls and selects play/pause.
    f.ui->tap(Qt::Key_Left);
    f.settle();
    EXPECT_TRUE(page->controlsVisible());
    EXPECT_EQ(page->transportIndex(), 1);
    EXPECT_EQ(f.video()->seeks.size(), 0);
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("player-play-pause-button"));

    f.ui->tap(Qt::Key_Left);
    f.ui->tap(Qt::Key_Left);
    f.settle();
    EXPECT_EQ(page->transportIndex(), 0);
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("vod-seek-backward-button"));
    f.ui->tap(Qt::Key_Return);
    f.settle();
    EXPECT_EQ(f.video()->seeks, QList<std::chrono::milliseconds>{0ms}); // 4 s back lands on 0
    for (int i = 0; i < 3; ++i)
        f.ui->tap(Qt::Key_Right);
    f.settle();
    EXPECT_EQ(page->transportIndex(), 2);
    f.ui->tap(Qt::Key_Return);
    f.settle();
    EXPECT_EQ(f.video()->seeks.last(), 10s);

    const std::pair<int, bool> mediaKeys[] = {
        {Qt::Key_MediaPlay, false}, {Qt::Key_MediaPause, true}, {Qt::Key_MediaTogglePlayPause, false},
    };
    for (const auto& [key, playingAfter] : mediaKeys) {
        f.ui->tap(key);
        f.settle();
        EXPECT_EQ(page->playing(), playingAfter) << key;
    }
    f.advance(10000);
    EXPECT_TRUE(page->controlsVisible()); // never hidden while paused
    f.ui->tap(Qt::Key_AudioForward);
    f.settle();
    EXPECT_EQ(f.video()->seeks.last(), 20s);
    EXPECT_FALSE(page->playing()); // a seek while paused stays paused
}

TEST(PlayerPage, LiveKeysHaveNoTransportAndTheGuideStripFollowsTheGuide)
{
    PlayerFixture f;
    f.open(liveChannel());
    PlayerPageState* page = f.page();
    EXPECT_FALSE(page->hasTrackChoices());
    EXPECT_FALSE(UiHarness::findItem(f.navigator()->topItem(), "playerTracksButton")->isVisible());
    EXPECT_TRUE(UiHarness::findItem(f.navigator()->topItem(), "playerLiveBadge")->isVisible());
    EXPECT_FALSE(UiHarness::findItem(f.navigator()->topItem(), "vod-seek-backward-button"));
    f.video()->moveTo(30s);
    f.ui->tap(Qt::Key_AudioRewind);
    f.ui->tap(Qt::Key_AudioForward);
    f.settle();
    EXPECT_TRUE(f.video()->seeks.isEmpty());
    // The channel's guide is read from the database: an empty one once the read ends.
    EXPECT_TRUE(f.waitFor([&] { return !page->guidePending(); }));
    EXPECT_EQ(page->guideNow(), QString());
    EXPECT_FALSE(UiHarness::findItem(f.navigator()->topItem(), "playerGuideBox")->isVisible());

    page->toggleControls();
    f.settle();
    EXPECT_FALSE(page->controlsVisible());
    f.ui->tap(Qt::Key_Down);
    f.settle();
    EXPECT_TRUE(page->controlsVisible());
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("player-play-pause-button"));
}

TEST(PlayerPage, TheVideoIsLaidOutByTheDisplayMode)
{
    struct Case {
        const char* mode;
        QSize reported;
        QSizeF expected;
        qreal scale;
    };
    const Case cases[] = {
        {"fit", QSize(0, 0), QSizeF(1280, 720), 1.0},
        {"fit", QSize(400, 400), QSizeF(720, 720), 1.0},
        {"fill", QSize(0, 0), QSizeF(1280, 720), 1.0},
        {"fill", QSize(400, 400), QSizeF(1280, 1280), 1.0},
        {"zoom", QSize(1920, 800), QSizeF(1728, 720), 1.12},
    };
    for (const Case& c : cases) {
        PlayerFixture f;
        runTask(f.controller->setVideoDisplayMode(videoDisplayModeFromName(QString::fromUtf8(c.mode))));
        f.open(movie());
        f.video()->update([&](video::VideoValue& v) { v.size = c.reported; });
        f.settle();
        QQuickItem* view = UiHarness::findItem(f.navigator()->topItem(), "playerVideo");
        ASSERT_TRUE(view);
        EXPECT_NEAR(view->width(), c.expected.width(), 0.5) << c.mode;
        EXPECT_NEAR(view->height(), c.expected.height(), 0.5) << c.mode;
        EXPECT_NEAR(view->scale(), c.scale, 0.001) << c.mode;
    }
}

TEST(PlayerPage, ALiveEndIsAnInterruptionWhileAMovieEndIsItsEnd)
{
    PlayerFixture f;
    f.open(liveChannel());
    f.outcomes.insert(kLiveUrl, Outcome::fail);
    f.video()->update([](video::VideoValue& v) {
        v.completed = true;
        v.playing = false;
    });
    f.settle();
    EXPECT_EQ(f.page()->recoveryAttempts(), 1);
    for (const int delay : {1000, 2000, 4000, 8000}) {
        const int before = f.opened.size();
        f.advance(delay);
        EXPECT_EQ(f.opened.size(), before + 1) << delay;
    }
    EXPECT_EQ(f.page()->error(), QStringLiteral("A transmissão foi interrompida. Selecione Tentar novamente."));
    EXPECT_TRUE(f.videos.first()->isDisposed()) << "the broken stream's connection is closed";

    // The movie's own end stays its end: no reopening, and the controls stay shown.
    PlayerFixture m;
    runTask(m.controller->setControlsTimeout(4));
    m.open(movie());
    m.video()->update([](video::VideoValue& v) {
        v.position = v.duration;
        v.completed = true;
        v.playing = false;
    });
    m.advanceInSteps(40000, 4000);
    EXPECT_EQ(m.page()->recoveryAttempts(), 0);
    EXPECT_EQ(m.opened.size(), 1);
    EXPECT_TRUE(m.page()->controlsVisible());
}

TEST(PlayerPage, OkOnTheRetryButtonRetriesAndOnceBackOkPausesAgain)
{
    PlayerFixture f;
    f.open(movie());
    f.video()->moveTo(2min);
    f.settle();
    // A ±10 s selection, then the stream breaks and its reopening fails.
    f.ui->tap(Qt::Key_Right);
    f.settle();
    ASSERT_TRUE(f.page()->transportSelected());
    f.outcomes.insert(kMovieUrl, Outcome::fail);
    f.video()->update([](video::VideoValue& v) { v.errorDescription = QStringLiteral("loading failed"); });
    f.advance(1000);
    ASSERT_EQ(f.page()->error(), QStringLiteral("Não foi possível iniciar esta transmissão."));
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("playerRetryButton"));

    f.outcomes.remove(kMovieUrl);
    const int opened = f.opened.size();
    f.ui->tap(Qt::Key_Return);
    f.settle();
    EXPECT_EQ(f.opened.size(), opened + 1) << "the focused button answered OK";
    EXPECT_EQ(f.page()->error(), QString());
    ASSERT_TRUE(f.page()->playing());
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("player"));
    EXPECT_TRUE(f.video()->seeks == QList<std::chrono::milliseconds>{2min}) << "only the resume seek";

    f.ui->tap(Qt::Key_Return);
    f.settle();
    EXPECT_FALSE(f.page()->playing());
    EXPECT_EQ(f.opened.size(), opened + 1);
}

TEST(PlayerPage, TheNextEpisodePromptTakesTheArrowsAndStandsClearOfTheBottomBar)
{
    PlayerFixture f;
    const QList<ChannelItem> queue{movie("e1"), movie("e2")};
    f.open(queue[0], queue);
    f.video()->update([](video::VideoValue& v) {
        v.position = v.duration;
        v.completed = true;
        v.playing = false;
    });
    f.settle();
    ASSERT_TRUE(f.page()->showNextEpisodePrompt());
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("nextEpisodePlayNow"));
    const std::pair<int, const char*> moves[] = {
        {Qt::Key_Right, "nextEpisodeCancel"}, {Qt::Key_Left, "nextEpisodePlayNow"},
        {Qt::Key_Down, "nextEpisodeCancel"}, {Qt::Key_Up, "nextEpisodePlayNow"}, {Qt::Key_Right, "nextEpisodeCancel"},
    };
    for (const auto& [key, focused] : moves) {
        f.ui->tap(key);
        f.settle();
        EXPECT_EQ(f.ui->focusedName(), QString::fromUtf8(focused)) << key;
    }

    QQuickItem* top = f.navigator()->topItem();
    const QRectF prompt = ui::FocusNavigator::sceneRect(UiHarness::findItem(top, "nextEpisodePrompt"));
    for (const char* name : {"playerTotal", "playerOnlineBadge"})
        EXPECT_FALSE(prompt.intersects(ui::FocusNavigator::sceneRect(UiHarness::findItem(top, name)))) << name;

    f.ui->tap(Qt::Key_Return);
    f.advance(10000);
    EXPECT_FALSE(f.page()->showNextEpisodePrompt());
    EXPECT_EQ(f.page()->item().stableKey, QStringLiteral("e1"));
    EXPECT_TRUE(f.video()->seeks.isEmpty());
    EXPECT_TRUE(f.page()->controlsVisible());
}

TEST(PlayerPage, ThePointerShowsTheControlsHidesWithThemAndTheBarSeeksWhereItIsPressed)
{
    PlayerFixture f;
    runTask(f.controller->setControlsTimeout(4));
    f.open(movie());
    f.video()->moveTo(15min);
    f.advance(4000);
    ASSERT_FALSE(f.page()->controlsVisible());
    QQuickItem* top = f.navigator()->topItem();
    QQuickItem* pointer = UiHarness::findItem(top, "playerPointerArea");
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->cursor().shape(), Qt::BlankCursor);

    QTest::mouseMove(&f.ui->window(), QPoint(300, 200));
    f.settle();
    QTest::mouseMove(&f.ui->window(), QPoint(320, 210));
    f.settle();
    EXPECT_TRUE(f.page()->controlsVisible());
    EXPECT_EQ(pointer->cursor().shape(), Qt::ArrowCursor);

    // A quarter of the bar is the bright elapsed part; a press at three quarters seeks
    // there.
    QQuickItem* bar = UiHarness::findItem(top, "playerProgress");
    QQuickItem* fill = UiHarness::findItem(bar, "progressFill");
    QQuickItem* track = UiHarness::findItem(bar, "progressTrack");
    ASSERT_TRUE(bar && fill && track);
    EXPECT_NEAR(fill->width(), track->width() / 4, 1.0);
    const QPointF at = bar->mapToScene(QPointF(bar->width() * 0.75, bar->height() / 2));
    QTest::mouseClick(&f.ui->window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
    f.settle();
    ASSERT_FALSE(f.video()->seeks.isEmpty());
    EXPECT_NEAR(double(f.video()->seeks.last().count()), 45.0 * 60000, 60000);
}

// Under the open dialog the player goes on: the controls' timer, the next episode's
// prompt and a failure's retry never take the focus from it. Its keys still work, and
// back closes it onto what the page now shows.
TEST(PlayerPage, TheTrackDialogKeepsItsKeysWhateverHappensUnderIt)
{
    struct Case {
        const char* what;
        std::function<void(PlayerFixture&)> happen;
        const char* focusedAfter;
    };
    const Case cases[] = {
        {"the controls hide after a recovery",
         [](PlayerFixture& f) {
             f.videos.last()->update([](video::VideoValue& v) { v.errorDescription = QStringLiteral("loading failed"); });
             f.advance(1000); // reopened
             f.advance(4000); // the controls' timer
         },
         "player"},
        {"the episode ends",
         [](PlayerFixture& f) {
             f.videos.last()->update([](video::VideoValue& v) {
                 v.position = v.duration;
                 v.completed = true;
                 v.playing = false;
             });
             f.settle();
         },
         "nextEpisodePlayNow"},
        {"the stream breaks for good",
         [](PlayerFixture& f) {
             f.outcomes.insert(f.opened.first(), Outcome::fail);
             f.videos.last()->update([](video::VideoValue& v) { v.errorDescription = QStringLiteral("loading failed"); });
             f.advance(1000);
         },
         "playerRetryButton"},
    };
    // While the dialog is on top the navigator's top item is not the page: the fakes
    // are reached through the fixture's list, the newest last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerFixture f;
        runTask(f.controller->setControlsTimeout(4));
        const QList<ChannelItem> queue{movie("e1"), movie("e2")};
        f.open(queue[0], queue);
        f.video()->moveTo(2min);
        f.settle();
        ASSERT_TRUE(f.openTracksByKeys());
        c.happen(f);
        EXPECT_EQ(f.ui->focusedName(), QStringLiteral("trackOptionDisabled"));
        f.ui->tap(Qt::Key_Down);
        f.settle();
        EXPECT_EQ(f.ui->focusedName(), QStringLiteral("trackImport"));
        f.ui->tap(Qt::Key_Escape);
        waitUntil([&] {
            f.settle();
            return !f.ui->find(QStringLiteral("trackSelectorDialog")) && f.ui->focusedName() == c.focusedAfter;
        });
        EXPECT_FALSE(f.ui->find(QStringLiteral("trackSelectorDialog")));
        EXPECT_EQ(f.ui->focusedName(), QString::fromUtf8(c.focusedAfter));
    }
}

// "Tentar novamente" while the stream opens slowly: a second, impatient OK does
// nothing harmful (it neither leaves the player nor opens "Áudio e legendas"), and
// once the stream plays OK belongs to the player again.
TEST(PlayerPage, ASecondOkWhileTheRetryOpensDoesNothingHarmful)
{
    for (const ChannelItem& item : {movie(), liveChannel()}) {
        SCOPED_TRACE(item.streamUrl.toStdString());
        PlayerFixture f;
        f.candidates = QStringList{item.streamUrl, QStringLiteral("http://reserva.example/b.ts")};
        f.open(item);
        const int depth = f.navigator()->depth();
        f.outcomes.insert(item.streamUrl, Outcome::fail);
        f.outcomes.insert(QStringLiteral("http://reserva.example/b.ts"), Outcome::fail);
        f.video()->update([](video::VideoValue& v) { v.errorDescription = QStringLiteral("loading failed"); });
        f.advanceInSteps(16000);
        ASSERT_EQ(f.page()->error(), QStringLiteral("A transmissão foi interrompida. Selecione Tentar novamente."));
        ASSERT_EQ(f.ui->focusedName(), QStringLiteral("playerRetryButton"));

        // The first address hangs until the open limit; the second one then plays.
        f.outcomes.insert(item.streamUrl, Outcome::hang);
        f.outcomes.remove(QStringLiteral("http://reserva.example/b.ts"));
        f.ui->tap(Qt::Key_Return);
        f.settle();
        ASSERT_TRUE(f.page()->loading());
        f.ui->tap(Qt::Key_Return);
        f.settle();
        ASSERT_EQ(f.navigator()->depth(), depth) << "still on the player, no dialog";
        EXPECT_EQ(f.ui->focusedName(), QStringLiteral("player"));

        f.advance(25000);
        ASSERT_TRUE(f.page()->playing());
        EXPECT_EQ(f.ui->focusedName(), QStringLiteral("player"));
        f.ui->tap(Qt::Key_Return);
        f.settle();
        EXPECT_FALSE(f.page()->playing()) << "OK pauses";
    }
}

// One Up from the transport reaches "Áudio e legendas", whose button carries the
// application's subtitles icon.
TEST(PlayerPage, OneUpFromTheTransportReachesTheTrackButton)
{
    PlayerFixture f;
    runTask(f.controller->setControlsTimeout(4));
    f.open(movie());
    f.video()->moveTo(4s);
    f.settle();
    ASSERT_TRUE(f.page()->controlsVisible());
    ASSERT_EQ(f.ui->focusedName(), QStringLiteral("player"));
    f.ui->tap(Qt::Key_Up);
    f.settle();
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("playerTracksButton"));

    f.advance(4000);
    ASSERT_FALSE(f.page()->controlsVisible());
    f.ui->tap(Qt::Key_Left); // shows the controls, play/pause selected
    f.ui->tap(Qt::Key_Up);
    f.settle();
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("playerTracksButton"));
    QQuickItem* tracks = f.ui->find(QStringLiteral("playerTracksButton"));
    EXPECT_EQ(tracks->property("iconName").toString(), QStringLiteral("subtitles"));
}
