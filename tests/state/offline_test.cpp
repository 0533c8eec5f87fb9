/*
 * Takes offline downloads through an AppController and a loopback server: start, pause, resume,
 * delete, failure, restart, and a copy whose process is killed. A test sets up a reply, starts a
 * controller on the harness folder, runs an operation with runTask and then polls, because the
 * copy goes on after the start's task has ended. Results are checked in the controller's list, in
 * the database rows and in the files on disk. A running controller is stopped before another one
 * starts on the same folder.
 */
#include "core/base/errors.h"
#include "data/models/item_keys.h"
#include "services/offline/http_offline_downloader.h"
#include "state/async_helpers.h"
#include "state/offline_downloads.h"
#include "state_harness.h"
#include "support/loopback_http_server.h"
#include "support/media_fixtures.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

// Makes a misplaced join visible: i * 13 alone would repeat after 256 bytes, and i / 97 breaks
// that. Byte 0 is 0, but byte 256 is (3328 + 2) & 0xff = 2, so data shifted by 256 bytes no longer
// equals the body.
QByteArray movieBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + i / 97) & 0xff);
    return bytes;
}

// A controller is a local of the test body, so it dies before these members; the server it
// downloads from and the harness folder outlive it.
class OfflineStateTest : public ::testing::Test {
protected:
    QString downloadsFolder() const { return QDir(harness.folder()).filePath(QStringLiteral("downloads")); }

    AppServices servicesWith(std::unique_ptr<OfflineMediaDownloader> downloader)
    {
        AppServices services = harness.services(false);
        services.offlineMediaDownloader = std::move(downloader);
        return services;
    }
    // Ownership passes to the caller, and real keeps a plain pointer that is good just as long as
    // the controller given this downloader. The root is captured by value because the downloader
    // can ask for it after this call has returned.
    std::unique_ptr<OfflineMediaDownloader> realDownloader()
    {
        const QString root = downloadsFolder();
        OfflineDownloadLimits limits;
        limits.head = 3000ms;
        limits.chunk = 3000ms;
        auto made = std::make_unique<HttpOfflineMediaDownloader>([] { return std::make_unique<HttpClient>(); },
                                                                 [root] { return root; }, nullptr, limits);
        real = made.get();
        return made;
    }
    std::unique_ptr<AppController> startReal() { return harness.start(harness.options(), servicesWith(realDownloader())); }

    ChannelItem film(const QString& path) const
    {
        ChannelItem item = movie(QStringLiteral("manual:1"), QStringLiteral("filme"), QStringLiteral("Filme"));
        item.streamUrl = server.urlText(path);
        return item;
    }
    // A missing record comes back as a default OfflineDownload, so a comparison fails instead of
    // reading an empty optional. Tests about absence ask offlineDownloadFor directly.
    OfflineDownload recordOf(AppController& controller, const ChannelItem& item) const
    {
        return controller.offlineDownloadFor(item).value_or(OfflineDownload{});
    }
    bool waitForStatus(AppController& controller, const ChannelItem& item, OfflineDownloadStatus status)
    {
        return waitUntil([&] {
            const auto record = controller.offlineDownloadFor(item);
            return record && record->status == status;
        });
    }
    // The list changes before its save is written: a controller stopped in between
    // would leave the older row.
    bool waitForStored(OfflineDownloadStatus status)
    {
        return waitUntil([&] {
            const QList<OfflineDownload> rows = stored();
            // Exactly one row is wanted, so a duplicate row keeps this false too.
            return rows.size() == 1 && rows.first().status == status;
        });
    }
    // Opens its own SideDatabase per call, beside a running controller if there is one, and so
    // sees what was written and not what the controller holds in memory.
    QList<OfflineDownload> stored()
    {
        SideDatabase side(harness.databaseFolder());
        return runTask(side.offline().all());
    }

    StateHarness harness;
    LoopbackHttpServer server;
    HttpOfflineMediaDownloader* real = nullptr; // the last one made
};

} // namespace

