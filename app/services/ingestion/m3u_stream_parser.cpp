#include "services/ingestion/m3u_stream_parser.h"

#include "core/base/errors.h"
#include "core/base/text.h"
#include "services/ingestion/m3u_parser.h"

#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QStringDecoder>
#include <QThread>
#include <QCoroThread>

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <mutex>
#include <variant>

namespace orvik {

namespace {

const QString unreadableMessage = QStringLiteral("Não foi possível interpretar a playlist.");
const QString notStoredMessage = QStringLiteral("Não foi possível salvar os itens da playlist.");
const QString interruptedMessage = QStringLiteral("A leitura da playlist foi interrompida.");

bool trimmedLine(QStringView raw, QStringView& line)
{
    qsizetype begin = 0;
    qsizetype end = raw.size();
    while (begin < end && text::isWhiteSpace(raw[begin].unicode()))
        ++begin;
    while (end > begin && text::isWhiteSpace(raw[end - 1].unicode()))
        --end;
    line = raw.sliced(begin, end - begin);
    return begin < end;
}

} // namespace

M3uStreamingState::M3uStreamingState(QString sourceId, std::optional<Url> baseUri, std::optional<QString> fallbackName)
    : m_sourceId(std::move(sourceId)), m_baseUri(std::move(baseUri)), m_fallbackName(std::move(fallbackName)),
      m_builder(m_sourceId)
{
}

std::optional<ChannelItem> M3uStreamingState::addLine(QStringView rawLine)
{
    QStringView line;
    if (!trimmedLine(rawLine, line))
        return std::nullopt;
    if (line.startsWith(u"#EXTM3U")) {
        for (const QString& address : m3u::headerEpgUrls(line, m_baseUri)) {
            if (!m_epgUrls.contains(address))
                m_epgUrls.append(address);
        }
        return std::nullopt;
    }
    if (m_imported == 0
        && (line.startsWith(u"#EXT-X-TARGETDURATION") || line.startsWith(u"#EXT-X-MEDIA-SEQUENCE")
            || line.startsWith(u"#EXT-X-STREAM-INF"))) {
        m_directHls = true;
        m_pending.reset();
    }
    if (m_directHls)
        return std::nullopt;
    if (line.startsWith(u"#EXTINF:")) {
        // The entry views its line, which must outlive the chunk it came in.
        m_pendingLine.resize(line.size());
        std::copy(line.begin(), line.end(), m_pendingLine.data());
        m_pending = m3u::parseExtInf(m_pendingLine);
        return std::nullopt;
    }
    if (line.startsWith(u'#'))
        return std::nullopt;
    if (!m_pending) {
        ++m_skipped;
        return std::nullopt;
    }
    std::optional<QString> address = m3u::resolveUrl(line, m_baseUri);
    std::optional<ChannelItem> item;
    if (address)
        item = m_builder.build(*m_pending, std::move(*address));
    else
        ++m_skipped;
    m_pending.reset();
    return item;
}

std::optional<ChannelItem> M3uStreamingState::finish()
{
    if (!m_directHls) {
        if (m_pending)
            ++m_skipped;
        m_pending.reset();
        return std::nullopt;
    }
    if (!m_baseUri)
        return std::nullopt;
    const QString fallback = text::trim(m_fallbackName.value_or(QString()));
    const QString name = !fallback.isEmpty()        ? fallback
        : !m_baseUri->host().isEmpty()              ? m_baseUri->host()
                                                    : QStringLiteral("Transmissão HLS");
    ChannelItem item;
    item.sourceId = m_sourceId;
    item.name = name;
    item.groupName = QStringLiteral("Transmissões");
    item.streamUrl = m_baseUri->toString();
    item.kind = ContentKind::live;
    item.stableKey = m3u::stableKey(QString(), name, item.streamUrl);
    return item;
}

namespace {

struct BatchMessage {
    QList<ChannelItem> items;
};
struct DoneMessage {
    M3uBatchParseSummary summary;
};
struct ErrorMessage {
    QString message;
};
struct EndMessage {}; // the worker is gone; nothing follows

using WorkerMessage = std::variant<BatchMessage, M3uFileParseProgress, DoneMessage, ErrorMessage, EndMessage>;

struct Cancelled {};

// What both sides share: messages travel to the UI side through its event loop; the
// acknowledgement of a batch travels back under a lock the worker waits on.
class Exchange : public QObject {
public:
    // Worker side.
    void post(WorkerMessage message)
    {
        QMetaObject::invokeMethod(
            this, [this, message = std::move(message)]() mutable { deliver(std::move(message)); },
            Qt::QueuedConnection);
    }

    bool awaitAcknowledgement()
    {
        std::unique_lock lock(m_mutex);
        m_condition.wait(lock, [this] { return m_reply.has_value() || m_cancelled; });
        if (m_cancelled)
            throw Cancelled{};
        return *std::exchange(m_reply, std::nullopt);
    }

    bool isCancelled()
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }

    // UI side.
    void acknowledge(bool stored)
    {
        std::lock_guard lock(m_mutex);
        m_reply = stored;
        m_condition.notify_one();
    }

    void cancel()
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_condition.notify_one();
    }

    struct Next {
        Exchange* exchange;
        bool await_ready() const noexcept { return !exchange->m_queue.empty(); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { exchange->m_waiter = handle; }
        WorkerMessage await_resume()
        {
            WorkerMessage message = std::move(exchange->m_queue.front());
            exchange->m_queue.pop_front();
            return message;
        }
    };
    Next next() { return Next{this}; }

private:
    void deliver(WorkerMessage message)
    {
        m_queue.push_back(std::move(message));
        if (m_waiter)
            std::exchange(m_waiter, {}).resume();
    }

