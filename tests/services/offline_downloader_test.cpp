#include "core/base/errors.h"
#include "core/base/hashing.h"
#include "services/offline/hls_playlist.h"
#include "services/offline/http_offline_downloader.h"
#include "services/offline/offline_files.h"
#include "support/file_modes.h"
#include "support/loopback_http_server.h"
#include "support/media_fixtures.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/small_disk.h"
#include "support/stub_stream_dns_resolver.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>

#include <unistd.h>
#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

using Downloader = HttpOfflineMediaDownloader;

QByteArray mediaBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

class OfflineDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override { makeDownloader(); }

    void makeDownloader(OfflineDownloadLimits limits = quickLimits())
    {
        // "media.invalid" is a name no system lookup finds.
        auto resolver = std::make_unique<StubStreamDnsResolver>();
        resolver->answers.insert(QStringLiteral("media.invalid"), QStringLiteral("127.0.0.1"));
        lookups = resolver.get();
        downloader = std::make_unique<Downloader>([] { return std::make_unique<HttpClient>(); },
                                                  [this] { return root(); }, std::move(resolver), limits);
    }

    static OfflineDownloadLimits quickLimits()
    {
        OfflineDownloadLimits limits;
        limits.head = 3000ms;
        limits.chunk = 3000ms;
        limits.progressInterval = 0ms;
        return limits;
    }

    QString root() const { return QDir(folder.path()).filePath(QStringLiteral("downloads")); }
    QString pathOf(const QString& name) const { return QDir(root()).filePath(name); }

    OfflineDownloadResult fetch(const QString& url)
    {
        progress.clear();
        return runTask(downloader->download(key, [this](qint64 received, qint64 total) {
            progress.append({received, total});
        }, url));
    }

    // The sentence a download fails with, or "ok".
    QString failureOf(const QString& url)
    {
        try {
            fetch(url);
            return QStringLiteral("ok");
        } catch (const OrvikError& error) {
            return error.message();
        }
    }

    QStringList entries() const { return QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name); }

    QTemporaryDir folder;
    LoopbackHttpServer server;
    std::unique_ptr<Downloader> downloader;
    StubStreamDnsResolver* lookups = nullptr;
    const QString key = hashing::sha256Hex(QStringLiteral("fonte|filme"));
    QList<std::pair<qint64, qint64>> progress;
};

} // namespace

TEST(OfflineFilesTest, ExtensionRuleAndKeys)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/vod/Film.MKV", ".mkv"},     {"/vod/film", ".mp4"},        {"/vod/film.backup1", ".mp4"},
        {"/vod/.hidden", ".mp4"},      {"/vod/Filme%20Novo.mp4", ".mp4"}, {"/vod/a.b/file", ".mp4"},
        {"/vod/x.m%34v", ".m4v"},      {"/vod/film.mp-4", ".mp4"},   {"/vod/film.", ".mp4"},
    };
    for (const auto& item : cases)
        EXPECT_EQ(offline::safeExtension(*Url::parse(QStringLiteral("http://h") + QLatin1String(item.path)),
                                         QStringLiteral(".mp4")),
                  QLatin1String(item.expected))
            << item.path;

    EXPECT_TRUE(offline::isDownloadKey(hashing::sha256Hex(QStringLiteral("x"))));
    for (const QString& bad : {QStringLiteral("../../etc/passwd"), hashing::sha256Hex(QStringLiteral("x")).toUpper(),
                               QStringLiteral("abc"), hashing::sha256Hex(QStringLiteral("x")).left(63) + u'/'})
        EXPECT_FALSE(offline::isDownloadKey(bad)) << bad.toStdString();
}

TEST(HlsPlaylistTest, VariantsByBandwidthAttribute)
{
    const Url base = *Url::parse(u"http://cdn.test/show/master.m3u8");
    const QString master = QStringLiteral("#EXTM3U\n"
                                          "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=3000000,BANDWIDTH=900000\nlow.m3u8\n"
                                          "#EXT-X-STREAM-INF:BANDWIDTH=2500000,CODECS=\"avc1.4d401f,mp4a.40.2\"\n"
                                          "hd/index.m3u8\n"
                                          "#EXT-X-STREAM-INF:BANDWIDTH=9000000\n#EXT-X-INDEPENDENT-SEGMENTS\n"
                                          "#EXT-X-STREAM-INF:BANDWIDTH=2500000\nsame.m3u8\n");
    const QList<offline::HlsVariant> variants = offline::masterVariants(master, base);
    ASSERT_EQ(variants.size(), 3);
    EXPECT_EQ(variants[0].bandwidth, 900000);
    EXPECT_EQ(offline::bestVariant(variants)->uri.toString(), u"http://cdn.test/show/hd/index.m3u8");
}

namespace {
// What a walk of the copy gives: its sources in order and its index.
struct WalkedCopy {
    QList<offline::HlsResource> resources;
    QByteArray index;
};

WalkedCopy walk(const offline::HlsLocalCopy& copy)
{
    WalkedCopy walked;
    for (auto sources = copy.resources(); auto resource = sources.next();)
        walked.resources.append(std::move(*resource));
    QBuffer buffer(&walked.index);
    buffer.open(QIODevice::WriteOnly);
    const std::optional<qint64> written = copy.writeIndex(buffer);
    EXPECT_EQ(written, walked.index.size());
    return walked;
}
} // namespace

