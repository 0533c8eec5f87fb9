#pragma once

#include "core/base/url.h"
#include "data/models/channel_item.h"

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
    // Threads that build items ahead of the worker; 0 picks by the machine's cores.
    int builderThreads = 0;
};

// Parses a downloaded playlist file on a worker thread, handing the items over in
// batches that the UI side stores before the worker goes on, so memory stays at one
// batch (plus a few chunks read and built ahead) however large the file. Reading and
// item building run ahead on helper threads; everything that depends on the order of
// lines or on acknowledged batches (pending entries, direct HLS, skipped lines, unique
// keys) stays on the worker, line by line.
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
