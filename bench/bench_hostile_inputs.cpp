// Hostile servers and inputs, measured: the peak resident memory above the idle figure
// while a guide and a playlist download read an endless body, the memory and time of
// a small gzip guide of deeply nested programmes, the time of one element with 100000
// attributes, of JSON objects keyed by id, the worst stall of the UI loop while the
// Xtream catalog reads a 30 MB answer, and (unless given --quick) how long a body at
// one byte a second and an answer after 20 s take with the default limits.
// The parsers of hostile files: the peak memory of a playlist of 400000 entries of 11
// attributes each replacing the last, the time of a caption line of 1 and 5 MiB of
// unclosed markup, and the memory and time of the densest HLS playlist the offline
// copy accepts. `--only=m3u,captions,hls` runs only the sections named (the others
// are downloads, guide, json, xtream, slow); `--caption-sizes=1` and
// `--caption-kinds=subrip-angle` narrow the caption runs.
#include "bench_support.h"
#include "core/base/errors.h"
#include "core/base/json.h"
#include "services/guide/epg_service.h"
#include "services/ingestion/m3u_parser.h"
#include "services/ingestion/m3u_stream_parser.h"
#include "services/ingestion/playlist_downloader.h"
#include "services/offline/hls_playlist.h"
#include "services/xtream/direct_xtream_catalog.h"
#include "support/fake_xtream_panel.h"
#include "support/gzip_bytes.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "video/caption_parsers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

using namespace orvik;
using namespace orvik::testing;
using bench::peakMb;
using bench::resetPeak;