TEST(HlsPlaylistTest, RewritesKeysMapsAndSegments)
{
    const Url base = *Url::parse(u"http://cdn.test/a/media.m3u8");
    const QString text = QStringLiteral("#EXTM3U\r\n"
                                        "#EXT-X-MAP:URI=\"init.mp4\",BYTES=\"x\"\r\n"
                                        "#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.test/k?id=1\",IV=0x01\n"
                                        "#EXT-X-KEY:METHOD=NONE\n"
                                        "#EXTINF:2,\n  seg1.ts  \n\n#EXTINF:2,\n/b/chunk?x=1\n#EXT-X-ENDLIST");
    const offline::HlsLocalCopy copy(text, base);
    const WalkedCopy walked = walk(copy);
    EXPECT_EQ(walked.index,
              QStringList({"#EXTM3U", "#EXT-X-MAP:URI=\"asset_0000.mp4\",BYTES=\"x\"",
                           "#EXT-X-KEY:METHOD=AES-128,URI=\"asset_0001.bin\",IV=0x01", "#EXT-X-KEY:METHOD=NONE",
                           "#EXTINF:2,", "segment_000000.ts", "", "#EXTINF:2,", "segment_000001.ts",
                           "#EXT-X-ENDLIST", ""})
                  .join(u'\n')
                  .toUtf8());
    ASSERT_EQ(walked.resources.size(), 4);
    EXPECT_EQ(walked.resources[1].uri->toString(), u"https://keys.test/k?id=1");
    EXPECT_EQ(walked.resources[3].uri->toString(), u"http://cdn.test/b/chunk?x=1");
    EXPECT_EQ(walked.resources[3].fileName, u"segment_000001.ts");
    EXPECT_TRUE(walked.resources[3].segment);
    EXPECT_EQ(copy.segmentCount(), 2);
}

// The densest playlists the copy takes are millions of one-character segment lines:
// the copy walks the text rather than listing its lines, and writes the index (many
// times the playlist, as every name is longer than its line) piece by piece.
TEST(HlsPlaylistTest, DensePlaylistsCopyLineByLine)
{
    const Url base = *Url::parse(u"http://cdn.test/a/media.m3u8");
    const int count = 100002; // so the last three lines are one of each kind
    QString text = QStringLiteral("#EXTM3U\r");
    QByteArray expected = "#EXTM3U\n";
    for (int i = 0; i < count; ++i) {
        text += i % 3 == 0 ? u"s\n"_qs : i % 3 == 1 ? u" s.mp4\r\n"_qs : u"#EXTINF:1,\r\n\r\n/x\n"_qs;
        if (i % 3 == 2)
            expected += "#EXTINF:1,\n\n";
        expected += "segment_" + QByteArray::number(i).rightJustified(6, '0') + (i % 3 == 1 ? ".mp4\n" : ".ts\n");
    }
    text += u"#EXT-X-ENDLIST\n"_qs;
    expected += "#EXT-X-ENDLIST\n\n"; // the break at the end is followed by an empty line

    const offline::HlsLocalCopy copy(text, base);
    EXPECT_EQ(copy.segmentCount(), count);
    const WalkedCopy walked = walk(copy);
    ASSERT_EQ(walked.resources.size(), count);
    EXPECT_EQ(walked.resources[count - 1].fileName, "segment_" + QString::number(count - 1) + ".ts");
    EXPECT_EQ(walked.resources[count - 1].uri->toString(), u"http://cdn.test/x");
    EXPECT_EQ(walked.resources[count - 2].uri->toString(), u"http://cdn.test/a/s.mp4");
    EXPECT_GT(walked.index.size(), 64 * 1024 * 10);
    EXPECT_EQ(walked.index, expected);

    // A device that refuses a write (a full disk) fails the index.
    class FullDisk : public QIODevice {
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char*, qint64) override { return -1; }
    } full;
    full.open(QIODevice::WriteOnly);
    EXPECT_EQ(copy.writeIndex(full), std::nullopt);
}

