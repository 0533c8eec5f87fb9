#pragma once

#include "core/base/url.h"
#include "data/models/channel_item.h"
#include "services/ingestion/m3u_grammar.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace orvik {

struct M3uBatchParseSummary {
    qint64 imported = 0; // items sent and acknowledged
    qint64 skipped = 0;
    QList<Url> epgUrls; // from every header line, without duplicates
};

struct M3uFileParseProgress {
    qint64 bytesRead = 0;
    qint64 totalBytes = 0;
    qint64 itemsParsed = 0;

    friend bool operator==(const M3uFileParseProgress&, const M3uFileParseProgress&) = default;
};

struct M3uStreamOptions {
    qsizetype batchSize = 1000;
    qsizetype chunkSize = 256 * 1024;
    qint64 progressBytes = 512 * 1024;
    std::chrono::milliseconds progressInterval{300};
};

// The line rules of a downloaded playlist, one line at a time, on the worker. Beyond
// the in-memory parse it reads every header line and turns a direct HLS playlist into
// one live item.
class M3uStreamingState {
public:
    M3uStreamingState(QString sourceId, std::optional<Url> baseUri, std::optional<QString> fallbackName);

    std::optional<ChannelItem> addLine(QStringView rawLine);
    // The direct-HLS item, when the playlist turned out to be one.
    std::optional<ChannelItem> finish();
    // Batches acknowledged so far decide whether HLS tags still mean a direct stream.
    void acknowledge(qint64 count) { m_imported += count; }

    qint64 imported() const { return m_imported; }
    qint64 skipped() const { return m_skipped; }
    const QStringList& epgUrls() const { return m_epgUrls; }

private:
    QString m_sourceId;
    std::optional<Url> m_baseUri;
    std::optional<QString> m_fallbackName;
    m3u::ItemBuilder m_builder;
    QStringList m_epgUrls;
    QString m_pendingLine;
    std::optional<m3u::PendingEntry> m_pending;
    qint64 m_imported = 0;
    qint64 m_skipped = 0;
    bool m_directHls = false;
};

// Splits decoded text into lines at LF, CR LF or a lone CR, also when a CR LF pair
// falls across two chunks.
class M3uLineSplitter {
public:
    template <typename F>
    void feed(QStringView text, F&& onLine);
    template <typename F>
    void finish(F&& onLine)
    {
        if (!m_carry.isEmpty())
            onLine(QStringView(m_carry));
        m_carry.clear();
        m_pendingCarriageReturn = false;
    }

private:
    QString m_carry;
    bool m_pendingCarriageReturn = false;
};

template <typename F>
void M3uLineSplitter::feed(QStringView text, F&& onLine)
{
    qsizetype start = 0;
    if (m_pendingCarriageReturn) {
        m_pendingCarriageReturn = false;
        if (!text.isEmpty() && text[0] == u'\n')
            start = 1;
    }
    const QChar* data = text.data();
    const qsizetype size = text.size();
    for (qsizetype i = start; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c != u'\n' && c != u'\r')
            continue;
        if (m_carry.isEmpty()) {
            onLine(text.sliced(start, i - start));
        } else {
            m_carry += text.sliced(start, i - start);
            onLine(QStringView(m_carry));
            m_carry.clear();
        }
        if (c == u'\r') {
            if (i + 1 < size)
                i += data[i + 1] == u'\n';
            else
                m_pendingCarriageReturn = true;
        }
        start = i + 1;
    }
    if (start < size)
        m_carry += text.sliced(start);
}

// Parses a downloaded playlist file on a worker thread, handing the items over in
// batches that the UI side stores before the worker reads on, so memory stays at one
// batch however large the file.
class M3uStreamParser {
public:
    using BatchHandler = std::function<QCoro::Task<void>(QList<ChannelItem>)>;
    using ProgressHandler = std::function<void(const M3uFileParseProgress&)>;

    // `baseUri` is the address after redirects: relative entries and header guide
    // addresses resolve against it. A failure of `onBatch` ends the parse with that
    // failure; every other failure is a FormatError with its sentence.
    static QCoro::Task<M3uBatchParseSummary> parseFileBatches(QString file, std::optional<Url> baseUri,
                                                              std::optional<QString> fallbackName, BatchHandler onBatch,
                                                              ProgressHandler onProgress, QString sourceId,
                                                              M3uStreamOptions options = {});
};

} // namespace orvik
