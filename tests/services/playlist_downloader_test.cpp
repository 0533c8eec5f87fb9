/*
 * Runs the playlist downloader against an HTTP server on the loopback interface and checks what
 * reaches the disk, what is reported and which sentence a failure gives. The fixture gives each
 * test a new temporary root and server, and the downloader writes below the root's "tmp" folder. A
 * test first registers routes, then runs the download task to its end, and last compares the file,
 * the server's request log or the error text. A successful download belongs to the caller, who
 * must call cleanup() on it, while a failed one must leave no folder behind. Further tests cover
 * the sweep of abandoned folders and a disk that runs full.
 */
#include "core/base/errors.h"
#include "services/ingestion/playlist_downloader.h"
#include "support/loopback_http_server.h"
#include "support/small_disk.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QUrl>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <ctime>
#include <utime.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

// 54 bytes long (8 + 17 + 29), a size that the progress checks and the full-disk test build on.
const QByteArray playlist = "#EXTM3U\n#EXTINF:-1,Canal\nhttp://example.test/canal.ts\n";

class PlaylistDownloaderTest : public ::testing::Test {
protected:
    // An argument replaces the whole limits struct, so a test that sets only sizeCap falls back to
    // the struct's own time limits unless it repeats the two given here. The folder callback
    // captures the fixture, so the downloader must not outlive the test.
    PlaylistDownloader makeDownloader(PlaylistDownloadLimits limits = {.headLimit = 2000ms, .chunkLimit = 2000ms})
    {
        return PlaylistDownloader(std::make_unique<HttpClient>(), limits, [this] { return root.path() + "/tmp"; });
    }

    // The failure's sentence, or "ok" with the file's content checked by the caller.
    QString failureOf(PlaylistDownloader& downloader, const QString& url)
    {
        try {
            // Cleaning up at once means a success leaves no folder either, so leftovers() can be
            // checked after a mix of successes and failures.
            runTask(downloader.downloadToFile(url)).cleanup();
            return QStringLiteral("ok");
        } catch (const FormatError& error) {
            // Only FormatError is turned into text. Another exception type escapes and fails the
            // test instead of passing for an expected sentence.
            return error.message();
        }
    }