namespace {

// Turns a run into the text its report line ends with: "ok" when the body returns, otherwise the
// message of what it threw. A refusal is the expected end of several of these runs, so it must not
// stop the bench. Anything thrown that is neither a FormatError nor a std::exception still passes
// through.
template <typename Body>
QString outcomeOf(Body&& body)
{
    try {
        body();
        return QStringLiteral("ok");
    } catch (const FormatError& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

// Both downloads read the same endless route, one after the other, each in its own block so that
// the first service is gone before the second takes its idle figure.
void endlessDownloads()
{
    LoopbackHttpServer server;
    auto endless = LoopbackReply::text(200, QByteArray());
    // A body that ends only when the connection closes announces no length, so the reader can't
    // refuse it up front and has to count what arrives.
    endless.framing = LoopbackReply::Framing::untilClose;
    endless.endlessPiece = QByteArray(256 * 1024, ' ');
    server.route(QStringLiteral("/endless"), endless);

    {
        EpgService service(std::make_unique<HttpClient>());
        // Taken once the server and the service exist, so their memory belongs to the idle figure
        // and the difference printed below is the download's own.
        const double idle = resetPeak();
        QElapsedTimer timer;
        timer.start();
        const QString outcome =
            outcomeOf([&] { runTask(service.download({}, QStringLiteral("s1"), server.urlText(QStringLiteral("/endless")))); });
        std::printf("guide, endless body (50 MiB cap): peak %.0f MB above idle %.0f MB, %.1f s: %s\n", peakMb() - idle,
                    idle, timer.elapsed() / 1000.0, qPrintable(outcome));
    }
    {
        QTemporaryDir dir;
        // The downloader asks for its folder through a callback that holds `dir` by reference, so
        // `dir` has to be declared first and outlive it.
        PlaylistDownloader downloader(std::make_unique<HttpClient>(), PlaylistDownloadLimits{},
                                      [&dir] { return dir.path(); });
        const double idle = resetPeak();
        QElapsedTimer timer;
        timer.start();
        // The cleanup belongs to a finished download; when the download throws, it is skipped and
        // the message becomes the outcome.
        const QString outcome =
            outcomeOf([&] { runTask(downloader.downloadToFile(server.urlText(QStringLiteral("/endless")))).cleanup(); });
        std::printf("playlist, endless body (150 MiB cap, to disk): peak %.0f MB above idle %.0f MB, %.1f s: %s\n",
                    peakMb() - idle, idle, timer.elapsed() / 1000.0, qPrintable(outcome));
    }
}

// With the default limits: a body at one byte a second ends as a time-out, and an
// answer that takes 20 s (longer than the factory's 15 s connection limit) arrives.
void slowServers()
{
    using namespace std::chrono_literals;
    LoopbackHttpServer server;
    auto trickle = LoopbackReply::text(200, QByteArray());
    trickle.framing = LoopbackReply::Framing::chunked;
    trickle.endlessPiece = "<";
    trickle.pieceDelay = 1000ms;
    server.route(QStringLiteral("/trickle"), trickle);
    auto late = LoopbackReply::text(200, "#EXTM3U\n#EXTINF:-1,Canal\nhttp://example.test/canal.ts\n");
    late.headDelay = 20000ms;
    server.route(QStringLiteral("/get.php"), late);
    // Only the connection limit is set; the other options keep the defaults that this section is
    // there to measure.
    const HttpClientOptions factoryLike{.connectionTimeout = 15000ms};

    {
        EpgService service(std::make_unique<HttpClient>(factoryLike));
        QElapsedTimer timer;
        timer.start();
        const QString outcome =
            outcomeOf([&] { runTask(service.download({}, QStringLiteral("s1"), server.urlText(QStringLiteral("/trickle")))); });
        std::printf("guide, one byte a second: ended after %.1f s: %s\n", timer.elapsed() / 1000.0, qPrintable(outcome));
    }
    QTemporaryDir dir;
    PlaylistDownloader downloader(std::make_unique<HttpClient>(factoryLike), PlaylistDownloadLimits{},
                                  [&dir] { return dir.path(); });
    // The second path carries a query although its route was registered as the bare path. The
    // label printed below depends on an exact match with the first path.
    for (const QString& path : {QStringLiteral("/trickle"), QStringLiteral("/get.php?username=a&password=b")}) {
        QElapsedTimer timer;
        timer.start();
        const QString outcome = outcomeOf([&] { runTask(downloader.downloadToFile(server.urlText(path))).cleanup(); });
        std::printf("playlist, %s: ended after %.1f s: %s\n",
                    path == u"/trickle" ? "one byte a second" : "an answer after 20 s", timer.elapsed() / 1000.0,
                    qPrintable(outcome));
    }
}

// Measures a guide that opens elements and closes none. The body goes straight to the parser,
// already packed, so no network time is in the figure. With "<programme>", 11 bytes, the text is 4
// + 4000000 * 11 = 44000004 bytes, printed as 41 MB; with "<x>" it is 12000004 bytes, printed as
// 11 MB.
void nestedElements(const QByteArray& open)
{
    const int levels = 4000000;
    QByteArray xml = "<tv>";
    xml.reserve(levels * open.size() + 16);
    for (int i = 0; i < levels; ++i)
        xml += open;
    const QByteArray packed = gzip(xml);
    const qsizetype unpacked = xml.size();
    // The unpacked text is dropped before the idle figure is taken; kept, it would raise that
    // figure by tens of megabytes and hide as much of the parser's own use. Its size was saved
    // above for the report.
    xml = QByteArray();
    const double idle = resetPeak();
    QElapsedTimer timer;
    timer.start();
    const QString outcome = outcomeOf(
        [&] { EpgService::parseBody(packed, QStringLiteral("s1"), {}, Instant::now(), EpgLimits{}); });
    std::printf("guide, %d nested %s (%lld KB gzip, %lld MB unpacked): peak %.0f MB above idle, %.2f s: %s\n",
                levels, open.constData(), static_cast<long long>(packed.size() / 1024), static_cast<long long>(unpacked >> 20),
                peakMb() - idle, timer.elapsed() / 1000.0, qPrintable(outcome));
}

void manyAttributes()
{
    // The same element is parsed without and with a document type declaration, and the label in
    // the report goes by that alone: "scanner" without one, "reader" with one.
    for (const QByteArray& doctype : {QByteArray(), QByteArray("<!DOCTYPE tv [<!ENTITY e \"x\">]>")}) {
        QByteArray xml = doctype + "<tv><programme channel=\"c\"";
        // The names run from a0 to a99999 and never repeat, since XML forbids the same attribute
        // twice in an element and a repeat could end the parse early.
        for (int i = 0; i < 100000; ++i)
            xml += " a" + QByteArray::number(i) + "='1'";
        xml += "><title>t</title></programme></tv>";
        QElapsedTimer timer;
        timer.start();
        const QString outcome =
            outcomeOf([&] { EpgService::parseBody(xml, QStringLiteral("s1"), {}, Instant::now(), EpgLimits{}); });
        std::printf("guide, one element with 100000 attributes (%s): %.3f s: %s\n",
                    doctype.isEmpty() ? "scanner" : "reader", timer.elapsed() / 1000.0, qPrintable(outcome));
    }
}

// One film as a panel lists it; only the id, the number, the name and the poster address change
// from row to row. The accented letters are written as UTF-8 bytes, and a hex escape takes in
// every hex digit that follows it, so a letter from a to f right after one would need the literal
// split.
QByteArray movieRow(int id)
{
    return "{\"stream_id\":" + QByteArray::number(id) + ",\"num\":" + QByteArray::number(id)
        + ",\"name\":\"Filme n\xC3\xBAmero " + QByteArray::number(id)
        + "\",\"stream_type\":\"movie\",\"stream_icon\":\"http://img.example/posters/" + QByteArray::number(id)
        + ".jpg\",\"rating\":\"7.1\",\"rating_5based\":3.55,\"added\":\"1700000000\",\"category_id\":\"1\","
          "\"container_extension\":\"mp4\",\"custom_sid\":\"\",\"direct_source\":\"\",\"plot\":\"Uma hist\xC3\xB3ria "
          "longa o bastante para parecer com a de um painel de verdade.\"}";
}

// Builds an object with the ids as member names, where a list would be the usual shape: a count of
// 2 gives {"0":{...},"1":{...}}, and 0 gives {}.
QByteArray keyedAnswer(int count)
{
    QByteArray json = "{";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            json += ',';
        json += "\"" + QByteArray::number(i) + "\":" + movieRow(i);
    }
    return json + "}";
}

void jsonObjects()
{
    for (int count : {100000, 200000}) {
        const QByteArray keyed = keyedAnswer(count);
        QElapsedTimer timer;
        timer.start();
        Value value = json::decodeUtf8(keyed);
        const double decoded = timer.elapsed() / 1000.0;
        const qsizetype members = value.toMap().size();
        // Restarted after the members are counted, so the count falls in neither time. Assigning
        // an empty value then releases the decoded tree, which is the second thing measured.
        timer.restart();
        value = Value();
        std::printf("json, object of %d keys (%lld MB): decoded in %.2f s, %lld members, dropped in %lld ms\n", count,
                    static_cast<long long>(keyed.size() >> 20), decoded, static_cast<long long>(members),
                    static_cast<long long>(timer.elapsed()));
    }
}

// Measures how long the UI loop is held while a large answer is read, and again while that answer
// leaves the cache. A short timer runs on this thread, and the longest gap between two of its
// ticks is the stall.
void catalogStall()
{
    FakePanel panel;
    panel.answer(QStringLiteral("get_vod_categories"), QByteArray(R"([{"category_id":"1","category_name":"Filmes"}])"));
    int count = 0;
    QByteArray answer;
    // Each pass builds the answer anew with 20000 more rows until it reaches 30 MiB, so `count`
    // ends as the number of films in the answer and is what the report prints.
    while (answer.size() < 30 * 1024 * 1024)
        answer = keyedAnswer(count += 20000);
    panel.answer(QStringLiteral("get_vod_streams"), answer, QStringLiteral("1"));
    DirectXtreamCatalogOptions options;
    options.requestLimit = std::chrono::minutes(5);
    DirectXtreamCatalog catalog(options);

    QElapsedTimer sinceTick;
    qint64 worst = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // restart() returns the milliseconds since the last tick and starts the next gap. An idle
        // loop gives about 5, the timer's interval; a loop held for 200 ms gives at least 200.
        worst = std::max(worst, sinceTick.restart());
    });
    QElapsedTimer timer;
    timer.start();
    // Must be started before the first tick, because restarting a QElapsedTimer that was never
    // started is undefined.
    sinceTick.start();
    ticker.start();
    const RemoteCatalogPage page = runTask(catalog.items(QStringLiteral("3f2b8c1e-9a4d-4e7f-8b6a-1c2d3e4f5a6b"),
                                                         panel.credentials(), QStringLiteral("Filmes"),
                                                         ContentKind::movies, 120, QString(), QStringLiteral("playlist")));
    const double seconds = timer.elapsed() / 1000.0;
    // Saved before the reset below, so that each figure covers its own phase.
    const qint64 worstWhileReading = worst;
    // Twelve other answers push the large one out of the cache.
    worst = 0;
    // Each call names a different source, so that its answer is an entry of its own and not a
    // repeat of the one before.
    for (int i = 0; i < 12; ++i)
        runTask(catalog.categories(QStringLiteral("source-") + QString::number(i), panel.credentials(), ContentKind::live));
    ticker.stop();
    std::printf("xtream, %d movies keyed by id (%lld MB): %.2f s, worst UI stall %lld ms, %lld items in the page of %lld; "
                "worst UI stall while it leaves the cache %lld ms\n",
                count, static_cast<long long>(answer.size() >> 20), seconds, static_cast<long long>(worstWhileReading),
                static_cast<long long>(page.items.size()), static_cast<long long>(page.total),
                static_cast<long long>(worst));
}