// A part left by an earlier run meets each kind of answer to its range.
TEST_F(OfflineDownloaderTest, DirectCopyResumesOnlyFromAMatchingRange)
{
    const QByteArray body = mediaBytes(10000);
    enum class Answer { honoured, wrongStart, unsatisfiable, whole };
    const struct {
        const char* name;
        QByteArray part;
        Answer answer;
        QStringList ranges; // the Range header of each request, in order
        qint64 firstProgress;
    } cases[] = {
        {"no part", {}, Answer::honoured, {""}, 10000},
        {"empty part", QByteArray(), Answer::honoured, {""}, 10000},
        {"resumed", body.left(1000), Answer::honoured, {"bytes=1000-"}, 10000},
        {"206 from elsewhere", QByteArray(1000, 'x'), Answer::wrongStart, {"bytes=1000-", ""}, 10000},
        {"416", QByteArray(1000, 'x'), Answer::unsatisfiable, {"bytes=1000-", ""}, 10000},
        {"200 to a range", QByteArray(1000, 'x'), Answer::whole, {"bytes=1000-"}, 10000},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        QDir(root()).removeRecursively();
        if (QLatin1String(item.name) != QLatin1String("no part"))
            writeFile(pathOf(key + ".part"), item.part);
        server.clearLog();
        const Answer answer = item.answer;
        server.route("/vod/Filme.MKV", [&body, answer](const LoopbackRequest& request) {
            if (!request.hasHeader("range") || answer == Answer::honoured)
                return LoopbackReply::ranged(request, body, "video/x-matroska");
            if (answer == Answer::wrongStart) {
                LoopbackReply reply = LoopbackReply::text(206, body.mid(500), "video/x-matroska");
                reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Range", "bytes 500-9999/10000"));
                return reply;
            }
            if (answer == Answer::unsatisfiable) {
                LoopbackReply reply = LoopbackReply::text(416, "", "text/plain");
                reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Range", "bytes */10000"));
                return reply;
            }
            return LoopbackReply::text(200, body, "video/x-matroska");
        });
        const OfflineDownloadResult result = fetch(server.urlText("/vod/Filme.MKV"));
        EXPECT_EQ(result.filePath, pathOf(key + ".mkv"));
        EXPECT_EQ(result.bytesReceived, 10000);
        EXPECT_EQ(result.totalBytes, 10000);
        EXPECT_EQ(readWholeFile(result.filePath), body);
        EXPECT_EQ(entries(), QStringList{key + ".mkv"});
        if (QLatin1String(item.name) == QLatin1String("no part")) { // a copy made here, not a part the test wrote
            EXPECT_EQ(fileMode(result.filePath), 0600);
        }
        QStringList ranges;
        for (const LoopbackRequest& request : server.requests())
            ranges.append(QString::fromLatin1(request.header("range")));
        EXPECT_EQ(ranges, item.ranges);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.first().second, item.firstProgress);
        EXPECT_EQ(progress.last(), std::make_pair(qint64(10000), qint64(10000)));
        EXPECT_EQ(server.requests().first().header("user-agent"), "Orvik Player/1.0 (Windows)");
    }
}

// A part continues only under a well-formed "bytes FIRST-LAST/TOTAL" (or "/*") with
// FIRST <= LAST < TOTAL; any other Content-Range on a 206 means the answer is not the
// range asked for, and the copy starts over from the first byte.
TEST_F(OfflineDownloaderTest, OnlyAWellFormedContentRangeContinuesAPart)
{
    const QByteArray body = mediaBytes(10000);
    const QByteArray part(1000, 'x'); // never the body's bytes: appending to it shows
    const std::pair<QByteArray, bool> cases[] = {
        {"bytes 1000-9999/10000", true},
        {"bytes 1000-9999/*", true},
        {"Bytes 1000-9999/10000", true},
        {"  bytes 1000-9999/10000 ", true},
        {"bytes 1000-/10000", false},
        {"bytes 1000-999/10000", false},
        {"bytes 1000-99999/10000", false},
        {"bytes 1000-9999/9999", false},
        {"bytes 1000-9999/10000x", false},
        {"bytes 1000-9999/10000, 0-1/2", false},
        {"bytes 1000-9999", false},
        {"bytes 1000-9999/", false},
        {"bytes +1000-9999/10000", false},
        {"bytes 1000 -9999/10000", false},
        {"bytes  1000-9999/10000", false},
        {"bytes 1000-9999/-1", false},
        {"bytes 1000-99999999999999999999/*", false},
        {"bytes 1000-9999/0x2710", false},
        {"bytes=1000-9999/10000", false},
        {"items 1000-9999/10000", false},
    };
    for (const auto& item : cases) {
        const QByteArray header = item.first;
        const bool continues = item.second;
        SCOPED_TRACE(header.toStdString());
        QDir(root()).removeRecursively();
        writeFile(pathOf(key + ".part"), part);
        server.clearLog();
        server.route("/vod/filme.mp4", [&body, header](const LoopbackRequest& request) {
            if (!request.hasHeader("range"))
                return LoopbackReply::text(200, body, "video/mp4");
            LoopbackReply reply = LoopbackReply::text(206, body.mid(1000), "video/mp4");
            reply.headers.append({"Content-Range", header});
            return reply;
        });
        const OfflineDownloadResult result = fetch(server.urlText("/vod/filme.mp4"));
        QStringList ranges;
        for (const LoopbackRequest& request : server.requests())
            ranges.append(QString::fromLatin1(request.header("range")));
        EXPECT_EQ(ranges, continues ? QStringList{"bytes=1000-"} : (QStringList{"bytes=1000-", ""}));
        EXPECT_EQ(readWholeFile(result.filePath), continues ? part + body.mid(1000) : body);
        EXPECT_EQ(result.totalBytes, 10000);
    }
}

TEST_F(OfflineDownloaderTest, WithoutALengthTheTotalIsWhatArrived)
{
    auto reply = LoopbackReply::text(200, mediaBytes(3000), "video/mp4");
    reply.framing = LoopbackReply::Framing::untilClose;
    reply.splits = {1000, 2000};
    server.route("/film", reply);
    const OfflineDownloadResult result = fetch(server.urlText("/film"));
    EXPECT_EQ(result.filePath, pathOf(key + ".mp4"));
    EXPECT_EQ(result.totalBytes, 3000);
    for (qsizetype i = 0; i + 1 < progress.size(); ++i)
        EXPECT_EQ(progress[i].second, -1);
    EXPECT_EQ(progress.last(), std::make_pair(qint64(3000), qint64(3000)));
}