// A FormatError already carries the user's sentence and passes through unchanged. The other causes
// map to fixed sentences and their own text is dropped: "disco", "socket" and "x" are in no
// expected result.
TEST(OfflineFailureMessage, EachFailureHasItsSentence)
{
    const struct {
        std::exception_ptr error;
        QString sentence;
    } cases[] = {
        {std::make_exception_ptr(FormatError(QStringLiteral("O servidor recusou o download (código 403)."))),
         QStringLiteral("O servidor recusou o download (código 403).")},
        {std::make_exception_ptr(OfflineDownloadCancelled()), OfflineDownloads::pausedMessage},
        {std::make_exception_ptr(FileSystemError(QStringLiteral("disco"))), OfflineDownloads::fileSystemMessage},
        {std::make_exception_ptr(NoSpaceError()), NoSpaceError::sentence},
        {std::make_exception_ptr(std::runtime_error("socket")), OfflineDownloads::interruptedMessage},
        {std::make_exception_ptr(TypeError(QStringLiteral("x"))), OfflineDownloads::interruptedMessage},
    };
    for (const auto& item : cases)
        EXPECT_EQ(OfflineDownloads::failureMessage(item.error), item.sentence);
}

TEST_F(OfflineStateTest, AMovieDownloadsToItsFileAndIsNotFetchedTwice)
{
    const QByteArray body = movieBytes(64 * 1024);
    server.route("/vod/filme.mkv", [&body](const LoopbackRequest& request) { return LoopbackReply::ranged(request, body); });
    auto controller = startReal();
    const ChannelItem item = film("/vod/filme.mkv");
    EXPECT_FALSE(controller->offlineDownloadFor(item));

    runTask(controller->startOfflineDownload(item));
    const OfflineDownload queuedOrRunning = recordOf(*controller, item);
    // -1 means the size is not known yet; in the completed record both counters are 65536.
    EXPECT_EQ(queuedOrRunning.totalBytes, -1);
    EXPECT_EQ(queuedOrRunning.downloadKey, itemKey(item));
    ASSERT_TRUE(waitForStatus(*controller, item, OfflineDownloadStatus::completed));
    const OfflineDownload done = recordOf(*controller, item);
    EXPECT_EQ(done.filePath, QDir(downloadsFolder()).filePath(itemKey(item) + ".mkv"));
    EXPECT_EQ(done.bytesReceived, body.size());
    EXPECT_EQ(done.totalBytes, body.size());
    EXPECT_EQ(controller->offlinePlaybackPath(done), done.filePath);
    EXPECT_EQ(readWholeFile(done.filePath), body);
    EXPECT_EQ(controller->completedOfflineDownloadCount(), 1);

    runTask(controller->startOfflineDownload(item));
    EXPECT_EQ(server.count("/vod/filme.mkv"), 1);
    EXPECT_EQ(recordOf(*controller, item).status, OfflineDownloadStatus::completed);

    QFile::remove(done.filePath);
    // offlinePlaybackPath throws from the call itself, so a coroutine wraps it to give taskError a
    // failed task. The lambda holding the references is a temporary that lives to the end of this
    // statement; the coroutine has to finish within it.
    const auto missing = taskError<FormatError>([&]() -> QCoro::Task<> {
        controller->offlinePlaybackPath(done);
        co_return;
    }());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->message(), OfflineDownloads::unavailableMessage);
    // The lost file does not change the row in this run. A later start is what turns such a record
    // into failed, as the start-up tests show.
    EXPECT_TRUE(waitForStored(OfflineDownloadStatus::completed));
}

// Both refusals arrive as the error of the start's own task and not as a failed record, so the
// server needs no route for these URLs.
TEST_F(OfflineStateTest, StartingIsRefusedForLiveChannelsAndWithoutDownloads)
{
    auto controller = startReal();
    ChannelItem live = film("/live.ts");
    live.kind = ContentKind::live;
    auto refused = taskError<FormatError>(controller->startOfflineDownload(live));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), OfflineDownloads::liveMessage);
    harness.stop(controller);

    // A working downloader is still supplied, which leaves the flag as the reason for the refusal.
    AppServices off = servicesWith(realDownloader());
    off.offlineDownloadsEnabled = false;
    controller = harness.start(harness.options(), std::move(off));
    refused = taskError<FormatError>(controller->startOfflineDownload(film("/x.mp4")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), OfflineDownloads::disabledMessage);
    EXPECT_TRUE(controller->state().offlineDownloads.isEmpty());
}

