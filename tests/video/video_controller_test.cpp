/*
 * Drives VideoController on real libmpv against a loopback HTTP server and checks the state,
 * errors and requests that result. The fixture serves the generated clips, hands out controllers
 * and disposes them after each test, while openError turns a failed opening into its message.
 * Controllers report progress through the event loop, so tests start an action with runTask and
 * then poll value() with waitFor. Output mode, trusted roots and the message handler are shared by
 * the whole process, so tests that change the last two put them back at their end.
 */
#include "video/video_controller.h"

#include "core/base/address_redaction.h"
#include "services/network/compatible_http_client_factory.h"
#include "support/file_modes.h"
#include "support/loopback_http_server.h"
#include "support/media_clips.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace orvik;
using namespace orvik::testing;
using namespace orvik::video;
using namespace std::chrono_literals;

namespace {

// Real libmpv without sound or picture.
class VideoControllerTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite creates a controller.
    static void SetUpTestSuite() { VideoController::setNullOutputs(true); }

    void SetUp() override
    {
        clips = &MediaClips::get();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its clip.
        ASSERT_FALSE(clips->mp4.isEmpty());
        serveFolder(server, clips->folder, "/media");
        serveFolder(server, clips->hlsFolder, "/hls");
    }

    // Builds a controller for a path on this test's server and records it in owned, which is how
    // TearDown finds it. Controllers made directly have to be added to owned or disposed by the
    // test.
    std::shared_ptr<VideoController> network(const QString& path, std::optional<QString> hint = std::nullopt,
                                             VideoHttpHeaders headers = {})
    {
        auto controller = VideoController::forNetwork(server.urlText(path), std::move(hint), std::move(headers));
        owned.append(controller);
        return controller;
    }

    // Waits for the state the test expects; the limit only stops a broken test.
    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30000); }

    // Runs the opening to its end and returns the VideoError message, or nullopt on success. Other
    // exception types pass through and fail the test. The default limit of zero does not expire at
    // once, since the tests that open clips normally rely on it.
    std::optional<QString> openError(const std::shared_ptr<VideoController>& controller,
                                     std::chrono::milliseconds limit = 0ms)
    {
        try {
            runTask(controller->initialize(limit));
        } catch (const VideoError& error) {
            return error.message();
        }
        return std::nullopt;
    }

    void TearDown() override
    {
        // Some tests have disposed their controller already, so this relies on dispose() being
        // repeatable. The server is still alive here, as fixture members are destroyed after
        // TearDown.
        for (const auto& controller : owned)
            runTask(controller->dispose());
    }

    const MediaClips* clips = nullptr;
    LoopbackHttpServer server;
    QList<std::shared_ptr<VideoController>> owned;
};

