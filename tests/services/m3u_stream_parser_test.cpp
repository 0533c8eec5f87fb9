#include "core/base/errors.h"
#include "services/ingestion/m3u_parser.h"
#include "services/ingestion/m3u_grammar.h"
#include "services/ingestion/m3u_stream_parser.h"
#include "services/ingestion/playlist_text_decoder.h"
#include "core/base/json.h"
#include "support/random_playlist.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoroTimer>
#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

QByteArray entries(int from, int count, const QByteArray& separator = "\n")
{
    QByteArray text;
    for (int i = from; i < from + count; ++i)
        text += "#EXTINF:-1 tvg-id=\"c" + QByteArray::number(i) + "\" group-title=\"Notícias\",Canal " + QByteArray::number(i)
            + separator + "http://example.test/live/" + QByteArray::number(i) + ".ts" + separator;
    return text;
}

class M3uStreamParserTest : public ::testing::Test {
protected:
    QString write(const QByteArray& content, const QString& name = "playlist.m3u")
    {
        QFile file(folder.filePath(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        return file.fileName();
    }

    struct Run {
        M3uBatchParseSummary summary;
        QList<QList<ChannelItem>> batches;
        QList<M3uFileParseProgress> progress;
    };

    Run parse(const QString& path, std::optional<Url> base = Url::parse(u"http://cdn.example/lists/final.m3u"),
              std::optional<QString> name = QStringLiteral("Minha lista"), M3uStreamOptions options = {},
              std::function<void(int)> duringBatch = {})
    {
        Run run;
        auto onBatch = [&](QList<ChannelItem> items) -> QCoro::Task<void> {
            run.batches.append(items);
            // The store takes its time; the worker must wait for it.
            QTimer timer;
            timer.start(5ms);
            co_await timer;
            if (duringBatch)
                duringBatch(run.batches.size());
        };
        run.summary = runTask(M3uStreamParser::parseFileBatches(
            path, base, name, onBatch, [&](const M3uFileParseProgress& p) { run.progress.append(p); }, "manual:1",
            options));
        return run;
    }

    QString failureOf(const QString& path, M3uStreamParser::BatchHandler onBatch = {})
    {
        if (!onBatch)
            onBatch = [](QList<ChannelItem>) -> QCoro::Task<void> { co_return; };
        try {
            runTask(M3uStreamParser::parseFileBatches(path, Url::parse(u"http://h/x.m3u"), std::nullopt, onBatch, {},
                                                      "manual:1"));
            return QStringLiteral("ok");
        } catch (const FormatError& error) {
            return error.message();
        }
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(M3uStreamParserTest, BatchesOfAThousandEachStoredBeforeTheWorkerReadsOn)
{
    const QByteArray first = "#EXTM3U\n" + entries(0, 1500);
    const QString path = write(first);
    // Lines appended while the first batch is being stored are still read: the worker
    // had not gone past that batch's chunk.
    const Run run = parse(path, Url::parse(u"http://cdn.example/x.m3u"), QStringLiteral("Lista"),
                          {.chunkSize = 4096}, [&](int batch) {
                              if (batch == 1) {
                                  QFile file(path);
                                  file.open(QIODevice::Append);
                                  file.write(entries(1500, 1000));
                              }
                          });
    ASSERT_EQ(run.batches.size(), 3);
    EXPECT_EQ(run.batches[0].size(), 1000);
    EXPECT_EQ(run.batches[1].size(), 1000);
    EXPECT_EQ(run.batches[2].size(), 500);
    EXPECT_EQ(run.summary.imported, 2500);
    EXPECT_EQ(run.batches[2].last().name, "Canal 2499");

    ASSERT_FALSE(run.progress.isEmpty());
    EXPECT_EQ(run.progress.first().bytesRead, 4096); // the first chunk always reports
    EXPECT_EQ(run.progress.first().totalBytes, first.size());
    const qint64 finalSize = QFileInfo(path).size();
    EXPECT_EQ(run.progress.last(), (M3uFileParseProgress{first.size(), first.size(), 2500}));
    EXPECT_GT(finalSize, first.size());
}

TEST_F(M3uStreamParserTest, SplitCharactersAndLineBreaksGiveTheInMemoryItems)
{
    const QByteArray text = "\xEF\xBB\xBF#EXTM3U url-tvg=\"guide.xml\"\r\n" + entries(0, 3, "\r\n")
        + "#EXTINF:-1 group-title=\"Séries\",Canção S01E02\r\nhttp://example.test/ep.mp4\r\n"
          "#EXTINF:-1,Relativo\n../vod/filme.mkv\n#EXTINF:-1,Sem endereço\nrtmp://x/y\n"
          "#EXTM3U x-tvg-url=\"http://epg.example/a.xml, guide.xml\"\n#EXTINF:-1,Último\nhttp://example.test/end.ts";
    const Url base = *Url::parse(u"http://cdn.example/lists/final.m3u");
    const M3uParseResult expected = M3uParser().parse(QString::fromUtf8(text), base, std::nullopt, "manual:1");

    const Run run = parse(write(text), base, std::nullopt, {.chunkSize = 1, .progressBytes = 1 << 30});
    ASSERT_EQ(run.batches.size(), 1);
    EXPECT_EQ(run.batches[0], expected.items);
    EXPECT_EQ(run.batches[0][4].streamUrl, "http://cdn.example/vod/filme.mkv");
    EXPECT_EQ(run.summary.skipped, expected.skipped);
    QStringList guides;
    for (const Url& url : run.summary.epgUrls)
        guides += url.toString();
    EXPECT_EQ(guides, (QStringList{"http://cdn.example/lists/guide.xml", "http://epg.example/a.xml"}));

    // A lone carriage return ends a line too (old Mac line ends).
    const Run lone = parse(write("#EXTM3U\r#EXTINF:-1,Um\rhttp://a.example/1.ts\r#EXTINF:-1,Dois\rhttp://a.example/2.ts"),
                           base, std::nullopt, {.chunkSize = 3});
    ASSERT_EQ(lone.batches.size(), 1);
    ASSERT_EQ(lone.batches[0].size(), 2);
    EXPECT_EQ(lone.batches[0][1].name, "Dois");
}

// Lines of a playlist saved in Latin-1 are read as Windows-1252, with their letters; a
// chunk that ends after an accented letter must not cost the next character (a quote,
// a line end), whatever the chunk size.
TEST_F(M3uStreamParserTest, LatinOneBytesCutAnywhereGiveTheInMemoryItems)
{
    const QByteArray text = "#EXTM3U\n#EXTINF:-1 group-title=\"Not\xED" "cias\xE3\",Can\xE7\xE3o\n"
                            "http://example.test/a.ts\n#EXTINF:-1,S\xE9rie\xE3\nhttp://example.test/b\xE9.ts\n"
                            "#EXTINF:-1,Fim\nhttp://example.test/c.ts\xE3";
    const Url base = *Url::parse(u"http://cdn.example/lists/final.m3u");
    const M3uParseResult expected = M3uParser().parse(PlaylistTextDecoder::decodeAll(text), base, std::nullopt, "manual:1");
    ASSERT_EQ(expected.items.size(), 3);
    EXPECT_EQ(expected.items[0].name, u"Canção");
    EXPECT_EQ(expected.items[0].groupName, u"Notíciasã");
    EXPECT_EQ(expected.items[1].name, u"Sérieã");
    for (qsizetype chunk : {1, 2, 3, 5, 7}) {
        const Run run = parse(write(text), base, std::nullopt, {.chunkSize = chunk, .progressBytes = 1 << 30});
        ASSERT_EQ(run.batches.size(), 1) << chunk;
        EXPECT_EQ(run.batches[0], expected.items) << chunk;
        EXPECT_EQ(run.summary.skipped, expected.skipped) << chunk;
    }
}

// A playlist saved as Windows-1252 (CRLF line ends, as lists edited on Windows are)
// reads with its letters as a file import and as a download in chunks of any size.
TEST_F(M3uStreamParserTest, AWindows1252PlaylistReadsWithItsLettersInBothPaths)
{
    QFile file(QStringLiteral(ORVIK_TESTDATA_DIR "/../encodings/lista-windows-1252.m3u"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_FALSE(QByteArrayView(bytes).isValidUtf8());
    const M3uParseResult imported = runTask(M3uParser().parseBytesAsync(bytes, std::nullopt, "manual:1"));
    QStringList names;
    QStringList groups;
    for (const ChannelItem& item : imported.items) {
        names << item.name;
        groups << item.groupName;
    }
    EXPECT_EQ(names, (QStringList{u"São Paulo Notícias"_qs, u"Órfão – O Último Voo (2019)"_qs, u"Ética S01E02"_qs}));
    EXPECT_EQ(groups, (QStringList{u"Notícias"_qs, u"Filmes de Ação"_qs, u"Séries"_qs}));
    ASSERT_EQ(imported.items.size(), 3);
    EXPECT_EQ(imported.items[2].seriesTitle, u"Ética"_qs);
    for (qsizetype chunk : {1, 3, 7777}) {
        const Run run = parse(file.fileName(), std::nullopt, std::nullopt, {.chunkSize = chunk});
        ASSERT_EQ(run.batches.size(), 1) << chunk;
        EXPECT_EQ(run.batches[0], imported.items) << chunk;
    }
}

// One Latin-1 byte pasted into a UTF-8 list costs only itself: the rest of its line
// keeps its UTF-8 letters, in both paths and in chunks of any size.
TEST_F(M3uStreamParserTest, AStrayByteInAUtf8PlaylistCostsOnlyItself)
{
    QFile file(QStringLiteral(ORVIK_TESTDATA_DIR "/../encodings/lista-utf8-byte-solto.m3u"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_FALSE(QByteArrayView(bytes).isValidUtf8());
    const M3uParseResult imported = runTask(M3uParser().parseBytesAsync(bytes, std::nullopt, "manual:1"));
    ASSERT_EQ(imported.items.size(), 2);
    EXPECT_EQ(imported.items[0].name, u"Canal Ação HD ÿ"_qs);
    EXPECT_EQ(imported.items[0].groupName, u"Notícias"_qs);
    EXPECT_EQ(imported.items[1].name, u"São Paulo Notícias"_qs);
    for (qsizetype chunk : {1, 3, 7777}) {
        const Run run = parse(file.fileName(), std::nullopt, std::nullopt, {.chunkSize = chunk});
        ASSERT_EQ(run.batches.size(), 1) << chunk;
        EXPECT_EQ(run.batches[0], imported.items) << chunk;
    }
}

// A name, a group name and a series title of absurd length are cut to the catalog's
// cap alike in both parse paths, never through a surrogate pair and without the white
// space a cut leaves; the key is made of the name as kept.
TEST_F(M3uStreamParserTest, AbsurdlyLongTextsAreCutAlikeInBothPaths)
{
    const QByteArray mebibyte = QByteArray("x").repeated(1 << 20);
    const QByteArray text = "#EXTM3U\n#EXTINF:-1 group-title=\"S\xC3\xA9ries " + mebibyte + "\" series-title=\"" + mebibyte
        + "\"," + mebibyte + "\nhttp://example.test/1.mp4\n"
        + "#EXTINF:-1," + QByteArray("a").repeated(999) + "\xF0\x9F\x93\xBA fim\nhttp://example.test/2.ts\n"
        + "#EXTINF:-1," + QByteArray("b").repeated(998) + "  c\nhttp://example.test/3.ts\n";
    const Url base = *Url::parse(u"http://cdn.example/lists/final.m3u");
    const M3uParseResult expected = M3uParser().parse(PlaylistTextDecoder::decodeAll(text), base, std::nullopt, "manual:1");
    ASSERT_EQ(expected.items.size(), 3);
    const ChannelItem& long_ = expected.items[0];
    EXPECT_EQ(long_.name, QString(1000, u'x'));
    EXPECT_EQ(long_.groupName, QStringLiteral("Séries ") + QString(993, u'x'));
    EXPECT_EQ(long_.kind, ContentKind::series);
    ASSERT_TRUE(long_.seriesTitle);
    EXPECT_FALSE(long_.seriesTitle->isEmpty());
    EXPECT_LE(long_.seriesTitle->size(), 1000);
    EXPECT_EQ(long_.stableKey, m3u::stableKey(QString(), long_.name, long_.streamUrl));
    EXPECT_EQ(expected.items[1].name, QString(999, u'a'));
    EXPECT_EQ(expected.items[2].name, QString(998, u'b'));
    for (qsizetype chunk : {qsizetype(4096), qsizetype(1) << 16}) {
        const Run run = parse(write(text), base, std::nullopt, {.chunkSize = chunk});
        QList<ChannelItem> items;
        for (const auto& batch : run.batches)
            items += batch;
        EXPECT_EQ(items, expected.items) << chunk;
    }
}

// A byte-order mark opens the file; one further on is a character of its line (an
// id, a name) in both parse paths, so both give the item the same key.
TEST_F(M3uStreamParserTest, AMarkInsideALineIsACharacterInBothPaths)
{
    const QByteArray text = "\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1 tvg-id=\"a\xEF\xBB\xBF" "b\",Canal\xEF\xBB\xBF\nhttp://example.test/1.ts\n";
    const Url base = *Url::parse(u"http://cdn.example/lists/final.m3u");
    const M3uParseResult expected = M3uParser().parse(PlaylistTextDecoder::decodeAll(text), base, std::nullopt, "manual:1");
    ASSERT_EQ(expected.items.size(), 1);
    EXPECT_EQ(expected.items[0].tvgId, QStringLiteral("a\uFEFFb"));
    const Run run = parse(write(text), base);
    ASSERT_EQ(run.batches.size(), 1);
    EXPECT_EQ(run.batches[0], expected.items);
}

TEST_F(M3uStreamParserTest, RealPlaylistsMatchTheInMemoryParse)
{
    const QDir real(QStringLiteral(ORVIK_TESTDATA_DIR "/m3u"));
    const Url base = *Url::parse(u"http://cdn.example/lists/final.m3u");
    for (const QString& name : real.entryList({"*.m3u"}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        QFile file(real.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const M3uParseResult expected =
            M3uParser().parse(PlaylistTextDecoder::decodeAll(file.readAll()), base, std::nullopt, "manual:1");
        const Run run = parse(real.filePath(name), base, std::nullopt, {.chunkSize = 7777});
        QList<ChannelItem> items;
        for (const auto& batch : run.batches)
            items += batch;
        EXPECT_EQ(items, expected.items);
        EXPECT_EQ(run.summary.skipped, expected.skipped);
    }
}

// Items are built ahead on helper threads, block by block; entries whose address line
// falls in a later block, HLS tags before and after the first acknowledged batch, and
// keys made unique in order must give what one block read by one thread gives.
TEST_F(M3uStreamParserTest, BlocksAndBuilderThreadsChangeNothing)
{
    const Url base = *Url::parse(u"http://base.test/dir/list.m3u?u=1");
    auto all = [](const Run& run) {
        QStringList lines;
        for (const auto& batch : run.batches)
            for (const ChannelItem& item : batch)
                lines += json::encode(Value(item.toMap()));
        for (const Url& url : run.summary.epgUrls)
            lines += url.toString();
        lines += QString::number(run.summary.skipped);
        return lines;
    };
    for (unsigned seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        const QString path = write(orvik::testing::randomPlaylist(seed, 400, seed % 2 == 0).toUtf8());
        const Run whole = parse(path, base, std::nullopt, {.batchSize = 40, .chunkSize = 1 << 24, .builderThreads = 1});
        ASSERT_FALSE(whole.batches.isEmpty());
        for (const M3uStreamOptions& options : {M3uStreamOptions{.batchSize = 40, .chunkSize = 29, .builderThreads = 3},
                                                M3uStreamOptions{.batchSize = 40, .chunkSize = 97, .builderThreads = 2},
                                                M3uStreamOptions{.batchSize = 40, .chunkSize = 4096, .builderThreads = 1}})
            EXPECT_EQ(all(parse(path, base, std::nullopt, options)), all(whole)) << options.chunkSize;
    }
}

TEST_F(M3uStreamParserTest, DirectHlsPlaylistsBecomeOneLiveItem)
{
    const QByteArray media = "#EXTM3U\n#EXTINF:-1,Antes\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nseg1.ts\n#EXTINF:6,\nseg2.ts\n";
    const QByteArray master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow/index.m3u8\n";
    const Url base = *Url::parse(u"https://tv.example:8443/live/master.m3u8?token=abc");

    const auto named = parse(write(media, "media.m3u8"), base, QStringLiteral("  Meu canal "));
    ASSERT_EQ(named.batches.size(), 1);
    ASSERT_EQ(named.batches[0].size(), 1);
    const ChannelItem& item = named.batches[0][0];
    EXPECT_EQ(item.name, "Meu canal");
    EXPECT_EQ(item.groupName, "Transmissões");
    EXPECT_EQ(item.streamUrl, base.toString());
    EXPECT_EQ(item.kind, ContentKind::live);
    EXPECT_EQ(item.stableKey, m3u::stableKey(QString(), u"Meu canal", base.toString()));
    EXPECT_EQ(named.summary.imported, 1);
    EXPECT_EQ(named.summary.skipped, 0);

    EXPECT_EQ(parse(write(master, "master.m3u8"), base, QStringLiteral(" ")).batches[0][0].name, "tv.example");

    // After the first acknowledged batch an HLS tag is an ordinary tag.
    const QByteArray late = "#EXTM3U\n" + entries(0, 1000) + "#EXT-X-TARGETDURATION:6\n" + entries(1000, 2);
    EXPECT_EQ(parse(write(late, "late.m3u")).summary.imported, 1002);
}

TEST_F(M3uStreamParserTest, FailuresEndTheParse)
{
    EXPECT_EQ(failureOf(write("#EXTM3U\n#EXTINF:-1,Nada\nudp://239.0.0.1:1234\n")),
              "A playlist não contém itens reproduzíveis.");
    EXPECT_EQ(failureOf(folder.filePath("missing.m3u")), "Não foi possível interpretar a playlist.");

    // A failed store ends the parse with the store's own failure; no more batches come.
    int batches = 0;
    struct StoreFailure {};
    auto failingStore = [&](QList<ChannelItem>) -> QCoro::Task<void> {
        ++batches;
        throw StoreFailure{};
        co_return;
    };
    const QString path = write("#EXTM3U\n" + entries(0, 2500));
    EXPECT_THROW(runTask(M3uStreamParser::parseFileBatches(path, std::nullopt, std::nullopt, failingStore, {}, "s")),
                 StoreFailure);
    EXPECT_EQ(batches, 1);
}

// An #EXTINF line replaces a pending one that had no address line. With more than ten
// attributes the ranges spill past the inline ones; the spilled ranges must move with
// the entry (and the memory of the replaced one be freed: run under LeakSanitizer).
TEST_F(M3uStreamParserTest, EntriesOfManyAttributesReplaceAPendingOne)
{
    auto extinf = [](int i, int extra) {
        QByteArray line = "#EXTINF:-1";
        for (int a = 0; a < extra; ++a)
            line += " x-" + QByteArray::number(a) + "=\"" + QByteArray::number(i) + "\"";
        // The known names come last, so they live in the spilled ranges.
        return line + " tvg-id=\"c" + QByteArray::number(i) + "\" group-title=\"G" + QByteArray::number(i % 7)
            + "\" tvg-logo=\"http://l.example/" + QByteArray::number(i) + ".png\",Canal " + QByteArray::number(i) + "\n";
    };
    QByteArray text = "#EXTM3U\n";
    for (int i = 0; i < 300; ++i)
        text += extinf(2 * i, 8 + i % 20) + extinf(2 * i + 1, 12) + "http://example.test/" + QByteArray::number(i) + ".ts\n";

    const Url base = *Url::parse(u"http://cdn.example/lists/final.m3u");
    const M3uParseResult expected = M3uParser().parse(QString::fromUtf8(text), base, std::nullopt, "manual:1");
    ASSERT_EQ(expected.items.size(), 300);
    EXPECT_EQ(expected.skipped, 0);
    for (int i : {0, 1, 150, 299}) {
        SCOPED_TRACE(i);
        const ChannelItem& item = expected.items[i];
        const QString n = QString::number(2 * i + 1);
        EXPECT_EQ(item.name, "Canal " + n);
        EXPECT_EQ(item.tvgId, "c" + n);
        EXPECT_EQ(item.groupName, "G" + QString::number((2 * i + 1) % 7));
        EXPECT_EQ(item.logoUrl, "http://l.example/" + n + ".png");
    }

    const Run run = parse(write(text), base, std::nullopt, {.chunkSize = 1000});
    QList<ChannelItem> items;
    for (const auto& batch : run.batches)
        items += batch;
    EXPECT_EQ(items, expected.items);

    // The grammar's own value type, copied and moved over one another.
    const QString longLine = QString::fromUtf8(extinf(7, 30)).trimmed();
    const QString shortLine = QString::fromUtf8(extinf(8, 2)).trimmed();
    m3u::PendingEntry entry = m3u::parseExtInf(longLine);
    m3u::PendingEntry other = m3u::parseExtInf(shortLine);
    other = entry;
    entry = m3u::parseExtInf(shortLine);
    EXPECT_EQ(entry.attributes().size(), 5);
    entry = std::move(other);
    ASSERT_EQ(entry.attributes().size(), 33);
    EXPECT_EQ(entry.attributes().nameAt(29), u"x-29");
    EXPECT_EQ(entry.attributes().raw(m3u::Attribute::tvgId), u"c7");
    EXPECT_EQ(entry.title(), u"Canal 7");
}