// 400000 #EXTINF lines in a row, each replacing the one before as the pending entry,
// and one address at the end.
QByteArray replacedEntries(int attributes)
{
    QByteArray text = "#EXTM3U\n";
    for (int i = 0; i < 400000; ++i) {
        text += "#EXTINF:-1";
        // The names within an entry are distinct: with two attributes, entry 7 reads `#EXTINF:-1
        // a0="1" a1="1",Canal 7`.
        for (int a = 0; a < attributes; ++a)
            text += " a" + QByteArray::number(a) + "=\"1\"";
        text += ",Canal " + QByteArray::number(i) + "\n";
    }
    return text + "http://example.test/live/1.ts\n";
}

void manyAttributeEntries()
{
    for (int attributes : {10, 11}) {
        const QByteArray bytes = replacedEntries(attributes);
        {
            // Decoded before the idle figure is taken, so the peak shows what the parser adds to
            // the text it is given. The block ends the text's life before the streamed run takes
            // its own idle figure.
            const QString text = QString::fromUtf8(bytes);
            const double idle = resetPeak();
            QElapsedTimer timer;
            timer.start();
            const QString outcome = outcomeOf([&] { M3uParser().parse(text, std::nullopt, std::nullopt, "s1"); });
            std::printf("m3u, 400000 entries of %d attributes (%lld MB), in memory: peak %.0f MB above idle, %.2f s: %s\n",
                        attributes, static_cast<long long>(bytes.size() >> 20), peakMb() - idle,
                        timer.elapsed() / 1000.0, qPrintable(outcome));
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.m3u"));
        {
            // The block closes the file, which writes out what is still buffered, before the
            // parser opens the same path.
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
        }
        const double idle = resetPeak();
        QElapsedTimer timer;
        timer.start();
        const QString outcome = outcomeOf([&] {
            // The callback drops each batch it is handed, so the peak is that of the parsing and
            // not of a list kept by the receiver.
            runTask(M3uStreamParser::parseFileBatches(
                path, std::nullopt, std::nullopt, [](QList<ChannelItem>) -> QCoro::Task<void> { co_return; }, {}, "s1"));
        });
        std::printf("m3u, 400000 entries of %d attributes, streamed from a file: peak %.0f MB above idle, %.2f s: %s\n",
                    attributes, peakMb() - idle, timer.elapsed() / 1000.0, qPrintable(outcome));
    }
}

// Reads `name=1,5` as the numbers 1 and 5. The first argument that matches wins, and the fallback
// serves only when none does. A piece that is not a number, or is empty, becomes 0.
QList<int> listArgument(const QStringList& arguments, const QString& name, QList<int> fallback)
{
    for (const QString& argument : arguments) {
        if (!argument.startsWith(name + u'='))
            continue;
        QList<int> values;
        for (const QString& piece : argument.sliced(name.size() + 1).split(u','))
            values.append(piece.toInt());
        return values;
    }
    return fallback;
}

// As above, for words. An argument with nothing after the equals sign gives one empty word, not an
// empty list, so `--only=` selects no section at all.
QStringList wordsArgument(const QStringList& arguments, const QString& name, QStringList fallback)
{
    for (const QString& argument : arguments)
        if (argument.startsWith(name + u'='))
            return argument.sliced(name.size() + 1).split(u',');
    return fallback;
}

// One cue whose text is one line of unclosed markup, the whole file `mib` MiB.
void unclosedMarkup(const QStringList& arguments)
{
    // One way of leaving markup open: the piece repeated to fill the line, the header that makes
    // the text a single cue, and which of the two parsers reads it.
    struct Kind {
        const char* name;
        const char* header;
        QString piece;
        bool webVtt;
    };
    const Kind kinds[] = {
        {"subrip-angle", "1\n00:00:01,000 --> 00:00:02,000\n", QStringLiteral("<"), false},
        {"subrip-brace", "1\n00:00:01,000 --> 00:00:02,000\n", QStringLiteral("{\\"), false},
        {"webvtt-angle", "WEBVTT\n\n00:01.000 --> 00:02.000\n", QStringLiteral("<"), true},
    };
    const QStringList chosen =
        wordsArgument(arguments, QStringLiteral("--caption-kinds"), {"subrip-angle", "subrip-brace", "webvtt-angle"});
    for (int mib : listArgument(arguments, QStringLiteral("--caption-sizes"), {1, 5})) {
        for (const Kind& kind : kinds) {
            if (!chosen.contains(QLatin1String(kind.name)))
                continue;
            QString text = QString::fromLatin1(kind.header);
            // One character is kept back for the closing line break. At 1 MiB the text stops at
            // 1048575 characters, and the break makes it 1048576. The two-character piece can end
            // one short, as it is added only when it fits whole.
            const qsizetype size = qsizetype(mib) * 1024 * 1024 - 1;
            while (text.size() + kind.piece.size() <= size)
                text += kind.piece;
            text += u'\n';
            QElapsedTimer timer;
            timer.start();
            const video::CaptionTrack track = kind.webVtt ? video::parseWebVtt(text) : video::parseSubRip(text);
            std::printf("captions, %s, one line of %d MiB: %.3f s, %lld cue of %lld characters\n", kind.name, mib,
                        timer.elapsed() / 1000.0, static_cast<long long>(track.cues.size()),
                        static_cast<long long>(track.cues.isEmpty() ? 0 : track.cues[0].text.size()));
        }
    }
}

// The densest media playlist under the 5 MiB the copy reads: one-character segment
// lines. Measured: the text, every source checked, and the local index written.
void denseHlsPlaylist()
{
    QByteArray bytes = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    const QByteArray end = "#EXT-X-ENDLIST\n";
    // The 2 is the length of one segment line, and the end tag's room is kept free. The header
    // takes 32 bytes and the end tag 15, so 2621416 segment lines fit and the whole is 5242879
    // bytes, one under the limit.
    while (bytes.size() + 2 + end.size() <= 5 * 1024 * 1024)
        bytes += "s\n";
    bytes += end;
    const Url base = *Url::parse(u"http://cdn.example/vod/media.m3u8");
    QTemporaryDir dir;
    const double idle = resetPeak();
    QElapsedTimer timer;
    timer.start();
    // Declared outside the measured body so that the report can print them even when it throws;
    // they then keep what was reached, 0 if nothing was.
    qint64 segments = 0;
    qint64 indexBytes = 0;
    const QString outcome = outcomeOf([&] {
        // Decoded inside the measured body, unlike the playlist text of the m3u section, so the
        // text counts towards the peak here.
        const QString text = QString::fromUtf8(bytes);
        const offline::HlsLocalCopy copy(text, base);
        segments = copy.segmentCount();
        // Walks the sources one at a time until next() has no more. One without an address, or
        // with an address that is not http, ends the run, and the message shows in the report.
        for (auto sources = copy.resources(); const auto resource = sources.next();)
            if (!resource->uri || !resource->uri->isHttp())
                throw std::runtime_error("not http");
        QFile index(dir.filePath(QStringLiteral("index.m3u8")));
        index.open(QIODevice::WriteOnly);
        // A write that yields no size is kept as -1, and the shift in the report leaves it at -1,
        // which sets it apart from a small index shown as 0 MB.
        indexBytes = copy.writeIndex(index).value_or(-1);
    });
    std::printf("hls, %lld segment lines (%.2f MiB): peak %.0f MB above idle, %.2f s, index of %lld MB: %s\n",
                static_cast<long long>(segments), bytes.size() / 1048576.0, peakMb() - idle, timer.elapsed() / 1000.0,
                static_cast<long long>(indexBytes >> 20), qPrintable(outcome));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QStringList only = wordsArgument(arguments, QStringLiteral("--only"), {});
    // Runs a section when no `--only` was given or when its name is in the list. The order is that
    // of the calls below, whatever the order in the argument, and an unknown name runs nothing.
    auto section = [&](const char* name, const std::function<void()>& body) {
        if (only.isEmpty() || only.contains(QLatin1String(name)))
            body();
    };
    section("downloads", endlessDownloads);
    section("guide", [] {
        nestedElements("<programme>");
        nestedElements("<x>");
        manyAttributes();
    });
    section("json", jsonObjects);
    section("xtream", catalogStall);
    section("m3u", manyAttributeEntries);
    section("captions", [&] { unclosedMarkup(arguments); });
    section("hls", denseHlsPlaylist);
    // About two and a half minutes: the default limits are measured as they stand.
    if (!arguments.contains(QStringLiteral("--quick")))
        section("slow", slowServers);
    return bench::finish();
}