    std::deque<WorkerMessage> m_queue;
    std::coroutine_handle<> m_waiter;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::optional<bool> m_reply;
    bool m_cancelled = false;
};

struct WorkerStart {
    QString path;
    QString sourceId;
    std::optional<Url> baseUri;
    std::optional<QString> fallbackName;
    M3uStreamOptions options;
};

void parseFileInBackground(const WorkerStart& start, Exchange& exchange)
{
    QFile file(start.path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error("unreadable playlist");
    const qint64 totalBytes = file.size();
    M3uStreamingState state(start.sourceId, start.baseUri, start.fallbackName);
    QList<ChannelItem> unsent;

    auto sendBatch = [&] {
        if (unsent.isEmpty())
            return;
        const qint64 count = unsent.size();
        exchange.post(BatchMessage{std::exchange(unsent, {})});
        // Nothing more is read until the UI side has stored the batch.
        if (!exchange.awaitAcknowledgement())
            throw FormatError(notStoredMessage);
        state.acknowledge(count);
    };
    auto onLine = [&](QStringView line) {
        if (auto item = state.addLine(line)) {
            unsent.append(std::move(*item));
            if (unsent.size() >= start.options.batchSize)
                sendBatch();
        }
    };

    QStringDecoder decoder(QStringDecoder::Utf8);
    M3uLineSplitter splitter;
    QByteArray chunk(start.options.chunkSize, Qt::Uninitialized);
    qint64 bytesRead = 0;
    qint64 reportedBytes = 0;
    std::optional<std::chrono::steady_clock::time_point> reportedAt;
    for (;;) {
        if (exchange.isCancelled())
            throw Cancelled{};
        const qint64 count = file.read(chunk.data(), chunk.size());
        if (count < 0)
            throw std::runtime_error("playlist read failed");
        if (count == 0)
            break;
        bytesRead += count;
        const auto now = std::chrono::steady_clock::now();
        if (!reportedAt || bytesRead - reportedBytes >= start.options.progressBytes
            || now - *reportedAt >= start.options.progressInterval) {
            exchange.post(M3uFileParseProgress{bytesRead, totalBytes, state.imported() + unsent.size()});
            reportedBytes = bytesRead;
            reportedAt = now;
        }
        const QString text = decoder.decode(QByteArrayView(chunk.constData(), count));
        splitter.feed(text, onLine);
    }
    splitter.finish(onLine);
    if (auto hls = state.finish())
        unsent = {std::move(*hls)};
    sendBatch();
    if (state.imported() == 0)
        throw FormatError(M3uParser::noItemsMessage);

    exchange.post(M3uFileParseProgress{totalBytes, totalBytes, state.imported()});
    M3uBatchParseSummary summary{state.imported(), state.skipped(), {}};
    for (const QString& address : state.epgUrls()) {
        if (auto parsed = Url::parse(address))
            summary.epgUrls.append(*parsed);
    }
    exchange.post(DoneMessage{std::move(summary)});
}

} // namespace

QCoro::Task<M3uBatchParseSummary> M3uStreamParser::parseFileBatches(QString file, std::optional<Url> baseUri,
                                                                    std::optional<QString> fallbackName,
                                                                    BatchHandler onBatch, ProgressHandler onProgress,
                                                                    QString sourceId, M3uStreamOptions options)
{
    // Deleted later: the exchange's own event may be what resumed this coroutine.
    std::unique_ptr<Exchange, void (*)(Exchange*)> exchange(new Exchange, [](Exchange* e) { e->deleteLater(); });
    WorkerStart start{std::move(file), std::move(sourceId), std::move(baseUri), std::move(fallbackName), options};
    std::unique_ptr<QThread> worker(QThread::create([start = std::move(start), exchange = exchange.get()] {
        try {
            parseFileInBackground(start, *exchange);
        } catch (const Cancelled&) {
        } catch (const FormatError& error) {
            exchange->post(ErrorMessage{error.message()});
        } catch (...) {
            exchange->post(ErrorMessage{unreadableMessage});
        }
        exchange->post(EndMessage{});
    }));
    worker->setObjectName(QStringLiteral("orvik-m3u-stream-parser"));
    worker->start();

    // In every case the worker is stopped and joined before the exchange goes away; it
    // is never blocked for longer than one chunk or one acknowledgement.
    struct Stop {
        Exchange* exchange;
        QThread* worker;
        ~Stop()
        {
            exchange->cancel();
            worker->wait();
        }
    } stop{exchange.get(), worker.get()};

    for (;;) {
        WorkerMessage message = co_await exchange->next();
        if (auto* batch = std::get_if<BatchMessage>(&message)) {
            try {
                co_await onBatch(std::move(batch->items));
            } catch (...) {
                exchange->acknowledge(false);
                throw;
            }
            exchange->acknowledge(true);
        } else if (auto* progress = std::get_if<M3uFileParseProgress>(&message)) {
            if (onProgress)
                onProgress(*progress);
        } else if (auto* done = std::get_if<DoneMessage>(&message)) {
            M3uBatchParseSummary summary = std::move(done->summary);
            co_return summary;
        } else if (auto* error = std::get_if<ErrorMessage>(&message)) {
            throw FormatError(error->message);
        } else {
            throw FormatError(interruptedMessage);
        }
    }
}

} // namespace orvik