// A cut body keeps what arrived in the part, never under the final name, and the
// next run continues from it.
TEST_F(OfflineDownloaderTest, CutBodiesKeepThePartForTheNextRun)
{
    const QByteArray body = mediaBytes(9000);
    // (The pauses let the head be read before the close: an exchange that is over
    // before its head is looked at reports as a failure to connect.)
    auto cut = LoopbackReply::text(200, body.left(6000), "video/mp4");
    cut.announcedLength = body.size();
    cut.splits = {3000};
    cut.pieceDelay = 30ms;
    cut.closeAfterBody = true;
    server.route("/cut.mp4", cut);
    EXPECT_EQ(failureOf(server.urlText("/cut.mp4")), Downloader::interruptedMessage);
    // What reached us before the close is kept (the network layer may drop the
    // last bytes it held when it reports the failure).
    EXPECT_EQ(entries(), QStringList{key + ".part"});
    const QByteArray kept = readWholeFile(pathOf(key + ".part"));
    EXPECT_LE(kept.size(), 6000);
    EXPECT_EQ(kept, body.left(kept.size()));

    server.clearLog();
    server.route("/cut.mp4", [&body](const LoopbackRequest& request) { return LoopbackReply::ranged(request, body); });
    const OfflineDownloadResult result = fetch(server.urlText("/cut.mp4"));
    EXPECT_EQ(server.requests().first().header("range"),
              kept.isEmpty() ? QByteArray() : "bytes=" + QByteArray::number(kept.size()) + '-');
    EXPECT_EQ(readWholeFile(result.filePath), body);
    EXPECT_FALSE(QFile::exists(pathOf(key + ".part")));
}

TEST_F(OfflineDownloaderTest, ShortBodyOfAnnouncedRangeIsNoCopy)
{
    // The server promises the rest but closes early after a clean stop of its body.
    const QByteArray body = mediaBytes(8000);
    writeFile(pathOf(key + ".part"), body.left(2000));
    server.route("/short.mp4", [&body](const LoopbackRequest&) {
        LoopbackReply reply = LoopbackReply::text(206, body.mid(2000, 3000), "video/mp4");
        reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Range", "bytes 2000-7999/8000"));
        reply.framing = LoopbackReply::Framing::untilClose;
        reply.pieceDelay = 30ms;
        return reply;
    });
    EXPECT_EQ(failureOf(server.urlText("/short.mp4")), Downloader::interruptedMessage);
    EXPECT_EQ(entries(), QStringList{key + ".part"});
    EXPECT_EQ(readWholeFile(pathOf(key + ".part")), body.left(5000));
}

TEST_F(OfflineDownloaderTest, FailuresBecomeTheirSentences)
{
    OfflineDownloadLimits limits = quickLimits();
    // Limits a busy machine's loopback answers stay well inside, yet short for the stalls.
    limits.chunk = 1500ms;
    limits.head = 1500ms;
    makeDownloader(limits);
    auto stall = LoopbackReply::text(200, mediaBytes(4000), "video/mp4");
    stall.splits = {1000};
    stall.stallAfterPieces = 1;
    server.route("/stall.mp4", stall);
    auto silent = LoopbackReply::text(200, "x");
    silent.stallBeforeHead = true;
    server.route("/silent.mp4", silent);
    server.route("/forbidden.mp4", LoopbackReply::text(403, "no"));
    server.route("/to-file.mp4", LoopbackReply::redirect(302, "file:///etc/hostname"));
    server.redirectChain("/loop", 6, "/forbidden.mp4");
    server.route("/round.mp4", LoopbackReply::redirect(302, "/round.mp4"));
    server.route("/nowhere.mp4", LoopbackReply::redirect(302, ""));
    auto gone = LoopbackReply::text(200, "x");
    gone.dropBeforeHead = true;
    server.route("/gone.mp4", gone);

    // Its certificate comes from a test authority the client does not trust.
    LoopbackHttpServer secure(LoopbackHttpServer::Transport::tls);
    secure.route("/x.mp4", LoopbackReply::text(200, "x"));

    const struct {
        QString url;
        QString sentence;
    } cases[] = {
        {server.urlText("/stall.mp4"), Downloader::timeoutMessage},
        {server.urlText("/silent.mp4"), Downloader::timeoutMessage},
        {server.urlText("/forbidden.mp4"), Downloader::refusedMessage(403)},
        {server.urlText("/to-file.mp4"), Downloader::notHttpMessage},
        {server.urlText("/loop"), Downloader::tooManyRedirectsMessage},
        {server.urlText("/round.mp4"), Downloader::tooManyRedirectsMessage},
        {server.urlText("/nowhere.mp4"), Downloader::refusedMessage(302)},
        {server.urlText("/gone.mp4"), Downloader::connectMessage},
        {QStringLiteral("file:///etc/hostname"), Downloader::notHttpMessage},
        {QStringLiteral("ftp://127.0.0.1/x.mp4"), Downloader::notHttpMessage},
        {QStringLiteral("http://127.0.0.1:1/x.mp4"), Downloader::connectMessage},
        {secure.urlText("/x.mp4"), Downloader::tlsMessage},
    };
    for (const auto& item : cases)
        EXPECT_EQ(failureOf(item.url), item.sentence) << item.url.toStdString();
    EXPECT_EQ(readWholeFile(pathOf(key + ".part")), mediaBytes(1000)) << "the stalled copy keeps its part";
    EXPECT_FALSE(downloader->isDownloading(key));

    // A server that trickles a byte now and then never trips the chunk limit; the
    // progress rule ends it as the stall it is. Windows of a second, as a busy machine
    // can hold the server's thread for a good part of a shorter one.
    auto trickle = LoopbackReply::text(200, QByteArray(), "video/mp4");
    trickle.framing = LoopbackReply::Framing::chunked;
    trickle.endlessPiece = "x";
    trickle.pieceDelay = 20ms;
    server.route("/trickle.mp4", trickle);
    limits.progress = {.minimumBytes = 1024, .window = 1000ms};
    makeDownloader(limits);
    EXPECT_EQ(failureOf(server.urlText("/trickle.mp4")), Downloader::timeoutMessage);
}