// Everything the process writes to its standard error (file descriptor 2, so the
// C libraries' writes too) goes into a file until `finish`.
class StderrCapture {
public:
    // Keeps a duplicate of the real descriptor 2 in m_saved, then points 2 at the file. Flushing
    // first keeps text buffered before the capture out of the file.
    StderrCapture()
    {
        m_file.setFileName(m_dir.filePath(QStringLiteral("stderr.txt")));
        std::fflush(stderr);
        m_saved = ::dup(2);
        const int fd = ::open(QFile::encodeName(m_file.fileName()).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { finish(); }
    // Restores the real standard error and returns the captured text. The destructor calls it
    // again; by then m_saved is -1, so the descriptor is not restored twice.
    QByteArray finish()
    {
        if (m_saved >= 0) {
            // Flushed while descriptor 2 still points at the file, otherwise buffered text would
            // come out on the real standard error and be missing from the capture.
            std::fflush(stderr);
            ::dup2(m_saved, 2);
            ::close(m_saved);
            m_saved = -1;
        }
        if (!m_file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray text = m_file.readAll();
        m_file.close();
        return text;
    }

private:
    // Declared before m_file, so it is destroyed after it and the folder outlives the file object.
    QTemporaryDir m_dir;
    QFile m_file;
    int m_saved = -1;
};

// The application's log as its redacting handler passes it on.
QMutex g_logMutex;
// Guarded by g_logMutex, because Qt calls the message handler on whichever thread logs.
QStringList g_log;
void keepLogLine(QtMsgType, const QMessageLogContext&, const QString& message)
{
    const QMutexLocker lock(&g_logMutex);
    g_log.append(message);
}

} // namespace

TEST_F(VideoControllerTest, OpensAnMp4PausedWithItsHeadersAndPlaysItToTheEnd)
{
    // The values hold spaces, brackets, a slash and commas. "a, b, c" must arrive as one header
    // value, although mpv's own list options split at commas.
    auto controller = network("/media/clip.mp4", std::nullopt,
                              {{"User-Agent", "Orvik Player/1.0 (Windows)"}, {"Accept", "*/*"},
                               {"X-Token", "a, b, c"}});
    EXPECT_EQ(openError(controller), std::nullopt);
    const VideoValue opened = controller->value();
    EXPECT_TRUE(opened.initialized);
    EXPECT_FALSE(opened.playing);
    // Duration and size may arrive after the opening has finished, so they are awaited rather than
    // read at once.
    ASSERT_TRUE(waitFor([&] { return controller->value().duration > 3s && !controller->value().size.isEmpty(); }));
    EXPECT_LE(controller->value().duration, 5s);
    EXPECT_EQ(controller->value().size, QSize(320, 180));
    EXPECT_NEAR(controller->value().aspectRatio(), 16.0 / 9.0, 0.01);

    ASSERT_FALSE(server.requests().isEmpty());
    const LoopbackRequest& request = server.requests().first();
    EXPECT_EQ(request.header("user-agent"), "Orvik Player/1.0 (Windows)");
    EXPECT_EQ(request.header("accept"), "*/*");
    EXPECT_EQ(request.header("x-token"), "a, b, c");

    runTask(controller->play());
    EXPECT_TRUE(controller->value().playing);
    ASSERT_TRUE(waitFor([&] { return controller->value().completed; }));
    EXPECT_FALSE(controller->value().playing);
    EXPECT_FALSE(controller->value().hasError());
    // The position has to stay near the end on completion, not jump back to zero.
    EXPECT_GE(controller->value().position, 3s);
}

TEST_F(VideoControllerTest, HlsWithItsHintSeeksBeforePlaying)
{
    auto controller = network("/hls/index.m3u8", QStringLiteral("hls"));
    ASSERT_EQ(openError(controller), std::nullopt);
    runTask(controller->seekTo(2500ms));
    // Nothing is playing yet, so the position must be exactly the requested one when the seek task
    // ends.
    EXPECT_EQ(controller->value().position, 2500ms);
    runTask(controller->play());
    // Passing 2600 ms shows that playback went on from the seek target of 2500 ms.
    ASSERT_TRUE(waitFor([&] { return controller->value().position > 2600ms; }));
    EXPECT_GE(controller->value().position, 2s);
}

TEST_F(VideoControllerTest, OnlyHttpAddressesReachThePlayer)
{
    // Covers local files with and without a scheme, FFmpeg's lavfi sources, another streaming
    // protocol, http without a host and plain text. network() would put the server's address in
    // front, so these controllers are made and disposed by hand.
    for (const QString& address :
         {QStringLiteral("file://") + MediaClips::get().mp4, MediaClips::get().mp4, QStringLiteral("lavfi://testsrc"),
          QStringLiteral("rtmp://127.0.0.1/live"), QStringLiteral("av://lavfi:sine"), QStringLiteral("http://"),
          QStringLiteral("not an address")}) {
        auto controller = VideoController::forNetwork(address, std::nullopt, {});
        EXPECT_EQ(openError(controller), QStringLiteral("Endereço de transmissão não suportado.")) << address.toStdString();
        EXPECT_FALSE(controller->value().initialized);
        runTask(controller->dispose());
    }
}

TEST_F(VideoControllerTest, BrokenStreamsFailWithThePlayersShortError)
{
    // Answers with status 200, so the opening has to fail on the content rather than on the HTTP
    // status.
    server.route("/page.html", LoopbackReply::text(200, "<html><body>login</body></html>", "text/html"));
    for (const char* path : {"/missing.mp4", "/page.html", "/media/garbage.mp4"}) {
        auto controller = network(path);
        const auto error = openError(controller);
        ASSERT_TRUE(error) << path;
        // The message must not carry the server's address.
        EXPECT_FALSE(error->contains("127.0.0.1")) << error->toStdString();
        EXPECT_FALSE(controller->value().initialized) << path;
    }
}

TEST_F(VideoControllerTest, ASilentServerEndsByTheLimitOrByDispose)
{
    LoopbackReply silent;
    silent.stallBeforeHead = true;
    server.route("/silent.ts", silent);

    auto limited = network("/silent.ts");
    EXPECT_EQ(openError(limited, 300ms), QStringLiteral("Tempo esgotado ao abrir a transmissão."));

    auto disposed = network("/silent.ts");
    std::optional<QString> error;
    bool finished = false;
    // The lambda captures by reference, so it stays a named local that outlives the coroutine
    // running from it.
    auto opening = [&]() -> QCoro::Task<void> {
        error = openError(disposed);
        finished = true;
        co_return;
    };
    // Queued before the opening starts, so it fires from the event loop while the opening is
    // waiting for the server.
    QTimer::singleShot(0, [&] { (void)disposed->dispose(); });
    runTask(opening());
    EXPECT_TRUE(finished);
    EXPECT_EQ(error, QStringLiteral("O reprodutor foi encerrado."));
    EXPECT_TRUE(disposed->isDisposed());
    runTask(disposed->dispose());
    // Opening after disposal gives the same error instead of starting again.
    EXPECT_EQ(openError(disposed), QStringLiteral("O reprodutor foi encerrado."));
}

TEST_F(VideoControllerTest, OpensLocalFilesOnlyThroughTheFileController)
{
    auto missing = VideoController::forFile(clips->folder + "/gone.mp4");
    EXPECT_EQ(openError(missing), QStringLiteral("Arquivo não encontrado."));
    runTask(missing->dispose());

    auto local = VideoController::forFile(clips->hlsFolder + "/index.m3u8");
    owned.append(local);
    EXPECT_EQ(openError(local), std::nullopt);
    EXPECT_TRUE(local->dataSource().startsWith("file:///"));
    EXPECT_TRUE(local->isFile());
}

TEST_F(VideoControllerTest, CaptionsFollowThePositionAndTheOffset)
{
    auto controller = network("/media/clip.mp4");
    ASSERT_EQ(openError(controller), std::nullopt);
    int captionSignals = 0;
    QObject::connect(controller.get(), &VideoController::captionChanged, [&] { ++captionSignals; });
    // The lookup time is position plus offset. At 1500 ms "um" shows; with +700 it is 2200 ms and
    // "dois"; with -1000 it is 500 ms, before the first cue, so the caption is empty.
    controller->setCaptionTrack(CaptionTrack{{{1000ms, 2000ms, "um"}, {2000ms, 3000ms, "dois"}}});
    runTask(controller->seekTo(1500ms));
    EXPECT_EQ(controller->value().caption, QStringLiteral("um"));
    controller->setCaptionOffset(700ms);
    EXPECT_EQ(controller->value().caption, QStringLiteral("dois"));
    controller->setCaptionOffset(-1000ms);
    EXPECT_EQ(controller->value().caption, QString());
    controller->setCaptionTrack(std::nullopt);
    EXPECT_FALSE(controller->hasCaptionTrack());
    // One signal each for "um", "dois" and the empty text. Removing the track leaves the caption
    // empty, so it adds none.
    EXPECT_EQ(captionSignals, 3);
}

// https streams are verified: a certificate from an authority the player does not
// trust is refused before any request; with the roots file the application writes
// (its factory's roots, here with the test authority among them) the same stream plays.
TEST_F(VideoControllerTest, HttpsStreamsPlayOnlyOverAVerifiedCertificate)
{
    LoopbackHttpServer secure(LoopbackHttpServer::Transport::tls);
    serveFolder(secure, clips->folder, "/media");
    const auto open = [&] {
        auto controller = VideoController::forNetwork(secure.urlText("/media/clip.mp4"), std::nullopt, {});
        owned.append(controller);
        return openError(controller, 60s);
    };

    QTemporaryDir dir;
    const QString plainRoots = dir.filePath("plain.pem");
    // These roots lack the test authority, so the secure server's certificate cannot be verified.
    ASSERT_TRUE(CompatibleHttpClientFactory::load().writeTrustedRoots(plainRoots));
    VideoController::setTrustedRootsFile(plainRoots);
    EXPECT_TRUE(open().has_value());
    EXPECT_TRUE(secure.requests().isEmpty()) << "the stream's address reached an untrusted server";

    const QString roots = dir.filePath("support/trusted-roots.pem");
    // The support folder does not exist yet in the fresh temporary folder, so writing also has to
    // create it.
    ASSERT_TRUE(CompatibleHttpClientFactory::load({LoopbackHttpServer::testAuthority()}).writeTrustedRoots(roots));
    EXPECT_EQ(fileMode(roots), 0600);
    VideoController::setTrustedRootsFile(roots);
    EXPECT_EQ(open(), std::nullopt);
    // The setting is static and would otherwise point later tests at a file that goes with this
    // temporary folder.
    VideoController::setTrustedRootsFile({});
}

// A live preview switch: the next channel's core starts while the last one still
// plays, then the last one ends while the new one goes on fetching segments that
// fail. FFmpeg's lines name each segment's whole address, the account in its path.
TEST_F(VideoControllerTest, NoCoreLetsAStreamAddressReachAnyOutput)
{
    // The order matters: the redacting handler goes on top and passes its lines to the one
    // installed before it, so keepLogLine sees what redaction let through.
    const QtMessageHandler printer = qInstallMessageHandler(keepLogLine);
    installAddressRedactingMessageHandler();
    const QString folder = QStringLiteral("/live/sec/S3cr3t!pw/");
    int reloads = 0;
    // A sliding live playlist: every reload names one new segment, and none exists.
    server.route(folder + QStringLiteral("index.m3u8"), [&reloads](const LoopbackRequest&) {
        // The first reply names bad_0.ts, the next bad_1.ts. Both players share the counter, so
        // either one's reload moves the playlist on.
        const QByteArray sequence = QByteArray::number(reloads++);
        return LoopbackReply::text(200,
                                   "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" + sequence
                                       + "\n#EXTINF:1.0,\nbad_" + sequence + ".ts\n",
                                   "application/vnd.apple.mpegurl");
    });
    // Both players fetch from the same folder, so the User-Agent is what tells their requests
    // apart.
    const auto segmentRequests = [&](const QByteArray& agent) {
        int count = 0;
        for (const LoopbackRequest& request : server.requests())
            count += request.path.contains(QStringLiteral("/bad_")) && request.header("user-agent") == agent;
        return count;
    };
    const auto core = [&](const QString& agent) {
        return network(folder + QStringLiteral("index.m3u8"), QStringLiteral("hls"), {{QStringLiteral("User-Agent"), agent}});
    };

    StderrCapture capture;
    // A marker that proves the capture works; without it an empty file would pass the check for
    // the address.
    std::fprintf(stderr, "captured\n");
    auto last = core(QStringLiteral("last"));
    // A QCoro task starts running when it is called, so the opening proceeds while the test polls.
    // The task is kept to read its error later.
    QCoro::Task<void> lastOpening = last->initialize();
    ASSERT_TRUE(waitFor([&] { return segmentRequests("last") >= 1; }));
    auto next = core(QStringLiteral("next"));
    QCoro::Task<void> nextOpening = next->initialize();
    ASSERT_TRUE(waitFor([&] { return segmentRequests("next") >= 1; }));
    runTask(last->dispose());
    // Counted after the first player is gone, so two more requests show that the second goes on
    // fetching without it.
    const int before = segmentRequests("next");
    ASSERT_TRUE(waitFor([&] { return segmentRequests("next") >= before + 2; }));
    runTask(next->dispose());
    // No segment ever loads, so both openings are still pending when dispose() ends them with a
    // VideoError.
    EXPECT_TRUE(taskError<VideoError>(std::move(lastOpening)));
    EXPECT_TRUE(taskError<VideoError>(std::move(nextOpening)));
    const QByteArray printed = capture.finish();

    EXPECT_TRUE(printed.startsWith("captured\n")) << printed.toStdString();
    EXPECT_FALSE(printed.contains("S3cr3t")) << printed.toStdString();
    const QMutexLocker lock(&g_logMutex);
    for (const QString& line : std::as_const(g_log))
        EXPECT_FALSE(line.contains(QStringLiteral("S3cr3t"))) << line.toStdString();
    qInstallMessageHandler(printer);
}

// A server that closes the stream before the length it announced marks the end that
// follows as a cut; one that sends it all does not, whatever length the file states
// and whether or not the server honours Range.
TEST_F(VideoControllerTest, AnEndIsMarkedCutOnlyWhenTheServerSentLessThanItAnnounced)
{
    QFile file(clips->mp4);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    struct Case {
        const char* name;
        QByteArray bytes;
        bool honoursRange;
        bool cut;
    };
    // The second row's file states 8 s but its picture ends far sooner, so an end before the
    // stated duration alone must not count as a cut.
    const Case cases[] = {
        {"whole, with ranges", whole, true, false},
        {"whole, stating twice its length", withStatedLength(whole, 8s), true, false},
        {"whole, Range ignored", whole, false, false},
        {"cut at 60 %, with ranges", whole, true, true},
        {"cut at 60 %, Range ignored", whole, false, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.bytes.isEmpty());
        // The names hold spaces, commas and a percent sign; the hash gives each row a plain path
        // of its own.
        const QString path = QStringLiteral("/cut/%1.mp4").arg(qHash(QByteArray(row.name)));
        const QByteArray bytes = row.bytes;
        const qint64 cutAt = bytes.size() * 6 / 10;
        // The server keeps this handler for later requests, so it holds copies of the bytes and
        // the row.
        server.route(path, [bytes, cutAt, row](const LoopbackRequest& request) {
            LoopbackReply reply = row.honoursRange ? LoopbackReply::ranged(request, bytes, "video/mp4")
                                                   : LoopbackReply::text(200, bytes, "video/mp4");
            if (row.cut) {
                // Where the reply starts in the file, for a range that runs to the end. With 1000
                // bytes and a cut at 600, a request from 500 announces 500 and sends 100; one from
                // 700 sends nothing, as max stops the length at zero.
                const qint64 from = bytes.size() - reply.body.size();
                reply.announcedLength = reply.body.size();
                reply.body.truncate(std::max<qint64>(0, cutAt - from));
                reply.closeAfterBody = true;
            }
            return reply;
        });
        auto controller = network(path);
        ASSERT_EQ(openError(controller), std::nullopt);
        runTask(controller->play());
        // A cut stream still reaches completed; the truncated flag is what sets it apart from a
        // full one.
        ASSERT_TRUE(waitFor([&] { return controller->value().completed; }));
        EXPECT_EQ(controller->value().truncated, row.cut);
    }
}