    // Lists folders only. The list is also empty when "tmp" was never created, as when a URL is
    // rejected before anything is written.
    QStringList leftovers() const { return QDir(root.path() + "/tmp").entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    // Removed with its content when the fixture is destroyed, so whatever a failed assertion
    // leaves behind goes with it.
    QTemporaryDir root;
    LoopbackHttpServer server;
};

// A file that can't be opened reads as empty, so a comparison with the playlist fails instead of
// crashing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

TEST_F(PlaylistDownloaderTest, StreamsToAFreshFolderReportingProgress)
{
    auto reply = LoopbackReply::text(200, playlist);
    // Sending the body in delayed pieces makes it arrive over time, so progress is reported for a
    // real stream and not for one block.
    reply.splits = {10, 30};
    reply.pieceDelay = 5ms;
    server.route("/list.m3u", reply);
    auto downloader = makeDownloader();

    QList<std::pair<qint64, std::optional<qint64>>> progress;
    // The spaces around the address are deliberate: the downloader has to trim them before it
    // parses the URL.
    const DownloadedPlaylistFile file = runTask(downloader.downloadToFile(
        "  " + server.urlText("/list.m3u") + " ", [&](qint64 received, std::optional<qint64> total) {
            progress.append({received, total});
        }));
    EXPECT_EQ(readFile(file.file), playlist);
    EXPECT_TRUE(QFileInfo(file.temporaryDirectory).fileName().startsWith("orvik-playlist-"));
    EXPECT_EQ(QFileInfo(file.file).fileName(), "playlist.m3u");
    // Must be an ASSERT, because first() and last() below are invalid on an empty list.
    ASSERT_GE(progress.size(), 2);
    // The first report comes before any body byte and already carries the announced total, (0,
    // 54). The last is (54, 54).
    EXPECT_EQ(progress.first(), (std::pair<qint64, std::optional<qint64>>{0, playlist.size()}));
    EXPECT_EQ(progress.last(), (std::pair<qint64, std::optional<qint64>>{playlist.size(), playlist.size()}));

    const LoopbackRequest& request = server.requests().first();
    EXPECT_EQ(request.header("user-agent"), "Orvik-Control/1.0");
    // Without compression the announced length and the counted bytes both describe the file as
    // stored, which the progress totals and the size cap depend on.
    EXPECT_EQ(request.header("accept-encoding"), "identity");
    EXPECT_EQ(request.header("accept"), "application/vnd.apple.mpegurl, application/x-mpegURL, text/plain, */*");
    file.cleanup();
    EXPECT_FALSE(QDir(file.temporaryDirectory).exists());
    file.cleanup(); // a missing folder is no failure
}

TEST_F(PlaylistDownloaderTest, TriesTheUserAgentsInOrderWhileRefused)
{
    // Captured by reference in the route below, so assigning a new value later changes the
    // server's answers without registering the route again.
    int allowedFrom = 2; // the third agent is served
    server.route("/list", [&](const LoopbackRequest& request) {
        // An agent that isn't in the list gives -1 and is refused like the early ones. With
        // allowedFrom at 2, indexes 0 and 1 get 403 and index 2 gets the playlist.
        const qsizetype index = PlaylistDownloader::userAgents.indexOf(QString::fromUtf8(request.header("user-agent")));
        return index >= allowedFrom ? LoopbackReply::text(200, playlist) : LoopbackReply::text(403, "no");
    });
    server.route("/missing", LoopbackReply::text(404, "no"));
    auto downloader = makeDownloader();

    EXPECT_EQ(failureOf(downloader, server.urlText("/list")), "ok");
    QStringList agents;
    for (const LoopbackRequest& request : server.requests())
        agents += QString::fromUtf8(request.header("user-agent"));
    // The log must hold exactly the first three agents in list order, so the attempts stop at the
    // first success.
    EXPECT_EQ(agents, PlaylistDownloader::userAgents.mid(0, 3));

    // Above the last index, 3, so all four agents are refused and the last status ends up in the
    // sentence.
    allowedFrom = 4;
    // Clears the three requests of the first download, which would otherwise be added to the count
    // of 4 below.
    server.clearLog();
    EXPECT_EQ(failureOf(downloader, server.urlText("/list")), "A origem respondeu com HTTP 403.");
    EXPECT_EQ(server.count("/list"), 4);
    EXPECT_EQ(failureOf(downloader, server.urlText("/missing")),
              "O provedor não encontrou a lista (HTTP 404). Confira se o endereço está completo, ativo e não expirou.");
    // A 404 also goes through all four agents before it is reported, with a sentence of its own.
    EXPECT_EQ(server.count("/missing"), 4);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(PlaylistDownloaderTest, FollowsSixRedirectsFromTheRedirectingAddress)
{
    server.route("/final/list.m3u", LoopbackReply::text(200, playlist));
    // The chain is /a, /b, /c/d, /e, /f, /g, /final/list.m3u: six redirects. Each Location is
    // resolved against the address that sent it, so "../e" from /c/d becomes /e.
    server.route("/a", LoopbackReply::redirect(302, "b"));            // relative to /a
    server.route("/b", LoopbackReply::redirect(301, "/c/d"));         // absolute path
    server.route("/c/d", LoopbackReply::redirect(307, "../e"));       // dot segments
    server.route("/e", LoopbackReply::redirect(308, server.urlText("/f").toUtf8()));
    server.route("/f", LoopbackReply::redirect(303, "/g"));
    server.route("/g", LoopbackReply::redirect(302, "/final/list.m3u"));
    // Puts one more hop in front of the same chain, which makes seven redirects, one over the
    // limit.
    server.route("/seven", LoopbackReply::redirect(302, "/a"));
    // A Location of blanks counts as none, so the 302 itself is reported as the failure.
    server.route("/empty-location", LoopbackReply::redirect(302, "   "));
    auto downloader = makeDownloader();

    const DownloadedPlaylistFile file = runTask(downloader.downloadToFile(server.urlText("/a")));
    EXPECT_EQ(file.finalUri.path(), "/final/list.m3u");
    EXPECT_EQ(readFile(file.file), playlist);
    file.cleanup();
    // Six redirects and the final answer, each requested once.
    EXPECT_EQ(server.requests().size(), 7);

    EXPECT_EQ(failureOf(downloader, server.urlText("/seven")), "A playlist possui redirecionamentos demais.");
    EXPECT_EQ(failureOf(downloader, server.urlText("/empty-location")), "A origem respondeu com HTTP 302.");
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(PlaylistDownloaderTest, RefusesRedirectsToOtherSchemes)
{
    QTemporaryDir secrets;
    QFile secret(secrets.filePath("secret.m3u"));
    secret.open(QIODevice::WriteOnly);
    // The target is a valid playlist, so following the redirect would give "ok" and fail the test
    // instead of ending in some other error.
    secret.write(playlist);
    secret.close();
    server.route("/file", LoopbackReply::redirect(302, QUrl::fromLocalFile(secret.fileName()).toEncoded()));
    server.route("/data", LoopbackReply::redirect(302, "data:text/plain;base64,I0VYVE0zVQ=="));
    server.route("/ftp", LoopbackReply::redirect(301, "ftp://127.0.0.1/list.m3u"));
    auto downloader = makeDownloader();
    EXPECT_EQ(failureOf(downloader, server.urlText("/file")), "A origem respondeu com HTTP 302.");
    EXPECT_EQ(failureOf(downloader, server.urlText("/data")), "A origem respondeu com HTTP 302.");
    EXPECT_EQ(failureOf(downloader, server.urlText("/ftp")), "A origem respondeu com HTTP 301.");
}

TEST_F(PlaylistDownloaderTest, CapsTheSizeByAnnouncedLengthAndByCountedBytes)
{
    // 1,048,576 bytes, shown as "1 MB" in the sentence. The cap is inclusive: exactly this many
    // bytes pass and one more fails.
    const qint64 cap = 1024 * 1024;
    server.route("/exact", LoopbackReply::text(200, QByteArray(cap, 'x')));
    server.route("/announced", LoopbackReply::text(200, QByteArray(cap + 1, 'x')));
    auto counted = LoopbackReply::text(200, QByteArray(cap + 1, 'x'));
    // Chunked framing announces no length, so the excess byte can only be noticed by counting what
    // arrives.
    counted.framing = LoopbackReply::Framing::chunked;
    counted.splits = {cap / 2, cap};
    server.route("/counted", counted);
    auto downloader = makeDownloader({.sizeCap = cap, .headLimit = 2000ms, .chunkLimit = 2000ms});

    const DownloadedPlaylistFile file = runTask(downloader.downloadToFile(server.urlText("/exact")));
    EXPECT_EQ(QFileInfo(file.file).size(), cap);
    file.cleanup();
    EXPECT_EQ(failureOf(downloader, server.urlText("/announced")), "A playlist ultrapassa o limite de 1 MB.");
    EXPECT_EQ(failureOf(downloader, server.urlText("/counted")), "A playlist ultrapassa o limite de 1 MB.");
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(PlaylistDownloaderTest, FailuresGiveTheirSentencesAndLeaveNoFolder)
{
    auto stalledHead = LoopbackReply::text(200, playlist);
    stalledHead.stallBeforeHead = true;
    auto stalledBody = LoopbackReply::text(200, playlist);
    stalledBody.splits = {5};
    stalledBody.stallAfterPieces = 1;
    // The status is already known to be 403, yet the stalled body makes this a time-out, so the
    // chunk limit also covers the body of a refusal.
    auto stalledRefusal = LoopbackReply::text(403, "refused");
    stalledRefusal.splits = {2};
    stalledRefusal.stallAfterPieces = 1;
    auto dropped = LoopbackReply::text(200, playlist);
    dropped.dropBeforeHead = true;
    server.route("/stalled-head", stalledHead);
    server.route("/stalled-body", stalledBody);
    server.route("/stalled-refusal", stalledRefusal);
    server.route("/dropped", dropped);
    server.route("/empty", LoopbackReply::text(200, ""));
    server.route("/teapot", LoopbackReply::text(418, "short and stout"));
    QString closedPort;
    {
        // The server lives only for this block. The address is kept after its port is given up, so
        // connecting to it fails.
        LoopbackHttpServer gone;
        closedPort = gone.urlText("/list");
    }
    // Limits a busy machine's loopback answers stay well inside, yet short for the stalls.
    auto downloader = makeDownloader({.headLimit = 1500ms, .chunkLimit = 1500ms});

    const std::vector<std::pair<QString, QString>> cases = {
        {server.urlText("/stalled-head"), "Tempo esgotado ao baixar a playlist."},
        {server.urlText("/stalled-body"), "Tempo esgotado ao baixar a playlist."},
        {server.urlText("/stalled-refusal"), "Tempo esgotado ao baixar a playlist."},
        {server.urlText("/dropped"), "Não foi possível baixar a playlist. Verifique a conexão e a URL."},
        {closedPort, "Não foi possível baixar a playlist. Verifique a conexão e a URL."},
        {server.urlText("/empty"), "A playlist está vazia."},
        {server.urlText("/teapot"), "A origem respondeu com HTTP 418."},
        {"ftp://127.0.0.1/list.m3u", "Informe uma URL completa iniciada por http:// ou https://."},
        {"example.test/list.m3u", "Informe uma URL completa iniciada por http:// ou https://."},
    };
    for (const auto& [url, expected] : cases) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(failureOf(downloader, url), expected);
        // Checked after each case, so that a folder left behind is reported with the URL that
        // caused it.
        EXPECT_TRUE(leftovers().isEmpty());
    }
}

// A trickling body ends as a time-out and an endless one at the cap, leaving no folder;
// a panel export slower than the connection limit is waited for.
TEST_F(PlaylistDownloaderTest, HostileServersEndWithThePlaylistSentences)
{
    auto trickle = LoopbackReply::text(200, QByteArray());
    trickle.framing = LoopbackReply::Framing::chunked;
    // One byte every 20 ms never reaches the 5 s chunk limit. It brings about 50 bytes per 1 s
    // window, far below the 1024 required, so the progress rule is what ends it.
    trickle.endlessPiece = "#";
    trickle.pieceDelay = 20ms;
    auto endless = LoopbackReply::text(200, "#EXTM3U\n");
    endless.framing = LoopbackReply::Framing::untilClose;
    // Each piece is 46 × 2000 = 92,000 bytes, so the 92nd piece crosses the cap of 8,388,608
    // bytes.
    endless.endlessPiece = QByteArray("#EXTINF:-1,Canal\nhttp://example.test/canal.ts\n").repeated(2000);
    auto late = LoopbackReply::text(200, playlist);
    // Twice the connection limit, which is a second: the request's being sent reaches
    // this thread from Qt's network thread, which a busy machine can hold up a while.
    late.headDelay = 2000ms;
    server.route("/trickle", trickle);
    server.route("/endless", endless);
    server.route("/get.php", late);
    PlaylistDownloader downloader(std::make_unique<HttpClient>(HttpClientOptions{.connectionTimeout = 1000ms}),
                                  {.sizeCap = 8 * 1024 * 1024,
                                   .headLimit = 5000ms,
                                   .chunkLimit = 5000ms,
                                   // A second: a busy machine can hold the server's
                                   // thread (this one) for much of a shorter window.
                                   .progress = {.minimumBytes = 1024, .window = 1000ms}},
                                  [this] { return root.path() + "/tmp"; });

    EXPECT_EQ(failureOf(downloader, server.urlText("/trickle")), "Tempo esgotado ao baixar a playlist.");
    EXPECT_EQ(failureOf(downloader, server.urlText("/endless")), "A playlist ultrapassa o limite de 8 MB.");
    EXPECT_TRUE(leftovers().isEmpty());
    // The head comes after 2 s, past the 1 s connection limit but inside the 5 s head limit. It
    // passes only if the connection limit stops counting once the request is sent.
    const DownloadedPlaylistFile file = runTask(downloader.downloadToFile(server.urlText("/get.php?username=a&password=b")));
    EXPECT_EQ(readFile(file.file), playlist);
    file.cleanup();
}

// Folders that a killed import left (with a stale lock, or an old one without a lock)
// are removed; the folder of a running import, in this or another instance, stays.
TEST_F(PlaylistDownloaderTest, AbandonedFoldersAreRemovedAndRunningOnesKept)
{
    server.route("/list", LoopbackReply::text(200, playlist));
    auto downloader = makeDownloader();
    // Kept open during the sweep below, so its folder has a live owner in the same downloader that
    // does the sweeping.
    const DownloadedPlaylistFile running = runTask(downloader.downloadToFile(server.urlText("/list")));

    const QDir tmp(root.path() + "/tmp");
    auto makeFolder = [&](const QString& name) {
        tmp.mkpath(name);
        QFile file(tmp.filePath(name + "/playlist.m3u"));
        file.open(QIODevice::WriteOnly);
        file.write(playlist);
        return tmp.filePath(name);
    };
    const QString unlocked = makeFolder("orvik-playlist-old");
    // Has no lock, just like the old folder, but was only just written. Age alone decides between
    // the two.
    const QString young = makeFolder("orvik-playlist-new");
    // Made old as well, but its name lacks the "orvik-playlist-" prefix, so the sweep must leave
    // it alone.
    const QString unrelated = makeFolder("other-folder");
    // Untouched for two hours.
    const time_t twoHoursAgo = time(nullptr) - 7200;
    const utimbuf old{twoHoursAgo, twoHoursAgo};
    // Has to come after makeFolder, since creating a file inside a folder renews the folder's
    // modification time.
    for (const QString& path : {unlocked + "/playlist.m3u", unlocked, unrelated})
        ASSERT_EQ(utime(QFile::encodeName(path).constData(), &old), 0);

    // A lock whose owner is gone: this process's lock text with a finished child's id.
    const QString stale = makeFolder("orvik-playlist-dead");
    {
        const QString lockPath = stale + "/" + PlaylistDownloader::ownerLockName;
        QLockFile probe(lockPath);
        ASSERT_TRUE(probe.tryLock(0));
        QFile lockFile(lockPath);
        ASSERT_TRUE(lockFile.open(QIODevice::ReadOnly));
        // Read while the lock is held, because unlock() deletes the lock file. The first line
        // holds the process id, and the others are kept as Qt wrote them.
        QList<QByteArray> lines = lockFile.readAll().split('\n');
        lockFile.close();
        // Released before the file is rewritten. Otherwise the probe's destructor would release
        // the lock at the end of the block and could remove the forged file.
        probe.unlock();
        QProcess child;
        child.start("true", {});
        ASSERT_TRUE(child.waitForStarted());
        // Read before waiting for the end, since processId() returns 0 once the process has
        // finished. After the wait the id belongs to no running child.
        const qint64 deadPid = child.processId();
        ASSERT_TRUE(child.waitForFinished());
        lines[0] = QByteArray::number(deadPid);
        ASSERT_TRUE(lockFile.open(QIODevice::WriteOnly));
        // The text is flushed when lockFile is destroyed at the end of this block, before the
        // sweep reads it.
        lockFile.write(lines.join('\n'));
    }

    // Two: the old folder without a lock and the one with the dead owner.
    EXPECT_EQ(downloader.removeAbandonedFolders(), 2);
    EXPECT_FALSE(QFileInfo::exists(unlocked));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(young));
    EXPECT_TRUE(QFileInfo::exists(unrelated));
    EXPECT_EQ(readFile(running.file), playlist);
    running.cleanup();
    EXPECT_FALSE(QFileInfo::exists(running.temporaryDirectory));
}

TEST_F(PlaylistDownloaderTest, AFullTemporaryFolderSaysTheDeviceHasNoRoom)
{
    // Placed at the very path the downloader uses for its folders, so its writes land on the small
    // disk.
    SmallDisk disk(root.path() + "/tmp", 2);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small file system needs privileges this run lacks";
    // 54 × 100,000 = 5,400,000 bytes.
    server.route("/big.m3u", LoopbackReply::text(200, playlist.repeated(100000)));
    server.route("/small.m3u", LoopbackReply::text(200, playlist));
    PlaylistDownloader downloader = makeDownloader();
    // Larger than the disk: the write runs out of room half-way.
    EXPECT_EQ(failureOf(downloader, server.urlText("/big.m3u")), NoSpaceError::sentence);
    // The partly written file and its folder must be gone even though the write failed, or the
    // disk would stay full.
    EXPECT_TRUE(leftovers().isEmpty());
    // No room at all: not even the folder can be made.
    disk.fill();
    EXPECT_EQ(failureOf(downloader, server.urlText("/small.m3u")), NoSpaceError::sentence);
    EXPECT_TRUE(leftovers().isEmpty());
}