TEST_F(OfflineDownloaderTest, HostFallbackIsRememberedAndHostStaysWithItsAddress)
{
    const QByteArray body = mediaBytes(5000);
    LoopbackHttpServer second;
    second.route("/movie.mp4", [&body](const LoopbackRequest& request) { return LoopbackReply::ranged(request, body); });
    server.route("/movie.mp4", LoopbackReply::redirect(302, second.urlText("/movie.mp4").toUtf8()));
    server.route("/other.mp4", [&body](const LoopbackRequest& request) { return LoopbackReply::ranged(request, body); });
    const QString port = QString::number(server.port());

    writeFile(pathOf(key + ".part"), body.left(1200));
    const OfflineDownloadResult result = fetch(QStringLiteral("http://media.invalid:") + port + QStringLiteral("/movie.mp4"));
    EXPECT_EQ(readWholeFile(result.filePath), body);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("host"), "media.invalid:" + port.toUtf8());
    EXPECT_EQ(server.requests()[0].header("range"), "bytes=1200-");
    ASSERT_EQ(second.requests().size(), 1);
    EXPECT_EQ(second.requests()[0].header("host"), "127.0.0.1:" + QByteArray::number(second.port()));
    EXPECT_EQ(second.requests()[0].header("range"), "bytes=1200-");
    EXPECT_EQ(downloader->resolvedHosts().value(QStringLiteral("media.invalid")), u"127.0.0.1");
    EXPECT_EQ(lookups->asked.size(), 1);

    // Later downloads from that host go straight to the address found.
    QFile::remove(result.filePath);
    fetch(QStringLiteral("http://media.invalid:") + port + QStringLiteral("/other.mp4"));
    EXPECT_EQ(lookups->asked.size(), 1);
    EXPECT_EQ(server.requests().last().header("host"), "media.invalid:" + port.toUtf8());

    // A playlist's relative addresses belong to the host name, not to the address it
    // was reached at, so every segment still carries the name.
    serveFixture(server, "/vod", encryptedHls());
    server.clearLog();
    fetch(QStringLiteral("http://media.invalid:") + port + QStringLiteral("/vod/media.m3u8"));
    ASSERT_EQ(server.requests().size(), 5);
    for (const LoopbackRequest& request : server.requests())
        EXPECT_EQ(request.header("host"), "media.invalid:" + port.toUtf8()) << request.path.toStdString();
}

TEST_F(OfflineDownloaderTest, PlaylistsFoundOnTheWaySwitchToHls)
{
    serveFixture(server, "/vod", encryptedHls());
    const QByteArray media = readWholeFile(QDir(encryptedHls().folder).filePath("media.m3u8"));
    auto typed = LoopbackReply::text(200, media, "application/vnd.apple.mpegurl");
    server.route("/vod/movie.mp4", typed);
    auto sniffed = LoopbackReply::text(200, "#extm3u" + media.mid(7), "video/mp4");
    server.route("/vod/film.mp4", sniffed);
    for (const char* path : {"/vod/movie.mp4", "/vod/film.mp4"}) {
        SCOPED_TRACE(path);
        QDir(root()).removeRecursively();
        const OfflineDownloadResult result = fetch(server.urlText(QLatin1String(path)));
        EXPECT_EQ(result.filePath, pathOf(key + ".hls/index.m3u8"));
        EXPECT_EQ(entries(), QStringList{key + ".hls"});
    }
}