TEST_F(OfflineStateTest, AFailedCopyShowsItsSentenceAndKeepsTheRecord)
{
    server.route("/vod/negado.mp4", LoopbackReply::text(403, "no"));
    auto controller = startReal();
    const ChannelItem item = film("/vod/negado.mp4");
    runTask(controller->startOfflineDownload(item));
    ASSERT_TRUE(waitForStatus(*controller, item, OfflineDownloadStatus::failed));
    EXPECT_EQ(recordOf(*controller, item).errorMessage, HttpOfflineMediaDownloader::refusedMessage(403));
    // The next controller reads the failed status from the database, so the row must be written
    // before the stop.
    ASSERT_TRUE(waitForStored(OfflineDownloadStatus::failed));

    // A downloads folder that cannot be made is a file-system failure.
    harness.stop(controller);
    // A file cannot be created where a folder stands, so a folder left by the first run goes
    // first. The plain file then blocks the making of a folder with that name.
    QDir(downloadsFolder()).removeRecursively();
    QFile blocker(downloadsFolder());
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    server.route("/vod/negado.mp4", LoopbackReply::text(200, "bytes"));
    controller = startReal();
    EXPECT_EQ(recordOf(*controller, item).status, OfflineDownloadStatus::failed);
    runTask(controller->resumeOfflineDownload(recordOf(*controller, item)));
    // The status was failed before the resume as well, so waiting for it could succeed on the old
    // failure. The sentence changes from the 403 text to the file-system one and tells the two
    // apart.
    ASSERT_TRUE(waitUntil([&] { return recordOf(*controller, item).errorMessage == OfflineDownloads::fileSystemMessage; }));
    EXPECT_EQ(recordOf(*controller, item).status, OfflineDownloadStatus::failed);
}

TEST_F(OfflineStateTest, PauseRightAfterStartSendsNoRequest)
{
    server.route("/vod/filme.mp4", LoopbackReply::text(200, movieBytes(1000), "video/mp4"));
    auto controller = startReal();
    const ChannelItem item = film("/vod/filme.mp4");
    // A QCoro task runs at once up to its first suspension, so the queued record is there when
    // this call returns. The task is kept and waited for after the pause: the rest of the start
    // must end without undoing the pause.
    auto starting = controller->startOfflineDownload(item);
    const OfflineDownload queued = recordOf(*controller, item);
    ASSERT_EQ(queued.status, OfflineDownloadStatus::queued);
    runTask(controller->pauseOfflineDownload(queued));
    runTask(std::move(starting));
    EXPECT_EQ(recordOf(*controller, item).status, OfflineDownloadStatus::paused);
    harness.stop(controller);
    EXPECT_EQ(server.requests().size(), 0);
    ASSERT_EQ(stored().size(), 1);
    EXPECT_EQ(stored().first().status, OfflineDownloadStatus::paused);
}

