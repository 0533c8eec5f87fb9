#include "services/ingestion/m3u_parser.h"

#include "core/base/errors.h"
#include "core/base/text.h"
#include "services/ingestion/m3u_grammar.h"
#include "services/ingestion/playlist_text_decoder.h"

#include <QThread>
#include <exception>
#include <memory>
#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

namespace orvik {

M3uParseResult M3uParser::parse(QStringView input, const std::optional<Url>& baseUri,
                                const std::optional<QString>&, const QString& sourceId) const
{
    // Only a mark at the start is one; a U+FEFF inside a line is a character, as the
    // streaming parse reads it.
    QStringView text = input;
    if (text.startsWith(QChar(0xFEFF)))
        text = text.sliced(1);

    M3uParseResult result;
    // Entries take two lines of about a hundred characters or more; reserving
    // avoids moving a growing list of large records again and again.
    result.items.reserve(text.size() / 160 + 16);
    m3u::ItemBuilder builder(sourceId);
    m3u::StableKeySet keys;
    keys.reserve(text.size() / 160 + 16);
    std::optional<m3u::PendingEntry> pending;
    bool headerSeen = false;

    qsizetype lineStart = 0;
    while (lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView rawLine = text.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        const QStringView line = text::trimmedView(rawLine);
        if (line.isEmpty())
            continue;

        if (line.startsWith(u"#EXTINF:")) {
            pending = m3u::parseExtInf(line);
            continue;
        }
        if (line.startsWith(u'#')) {
            if (!headerSeen && line.startsWith(u"#EXTM3U")) {
                headerSeen = true;
                result.epgUrls = m3u::headerEpgUrls(line, baseUri);
            }
            continue;
        }
        if (!pending) {
            ++result.skipped;
            continue;
        }
        if (auto address = m3u::resolveUrl(line, baseUri))
            builder.buildInto(result.items.emplaceBack(), *pending, std::move(*address), keys);
        else
            ++result.skipped;
        pending.reset();
    }
    if (pending)
        ++result.skipped;
    if (result.items.isEmpty())
        throw FormatError(noItemsMessage);
    return result;
}

QCoro::Task<M3uParseResult> M3uParser::parseBytesAsync(QByteArray bytes, std::optional<QString> fallbackName,
                                                       QString sourceId) const
{
    // The worker reports through a promise: its future is awaited on this thread's
    // event loop, whether the worker ends before or after the wait begins.
    auto promise = std::make_shared<QPromise<M3uParseResult>>();
    QFuture<M3uParseResult> future = promise->future();
    promise->start();
    std::unique_ptr<QThread> worker(QThread::create(
        [promise, bytes = std::move(bytes), fallbackName = std::move(fallbackName), sourceId = std::move(sourceId)] {
            try {
                const QString text = PlaylistTextDecoder::decodeAll(bytes);
                promise->addResult(M3uParser().parse(text, std::nullopt, fallbackName, sourceId));
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        }));
    worker->setObjectName(QStringLiteral("orvik-m3u-byte-parser"));
    worker->start();
    const auto result = co_await future;
    worker->wait();
    co_return result;
}

} // namespace orvik