TEST_F(OfflineDownloaderTest, EncryptedHlsCopyPlaysFromItsFolder)
{
    const HlsFixture& fixture = encryptedHls();
    serveFixture(server, "/vod", fixture);
    const OfflineDownloadResult result = fetch(server.urlText("/vod/media.m3u8"));
    const QDir copy(pathOf(key + ".hls"));
    EXPECT_EQ(result.filePath, copy.filePath("index.m3u8"));
    EXPECT_EQ(copy.entryList(QDir::Files, QDir::Name),
              QStringList({"asset_0000.bin", "index.m3u8", "segment_000000.ts", "segment_000001.ts",
                           "segment_000002.ts"}));
    EXPECT_EQ(readWholeFile(copy.filePath("asset_0000.bin")), readWholeFile(QDir(fixture.folder).filePath("key.bin")));
    EXPECT_EQ(readWholeFile(copy.filePath("segment_000002.ts")), readWholeFile(QDir(fixture.folder).filePath("seg_002.ts")));
    const QString index = QString::fromUtf8(readWholeFile(result.filePath));
    EXPECT_TRUE(index.contains(u"#EXT-X-KEY:METHOD=AES-128,URI=\"asset_0000.bin\",IV=0x"));
    EXPECT_EQ(fileMode(copy.path()), 0700);
    for (const QString& name : copy.entryList(QDir::Files))
        EXPECT_EQ(fileMode(copy.filePath(name)), 0600) << name.toStdString();
    EXPECT_FALSE(index.contains(u"127.0.0.1"));
    EXPECT_EQ(result.totalBytes, result.bytesReceived);
    EXPECT_EQ(progress.last(), std::make_pair(result.totalBytes, result.totalBytes));
    EXPECT_TRUE(decodesWithFfmpeg(result.filePath));

    // Unknown until a segment is stored; then the segments' average tells the share
    // done, never below what is stored.
    const qint64 firstSegment = QFileInfo(copy.filePath("segment_000000.ts")).size() +
                                QFileInfo(copy.filePath("asset_0000.bin")).size();
    for (const auto& [received, total] : progress) {
        if (received <= firstSegment)
            EXPECT_EQ(total, -1) << received;
        else
            EXPECT_GE(total, received);
    }
    const auto estimated = std::find_if(progress.cbegin(), progress.cend(), [&](const auto& report) {
        return report.second > 0 && report.first < result.totalBytes;
    });
    ASSERT_NE(estimated, progress.cend()) << "a share shows while the copy runs";
    EXPECT_GT(estimated->second, result.totalBytes / 2);
}

TEST_F(OfflineDownloaderTest, MasterBehindARedirectFollowsTheHighestBandwidth)
{
    serveFixture(server, "/cdn/low", encryptedHls());
    serveFixture(server, "/cdn/high", fragmentedHls());
    server.route("/cdn/master.m3u8",
                 LoopbackReply::text(200,
                                     "#EXTM3U\n"
                                     "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=3000000,BANDWIDTH=900000\nlow/media.m3u8\n"
                                     "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=2000000,BANDWIDTH=2500000\nhigh/media.m3u8\n",
                                     "application/vnd.apple.mpegurl"));
    server.route("/start/show.m3u8", LoopbackReply::redirect(302, "/cdn/master.m3u8"));
    const OfflineDownloadResult result = fetch(server.urlText("/start/show.m3u8"));
    EXPECT_EQ(server.count("/cdn/low/media.m3u8"), 0);
    EXPECT_EQ(server.count("/cdn/high/init.mp4"), 1);
    const QString index = QString::fromUtf8(readWholeFile(result.filePath));
    EXPECT_TRUE(index.contains(u"#EXT-X-MAP:URI=\"asset_0000.mp4\""));
    EXPECT_TRUE(index.contains(u"segment_000000.m4s"));
    EXPECT_TRUE(decodesWithFfmpeg(result.filePath));
}

