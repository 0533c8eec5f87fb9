// The two parse paths of a playlist: the in-memory parse of a file import and the
// streaming parse of a download (cut into chunks, lines built ahead on helper
// threads, batches stored as they come) give the same items, skipped count and
// guide addresses, or fail with the same sentence.
#include "fuzz_support.h"

#include "core/base/errors.h"
#include "data/catalog_search.h"
#include "services/ingestion/m3u_parser.h"
#include "services/ingestion/m3u_stream_parser.h"
#include "services/ingestion/playlist_text_decoder.h"
#include "support/run_task.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace orvik;
using orvik::fuzz::show;

namespace {

struct Outcome {
    QString failure; // empty when the parse ended well
    QList<ChannelItem> items;
    qint64 skipped = 0;
    QStringList guides;
};

std::string describe(const Outcome& outcome)
{
    if (!outcome.failure.isEmpty())
        return "failure " + show(outcome.failure);
    std::string out = std::to_string(outcome.items.size()) + " items, " + std::to_string(outcome.skipped)
        + " skipped, guides " + show(outcome.guides.join(u' '));
    for (const ChannelItem& item : outcome.items)
        out += "\n  " + show(item.stableKey) + " " + show(item.name) + " " + show(item.streamUrl) + " "
            + show(contentKindLabel(item.kind)) + " " + show(item.groupName);
    return out;
}

Outcome inMemory(const QByteArray& bytes, const std::optional<Url>& base)
{
    Outcome outcome;
    try {
        // As a file import decodes its bytes.
        M3uParseResult result =
            M3uParser().parse(PlaylistTextDecoder::decodeAll(bytes), base, std::nullopt, QStringLiteral("manual:1"));
        outcome.items = std::move(result.items);
        outcome.skipped = result.skipped;
        outcome.guides = result.epgUrls;
    } catch (const FormatError& error) {
        outcome.failure = error.message();
    }
    return outcome;
}

Outcome streamed(const QString& path, const std::optional<Url>& base, const M3uStreamOptions& options)
{
    Outcome outcome;
    auto store = [&](QList<ChannelItem> batch) -> QCoro::Task<void> {
        outcome.items.append(batch);
        co_return;
    };
    try {
        const M3uBatchParseSummary summary = orvik::testing::runTask(M3uStreamParser::parseFileBatches(
            path, base, std::nullopt, store, {}, QStringLiteral("manual:1"), options));
        FUZZ_CHECK(summary.imported == outcome.items.size(), "imported count");
        outcome.skipped = summary.skipped;
        for (const Url& guide : summary.epgUrls)
            outcome.guides.append(guide.toString());
    } catch (const FormatError& error) {
        outcome.failure = error.message();
        outcome.items.clear();
    }
    return outcome;
}

// Where the two paths are meant to differ: HLS tags make a download one stream, a
// lone CR ends a line only in the streaming parse, and every header line counts there
// while the in-memory parse reads the first.
bool comparable(const QString& text, bool& guidesComparable)
{
    static const QRegularExpression loneReturn(QStringLiteral("\r(?!\n)"));
    // A line that trims (by the text rules' white space) to a header.
    static const QRegularExpression header(QStringLiteral(
        "(?:^|\n)[\\x{09}-\\x{0D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
        "\\x{3000}\\x{FEFF}]*#EXTM3U"));
    if (text.contains(u"#EXT-X-") || text.contains(loneReturn))
        return false;
    QRegularExpressionMatchIterator headers = header.globalMatch(text);
    int count = 0;
    while (headers.hasNext() && count < 2) {
        headers.next();
        ++count;
    }
    guidesComparable = count <= 1;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::ensureApplication();
    static QTemporaryDir folder;
    static const std::optional<Url> base = Url::parse(u"http://cdn.example/listas/final.m3u");
    fuzz::InputReader input(data, size);
    const quint8 shape = input.byte();
    const QByteArray bytes = input.rest().toByteArray();
    // Chunks cut anywhere, but few of them: every chunk passes through two threads.
    M3uStreamOptions options;
    options.chunkSize = 1 + (shape & 0x3F) + bytes.size() / 8;
    options.batchSize = 1 + (shape >> 6) * 3;
    options.builderThreads = 1 + (shape >> 7);

    const QString path = folder.filePath(QStringLiteral("lista.m3u"));
    {
        QFile file(path);
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size(),
                   "cannot write " + path.toStdString());
    }
    const Outcome stream = streamed(path, base, options);
    const Outcome memory = inMemory(bytes, base);
    bool guidesComparable = true;
    if (!comparable(PlaylistTextDecoder::decodeAll(bytes), guidesComparable))
        return 0;
    FUZZ_CHECK(stream.failure == memory.failure && stream.items == memory.items && stream.skipped == memory.skipped,
               "streaming, in chunks of " + std::to_string(options.chunkSize) + ":\n" + describe(stream)
                   + "\nin memory:\n" + describe(memory));
    // Whatever script a name is in, a search for it finds it, by its words or, when
    // it has none, by its text; a search for what no name holds finds nothing.
    for (const ChannelItem& item : memory.items) {
        FUZZ_CHECK(CatalogSearch(item.name).matches(item.name), "a search for " + show(item.name) + " misses it");
        const CatalogSearch absent(QStringLiteral("\u2603\u2603\u2603"));
        FUZZ_CHECK(item.name.contains(QStringLiteral("\u2603\u2603\u2603")) || !absent.matches(item.name),
                   "a search for symbols finds " + show(item.name));
    }
    if (guidesComparable && memory.failure.isEmpty())
        FUZZ_CHECK(stream.guides == memory.guides, "guides " + show(stream.guides.join(u' ')) + " against "
                                                       + show(memory.guides.join(u' ')));
    return 0;
}