TEST_F(OfflineStateTest, AStoppedRunReportingLateChangesNothing)
{
    auto owned = std::make_unique<ScriptedDownloader>();
    ScriptedDownloader* downloader = owned.get();
    auto controller = harness.start(harness.options(), servicesWith(std::move(owned)));
    const ChannelItem item = film("/vod/filme.mp4");

    runTask(controller->startOfflineDownload(item));
    ASSERT_TRUE(waitUntil([&] { return downloader->calls.size() == 1; }));
    runTask(controller->pauseOfflineDownload(recordOf(*controller, item)));
    EXPECT_EQ(downloader->paused, QStringList{itemKey(item)});
    runTask(controller->resumeOfflineDownload(recordOf(*controller, item)));
    ASSERT_TRUE(waitUntil([&] { return downloader->calls.size() == 2; }));
    ASSERT_TRUE(waitForStatus(*controller, item, OfflineDownloadStatus::downloading));

    // The first run speaks after its successor began: nothing of it is taken.
    downloader->calls[0]->onProgress(700, 1000);
    EXPECT_EQ(recordOf(*controller, item).bytesReceived, 0);
    // The first run even ends with 1000 of 1000 bytes, enough to complete the record under /old if
    // it were taken. Both runs are ended the same way, result first and then done.
    downloader->calls[0]->result = OfflineDownloadResult{QStringLiteral("/old"), 1000, 1000};
    downloader->calls[0]->done->settle();

    // The current run's report is taken, so the 0 above comes from telling the runs apart and not
    // from progress being lost.
    downloader->calls[1]->onProgress(125, 1000);
    EXPECT_EQ(recordOf(*controller, item).bytesReceived, 125);
    const QString path = QDir(harness.folder()).filePath(QStringLiteral("copia.mp4"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.close();
    downloader->calls[1]->result = OfflineDownloadResult{path, 1000, 1000};
    downloader->calls[1]->done->settle();
    // The first run's end was queued before the second's: had it counted, the record
    // would name its file.
    ASSERT_TRUE(waitForStatus(*controller, item, OfflineDownloadStatus::completed));
    EXPECT_EQ(recordOf(*controller, item).filePath, path);
}

TEST_F(OfflineStateTest, DeletingARunningCopyLeavesNoRowAfterRestart)
{
    // Pieces end at 4000, 8000 and 12000, then the server goes quiet. With 12000 of 40000 bytes
    // received, the copy cannot have finished when the delete comes.
    auto slow = LoopbackReply::text(200, movieBytes(40000), "video/mp4");
    slow.splits = {4000, 8000, 12000};
    slow.stallAfterPieces = 3;
    server.route("/vod/filme.mp4", slow);
    auto controller = startReal();
    const ChannelItem item = film("/vod/filme.mp4");
    runTask(controller->startOfflineDownload(item));
    ASSERT_TRUE(waitUntil([&] { return recordOf(*controller, item).bytesReceived >= 12000; }));
    runTask(controller->deleteOfflineDownload(recordOf(*controller, item)));
    EXPECT_FALSE(controller->offlineDownloadFor(item));
    // The stopped copy's own end comes later and must not bring the record back.
    ASSERT_TRUE(waitUntil([&] { return !real->isDownloading(itemKey(item)); }));
    EXPECT_FALSE(controller->offlineDownloadFor(item));
    harness.stop(controller);
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(QDir(downloadsFolder()).isEmpty());
}

// A copy cut off by the death of its process ---------------------------------------

namespace {

// The copy runs in a child process that the test kills mid-body.
class CopyingChild {
public:
    // Starts without waiting; started() does that. The server stays in the test process, so its
    // log survives the child's death.
    CopyingChild(const QString& folder, const ChannelItem& item)
    {
        m_process.setProgram(QStringLiteral(ORVIK_OFFLINE_CHILD));
        m_process.setArguments({folder, item.streamUrl});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~CopyingChild() { kill(); }
    bool started() { return m_process.waitForStarted(10000); }
    // Runs from the test and again from the destructor, where a process already dead makes it
    // return. The wait after the kill matters: the test goes on to measure the part file and to
    // start a controller on the same folder.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    QProcess m_process;
};

ChannelItem childItem(const QString& url)
{
    // The child downloads the same item: its key must be the one the test looks for.
    ChannelItem item = movie(QStringLiteral("manual:1"), QStringLiteral("filme"), QStringLiteral("Filme"));
    item.streamUrl = url;
    return item;
}

} // namespace

TEST_F(OfflineStateTest, AKilledDirectCopyResumesWhole)
{
    const QByteArray body = movieBytes(300000);
    auto slow = LoopbackReply::text(200, body, "video/mp4");
    // Split points run from 20000 to 280000. Stalling after three pieces leaves exactly 60000 of
    // the 300000 bytes sent.
    for (int at = 20000; at < body.size(); at += 20000)
        slow.splits.append(at);
    slow.stallAfterPieces = 3;
    server.route("/vod/filme.mp4", slow);
    const ChannelItem item = childItem(server.urlText("/vod/filme.mp4"));
    const QString part = QDir(downloadsFolder()).filePath(itemKey(item) + ".part");
    {
        CopyingChild child(harness.folder(), item);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(part).size() >= 60000; }, 20000ms));
        child.kill();
    }
    const qint64 kept = QFileInfo(part).size();
    EXPECT_EQ(kept, 60000);
    EXPECT_EQ(readWholeFile(part), body.left(kept));

    // Clearing the log leaves the resume's requests alone to be counted. The stalled reply was a
    // fixed 200; the new route can answer a range.
    server.clearLog();
    server.route("/vod/filme.mp4", [&body](const LoopbackRequest& request) { return LoopbackReply::ranged(request, body); });
    auto controller = startReal();
    const OfflineDownload paused = recordOf(*controller, item);
    // The child died without recording an end, and the start shows such a copy as paused, waiting
    // for a resume.
    EXPECT_EQ(paused.status, OfflineDownloadStatus::paused);
    EXPECT_EQ(controller->completedOfflineDownloadCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(QDir(downloadsFolder()).filePath(itemKey(item) + ".mp4")));

    runTask(controller->resumeOfflineDownload(paused));
    ASSERT_TRUE(waitForStatus(*controller, item, OfflineDownloadStatus::completed));
    ASSERT_EQ(server.requests().size(), 1);
    // With kept at 60000 the header is bytes=60000-, the first offset not yet on disk. The digest
    // below covers both parts, so a gap or an overlap at that offset would change it.
    EXPECT_EQ(server.requests().first().header("range"), "bytes=" + QByteArray::number(kept) + '-');
    const OfflineDownload done = recordOf(*controller, item);
    EXPECT_EQ(sha256OfFile(done.filePath), QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(done.bytesReceived, body.size());
}

TEST_F(OfflineStateTest, AKilledHlsCopyResumesWithoutFetchingFinishedFiles)
{
    const HlsFixture& fixture = encryptedHls();
    serveFixture(server, "/vod", fixture);
    const QByteArray last = readWholeFile(QDir(fixture.folder).filePath("seg_002.ts"));
    // Set after serveFixture so that it replaces the fixture's reply for this URL. The last
    // segment stops at 1000 bytes, when the ones before it are already done.
    auto stalled = LoopbackReply::text(200, last);
    stalled.splits = {1000};
    stalled.stallAfterPieces = 1;
    server.route("/vod/seg_002.ts", stalled);
    const ChannelItem item = childItem(server.urlText("/vod/media.m3u8"));
    const QDir part(QDir(downloadsFolder()).filePath(itemKey(item) + ".hls.part"));
    {
        CopyingChild child(harness.folder(), item);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(part.filePath("segment_000002.ts.part")).size() >= 1000; }, 20000ms));
        child.kill();
    }
    // A finished segment has its final name while the one in progress ends in .part. The missing
    // index.m3u8 marks the folder as incomplete.
    EXPECT_TRUE(part.exists("segment_000001.ts"));
    EXPECT_FALSE(part.exists("index.m3u8"));

    server.clearLog();
    // This fixed reply sends the whole segment whatever range is asked for, so the 1000 bytes left
    // by the child must not stay in front of it. The hash of segment 2 below would show them.
    server.route("/vod/seg_002.ts", LoopbackReply::text(200, last));
    auto controller = startReal();
    EXPECT_EQ(recordOf(*controller, item).status, OfflineDownloadStatus::paused);
    runTask(controller->resumeOfflineDownload(recordOf(*controller, item)));
    ASSERT_TRUE(waitForStatus(*controller, item, OfflineDownloadStatus::completed));
    EXPECT_EQ(server.count("/vod/media.m3u8"), 1);
    EXPECT_EQ(server.count("/vod/key.bin"), 0);
    EXPECT_EQ(server.count("/vod/seg_000.ts"), 0);
    EXPECT_EQ(server.count("/vod/seg_001.ts"), 0);
    EXPECT_EQ(server.count("/vod/seg_002.ts"), 1);
    const OfflineDownload done = recordOf(*controller, item);
    const QDir copy = QFileInfo(done.filePath).dir();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sha256OfFile(copy.filePath(QStringLiteral("segment_00000%1.ts").arg(i))),
                  sha256OfFile(QDir(fixture.folder).filePath(QStringLiteral("seg_00%1.ts").arg(i))));
    // The hashes cover the segments; decoding also shows that the file named by the record leads
    // to them.
    EXPECT_TRUE(decodesWithFfmpeg(done.filePath));
}