TEST_F(OfflineDownloaderTest, PlaylistsThatCannotBeCopiedAreRefused)
{
    const QByteArray segment = "\n#EXTINF:2,\nseg.ts\n";
    server.route("/seg.ts", LoopbackReply::text(200, "data"));
    const struct {
        const char* name;
        QByteArray text;
        QString sentence;
    } cases[] = {
        {"live", "#EXTM3U" + segment, Downloader::liveMessage},
        {"byte ranges", "#EXTM3U\n#EXT-X-BYTERANGE:100@0" + segment + "#EXT-X-ENDLIST\n", Downloader::byteRangeMessage},
        {"not a playlist", "<html>" + segment + "#EXT-X-ENDLIST\n", Downloader::invalidPlaylistMessage},
        {"no segments", "#EXTM3U\n#EXT-X-ENDLIST\n", Downloader::noSegmentsMessage},
        {"local segment", "#EXTM3U\n#EXTINF:2,\nseg.ts\n#EXTINF:2,\nfile:///etc/hostname\n#EXT-X-ENDLIST\n",
         Downloader::notHttpMessage},
        {"local key", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"file:///etc/hostname\"" + segment + "#EXT-X-ENDLIST\n",
         Downloader::notHttpMessage},
        {"too deep", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlist.m3u8\n", Downloader::tooDeepMessage},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        server.clearLog();
        server.route("/list.m3u8", LoopbackReply::text(200, item.text, "application/vnd.apple.mpegurl"));
        EXPECT_EQ(failureOf(server.urlText("/list.m3u8")), item.sentence);
        EXPECT_EQ(server.count("/seg.ts"), 0);
        EXPECT_FALSE(QFileInfo::exists(pathOf(key + ".hls")));
    }
    // "  #EXTM3U" after white space is a playlist.
    server.route("/list.m3u8", LoopbackReply::text(200, "  \n#EXTM3U" + segment + "#EXT-X-ENDLIST\n"));
    EXPECT_EQ(failureOf(server.urlText("/list.m3u8")), u"ok");
}

TEST_F(OfflineDownloaderTest, HlsResumeSkipsFinishedFiles)
{
    const HlsFixture& fixture = encryptedHls();
    serveFixture(server, "/vod", fixture);
    const QString part = pathOf(key + ".hls.part");
    writeFile(QDir(part).filePath("segment_000000.ts"), readWholeFile(QDir(fixture.folder).filePath("seg_000.ts")));
    writeFile(QDir(part).filePath("segment_000001.ts"), QByteArray());
    writeFile(QDir(part).filePath("segment_000002.ts.part"), "half");
    const OfflineDownloadResult result = fetch(server.urlText("/vod/media.m3u8"));
    EXPECT_EQ(server.count("/vod/seg_000.ts"), 0);
    EXPECT_EQ(server.count("/vod/seg_001.ts"), 1);
    EXPECT_EQ(server.count("/vod/seg_002.ts"), 1);
    EXPECT_EQ(server.count("/vod/key.bin"), 1);
    EXPECT_EQ(progress.first().second, -1);
    EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_TRUE(decodesWithFfmpeg(result.filePath));
}

TEST_F(OfflineDownloaderTest, CutSegmentKeepsThePartFolder)
{
    const HlsFixture& fixture = encryptedHls();
    serveFixture(server, "/vod", fixture);
    const QByteArray segment = readWholeFile(QDir(fixture.folder).filePath("seg_001.ts"));
    // A body short of its length is no segment: it never takes the segment's name.
    auto cut = LoopbackReply::text(200, segment.left(1000));
    cut.announcedLength = segment.size();
    cut.pieceDelay = 30ms;
    cut.closeAfterBody = true;
    server.route("/vod/seg_001.ts", cut);
    EXPECT_EQ(failureOf(server.urlText("/vod/media.m3u8")), Downloader::interruptedMessage);
    const QDir part(pathOf(key + ".hls.part"));
    EXPECT_TRUE(QFileInfo(part.filePath("segment_000000.ts")).size() > 0);
    EXPECT_FALSE(part.exists("segment_000001.ts"));
    EXPECT_LE(QFileInfo(part.filePath("segment_000001.ts.part")).size(), 1000);
    EXPECT_FALSE(QFileInfo::exists(pathOf(key + ".hls")));
}

TEST_F(OfflineDownloaderTest, PauseEndsTheCopyAsCancelledAndKeepsThePart)
{
    auto slow = LoopbackReply::text(200, mediaBytes(20000), "video/mp4");
    slow.splits = {1000, 2000, 3000};
    slow.stallAfterPieces = 2;
    server.route("/slow.mp4", slow);
    bool cancelled = false;
    bool ended = false;
    auto running = [&]() -> QCoro::Task<> {
        try {
            auto copying = downloader->download(key, [&](qint64 received, qint64) {
                if (received >= 2000)
                    downloader->pause(key);
            }, server.urlText("/slow.mp4"));
            co_await std::move(copying);
        } catch (const OfflineDownloadCancelled&) {
            cancelled = true;
        }
        ended = true;
    };
    runTask(running());
    EXPECT_TRUE(ended);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(downloader->isDownloading(key));
    EXPECT_EQ(QFileInfo(pathOf(key + ".part")).size(), 2000);
}

// Whether this process holds `path` open (a deleted file still held open is listed
// with " (deleted)" after its name).
bool heldOpen(const QString& path)
{
    const QByteArray target = QFileInfo(path).absoluteFilePath().toUtf8();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char link[4096];
        const ssize_t length = ::readlink(descriptors.filePath(entry).toLocal8Bit().constData(), link, sizeof link);
        if (length <= 0)
            continue;
        const QByteArray named(link, length);
        if (named == target || named == target + " (deleted)")
            return true;
    }
    return false;
}

// Deleting a running copy stops it and removes its files in the same turn; its part
// file must be closed by then, not on a later turn when the copy notices the stop
// (Windows deletes no file that is open).
TEST_F(OfflineDownloaderTest, DeletingARunningCopyClosesItsPartFirst)
{
    auto slow = LoopbackReply::text(200, mediaBytes(20000), "video/mp4");
    slow.splits = {1000, 2000, 3000};
    slow.stallAfterPieces = 2;
    server.route("/slow.mp4", slow);
    const QString part = pathOf(key + ".part");
    std::optional<bool> openBefore;
    std::optional<bool> openAfter;
    bool cancelled = false;
    auto running = [&]() -> QCoro::Task<> {
        try {
            auto copying = downloader->download(key, [&](qint64 received, qint64) {
                if (received < 2000 || openBefore)
                    return;
                openBefore = heldOpen(part);
                auto deleting = downloader->deleteFiles(QString(), key, QString());
                openAfter = heldOpen(part);
                EXPECT_FALSE(QFileInfo::exists(part));
            }, server.urlText("/slow.mp4"));
            co_await std::move(copying);
        } catch (const OfflineDownloadCancelled&) {
            cancelled = true;
        }
    };
    runTask(running());
    EXPECT_EQ(openBefore, true);
    EXPECT_EQ(openAfter, false) << "closed before it was removed";
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(entries().isEmpty());
}

// Progress comes at most once an interval, but what a quick burst stored before the
// server went quiet is still reported, so the card does not stay behind the file.
TEST_F(OfflineDownloaderTest, AQuietServerStillGetsItsLastBytesReported)
{
    OfflineDownloadLimits limits = quickLimits();
    limits.progressInterval = 200ms;
    limits.chunk = 60000ms;
    makeDownloader(limits);
    auto burst = LoopbackReply::text(200, mediaBytes(20000), "video/mp4");
    burst.splits = {1000, 2000, 3000};
    burst.stallAfterPieces = 3;
    burst.pieceDelay = 20ms; // three reads, so two fall inside the first interval
    server.route("/burst.mp4", burst);
    qint64 lastReported = 0;
    auto running = [&]() -> QCoro::Task<> {
        try {
            auto copying = downloader->download(key, [&](qint64 received, qint64) {
                lastReported = received;
                if (received >= 3000)
                    downloader->pause(key);
            }, server.urlText("/burst.mp4"));
            co_await std::move(copying);
        } catch (const OfflineDownloadCancelled&) {
        }
    };
    runTask(running());
    EXPECT_EQ(lastReported, 3000);
    EXPECT_EQ(QFileInfo(pathOf(key + ".part")).size(), 3000);
}

TEST_F(OfflineDownloaderTest, SecondDownloadOfARunningKeyIsRefused)
{
    auto slow = LoopbackReply::text(200, mediaBytes(2000), "video/mp4");
    slow.stallBeforeHead = true;
    server.route("/slow.mp4", slow);
    std::optional<QString> first;
    auto running = [&]() -> QCoro::Task<> {
        try {
            auto copying = downloader->download(key, {}, server.urlText("/slow.mp4"));
            co_await std::move(copying);
        } catch (const OfflineDownloadCancelled&) {
            first = QStringLiteral("cancelled");
        }
    };
    auto task = running();
    EXPECT_TRUE(downloader->isDownloading(key));
    EXPECT_EQ(failureOf(server.urlText("/slow.mp4")), Downloader::alreadyRunningMessage);
    downloader->close();
    runTask(std::move(task));
    EXPECT_EQ(first, QStringLiteral("cancelled"));
}

TEST_F(OfflineDownloaderTest, DeletingStaysInsideTheDownloadsFolder)
{
    const QString outside = QDir(folder.path()).filePath("precious.txt");
    writeFile(outside, "keep");
    writeFile(pathOf(key + ".part"), "part");
    writeFile(pathOf(key + ".hls/index.m3u8"), "#EXTM3U");
    writeFile(pathOf(key + ".hls.part/segment_000000.ts"), "x");
    const QString other = hashing::sha256Hex(QStringLiteral("outro"));
    writeFile(pathOf(other + ".mp4"), "other");

    runTask(downloader->deleteFiles(outside, key, pathOf("../precious.txt")));
    EXPECT_EQ(readWholeFile(outside), "keep");
    EXPECT_EQ(entries(), QStringList{other + ".mp4"});
    runTask(downloader->deleteFiles(pathOf(key + ".hls/index.m3u8"), key, QString()));
    EXPECT_EQ(entries(), QStringList{other + ".mp4"});

    const auto refused = taskError<FormatError>(downloader->deleteFiles(outside, QStringLiteral("../.."), QString()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), Downloader::invalidKeyMessage);
    EXPECT_EQ(readWholeFile(outside), "keep");
}

TEST_F(OfflineDownloaderTest, ACopyStopsWhileTheDeviceStillHasItsMarginOfRoom)
{
    const QByteArray body = mediaBytes(3 * 1024 * 1024);
    server.route("/movie.mp4", [body](const LoopbackRequest& request) { return LoopbackReply::ranged(request, body); });
    // A margin no disk of this machine can keep: the copy must stop before it writes,
    // and the part stays for a later resume.
    OfflineDownloadLimits limits = quickLimits();
    limits.freeSpaceMargin = qint64(1) << 60;
    makeDownloader(limits);
    EXPECT_EQ(failureOf(server.urlText("/movie.mp4")), NoSpaceError::sentence);
    EXPECT_EQ(QFileInfo(pathOf(key + ".part")).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(pathOf(key + ".mp4")));
    // With room to spare the same copy goes through whole.
    makeDownloader();
    EXPECT_EQ(failureOf(server.urlText("/movie.mp4")), "ok");
    EXPECT_EQ(QFileInfo(pathOf(key + ".mp4")).size(), body.size());
}

TEST_F(OfflineDownloaderTest, ALargeDeviceWithLittleOfItFreeTakesEveryCopyThatFits)
{
    // 16 GiB with 120 MiB free: less than a hundredth of the device, and room for an
    // 8 MiB movie above the margin, but not for a 100 MiB one.
    NearlyFullDisk disk(root(), 16, 120);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a loop file system needs privileges (and mkfs.ext4) this run lacks";
    ASSERT_LT(disk.freeBytes() * 100, disk.totalBytes());
    const QByteArray body = mediaBytes(8 * 1024 * 1024);
    server.route("/movie.mp4", [body](const LoopbackRequest& request) { return LoopbackReply::ranged(request, body); });
    EXPECT_EQ(failureOf(server.urlText("/movie.mp4")), "ok");
    EXPECT_EQ(QFileInfo(pathOf(key + ".mp4")).size(), body.size());

    // A copy whose announced size does not fit is refused before a byte is written.
    const QByteArray large = mediaBytes(100 * 1024 * 1024);
    server.route("/large.mp4", [large](const LoopbackRequest& request) { return LoopbackReply::ranged(request, large); });
    const qint64 before = disk.freeBytes();
    EXPECT_EQ(failureOf(server.urlText("/large.mp4")), NoSpaceError::sentence);
    EXPECT_LE(QFileInfo(pathOf(key + ".part")).size(), 0);
    EXPECT_GE(disk.freeBytes(), before - 1024 * 1024);
}
