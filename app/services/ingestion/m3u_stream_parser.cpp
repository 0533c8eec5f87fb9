#include "services/ingestion/m3u_stream_parser.h"

#include "core/base/errors.h"
#include "core/base/text.h"
#include "data/models/catalog_text.h"
#include "services/ingestion/m3u_grammar.h"
#include "services/ingestion/m3u_parser.h"
#include "services/ingestion/playlist_text_decoder.h"

#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QCoroThread>

#include <algorithm>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace orvik {

namespace {

const QString unreadableMessage = QStringLiteral("Não foi possível interpretar a playlist.");
const QString notStoredMessage = QStringLiteral("Não foi possível salvar os itens da playlist.");
const QString interruptedMessage = QStringLiteral("A leitura da playlist foi interrompida.");

bool trimmedLine(QStringView raw, QStringView& line)
{
    line = text::trimmedView(raw);
    return !line.isEmpty();
}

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

// The lines one chunk of the file ends, decoded (a CR LF pair cut in two only adds an
// empty line, which counts for nothing). Every chunk gives a block, empty or not, so
// progress follows the reads.
struct TextBlock {
    qint64 sequence = 0;
    qint64 bytesRead = 0;
    bool fromChunk = true; // false for the line left after the last chunk
    QString text;
};

// What the order-dependent line rules need to know of one line of a block.
enum class LineKind : quint8 { header, hlsTag, entry, address };
struct LineEvent {
    LineKind kind;
    qint32 index; // header: into guideLists; address: into addresses
};
struct AddressLine {
    // The item built from this block's own pending entry, an index into items; -1
    // when no entry of this block was pending (one of an earlier block may be).
    qint32 item = -1;
    std::optional<QString> resolved;
};

// A block with its lines read and its items built, keys still to be made unique.
struct ParsedBlock {
    qint64 bytesRead = 0;
    bool fromChunk = true;
    QString text; // the trailing entry views it
    std::vector<LineEvent> events;
    std::vector<QStringList> guideLists;
    std::vector<AddressLine> addresses;
    std::vector<m3u::UnkeyedItem> items;
    std::optional<m3u::PendingEntry> trailingEntry; // an #EXTINF still pending at the end
};

bool startsWithHlsTag(QStringView line)
{
    return line.startsWith(u"#EXT-X-TARGETDURATION") || line.startsWith(u"#EXT-X-MEDIA-SEQUENCE")
        || line.startsWith(u"#EXT-X-STREAM-INF");
}

// Reads the lines of one block as far as they do not depend on what came before:
// entries are matched with the address lines that follow them in the block.
ParsedBlock parseBlock(TextBlock block, m3u::ItemBuilder& builder, const std::optional<Url>& baseUri)
{
    ParsedBlock parsed;
    parsed.bytesRead = block.bytesRead;
    parsed.fromChunk = block.fromChunk;
    parsed.text = std::move(block.text);
    const QStringView text(parsed.text);
    parsed.events.reserve(text.size() / 40);
    parsed.items.reserve(text.size() / 120);
    std::optional<m3u::PendingEntry> pending;
    auto onLine = [&](QStringView rawLine) {
        QStringView line;
        if (!trimmedLine(rawLine, line))
            return;
        if (line.startsWith(u'#')) {
            if (line.startsWith(u"#EXTM3U")) {
                parsed.events.push_back({LineKind::header, static_cast<qint32>(parsed.guideLists.size())});
                parsed.guideLists.push_back(m3u::headerEpgUrls(line, baseUri));
            } else if (startsWithHlsTag(line)) {
                parsed.events.push_back({LineKind::hlsTag, 0});
            } else if (line.startsWith(u"#EXTINF:")) {
                parsed.events.push_back({LineKind::entry, 0});
                pending = m3u::parseExtInf(line);
            }
            return;
        }
        AddressLine address;
        address.resolved = m3u::resolveUrl(line, baseUri);
        if (pending) {
            if (address.resolved) {
                address.item = static_cast<qint32>(parsed.items.size());
                parsed.items.push_back(builder.buildUnkeyed(*pending, *std::exchange(address.resolved, std::nullopt)));
            }
            pending.reset();
        }
        parsed.events.push_back({LineKind::address, static_cast<qint32>(parsed.addresses.size())});
        parsed.addresses.push_back(std::move(address));
    };

    const QChar* data = text.data();
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = data[i].unicode();
        if (c != u'\n' && c != u'\r')
            continue;
        onLine(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < size && data[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        onLine(text.sliced(start));
    parsed.trailingEntry = std::move(pending);
    return parsed;
}

// The blocks between the reader, the builders and the worker. At most `aheadLimit`
// blocks are read and not yet taken by the worker, which bounds memory.
class BlockPipeline {
public:
    explicit BlockPipeline(qsizetype aheadLimit) : m_aheadLimit(aheadLimit) {}

    // Reader side: false when the pipeline stops.
    bool waitForRoom()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopping || m_ahead < m_aheadLimit; });
        if (m_stopping)
            return false;
        ++m_ahead;
        return true;
    }
    void pushText(TextBlock block)
    {
        std::lock_guard lock(m_mutex);
        m_texts.push_back(std::move(block));
        m_changed.notify_all();
    }
    void endOfText(qint64 blockCount)
    {
        std::lock_guard lock(m_mutex);
        m_blockCount = blockCount;
        m_changed.notify_all();
    }

    // Builder side.
    std::optional<TextBlock> takeText()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopping || !m_texts.empty(); });
        if (m_stopping)
            return std::nullopt;
        TextBlock block = std::move(m_texts.front());
        m_texts.pop_front();
        return block;
    }
    void pushParsed(qint64 sequence, ParsedBlock block)
    {
        std::lock_guard lock(m_mutex);
        m_parsed.emplace(sequence, std::move(block));
        m_changed.notify_all();
    }

    // Any side.
    void fail(std::exception_ptr failure)
    {
        std::lock_guard lock(m_mutex);
        if (!m_failure)
            m_failure = failure;
        m_changed.notify_all();
    }
    void stop()
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }

    // Worker side: the blocks in file order; none after the last.
    std::optional<ParsedBlock> takeParsed(qint64 sequence)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            return m_failure || m_parsed.count(sequence) || (m_blockCount >= 0 && sequence >= m_blockCount);
        });
        if (m_failure)
            std::rethrow_exception(m_failure);
        const auto found = m_parsed.find(sequence);
        if (found == m_parsed.end())
            return std::nullopt;
        ParsedBlock block = std::move(found->second);
        m_parsed.erase(found);
        --m_ahead;
        m_changed.notify_all();
        return block;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const qsizetype m_aheadLimit;
    qsizetype m_ahead = 0;
    std::deque<TextBlock> m_texts;
    std::map<qint64, ParsedBlock> m_parsed;
    qint64 m_blockCount = -1;
    std::exception_ptr m_failure;
    bool m_stopping = false;
};

void readBlocks(QFile& file, qsizetype chunkSize, BlockPipeline& pipeline)
{
    PlaylistTextDecoder decoder;
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    qint64 bytesRead = 0;
    qint64 sequence = 0;
    for (;;) {
        if (!pipeline.waitForRoom())
            return;
        const qint64 count = file.read(chunk.data(), chunk.size());
        if (count < 0)
            throw std::runtime_error("playlist read failed");
        if (count == 0) {
            // The last line, without a line break of its own.
            pipeline.pushText(TextBlock{sequence++, bytesRead, false, decoder.finish()});
            pipeline.endOfText(sequence);
            return;
        }
        bytesRead += count;
        pipeline.pushText(TextBlock{sequence++, bytesRead, true, decoder.decode(QByteArrayView(chunk.constData(), count))});
    }
}

int builderThreadCount(const M3uStreamOptions& options)
{
    if (options.builderThreads > 0)
        return options.builderThreads;
    // The reader, the worker and the UI side keep cores busy too.
    return std::clamp(QThread::idealThreadCount() - 2, 1, 3);
}

// The helper threads of one parse, stopped and joined however the parse ends.
class Helpers {
public:
    explicit Helpers(BlockPipeline& pipeline) : m_pipeline(pipeline) {}
    ~Helpers()
    {
        m_pipeline.stop();
        for (auto& thread : m_threads)
            thread->wait();
    }
    template <typename F>
    void start(const QString& name, F body)
    {
        BlockPipeline& pipeline = m_pipeline;
        m_threads.emplace_back(QThread::create([&pipeline, body = std::move(body)]() mutable {
            try {
                body();
            } catch (...) {
                pipeline.fail(std::current_exception());
            }
        }));
        m_threads.back()->setObjectName(name);
        m_threads.back()->start();
    }

private:
    BlockPipeline& m_pipeline;
    std::vector<std::unique_ptr<QThread>> m_threads;
};

void parseFileInBackground(const WorkerStart& start, Exchange& exchange)
{
    QFile file(start.path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error("unreadable playlist");
    const qint64 totalBytes = file.size();
    const int builders = builderThreadCount(start.options);

    BlockPipeline pipeline(2 * builders + 2);
    Helpers helpers(pipeline);
    helpers.start(QStringLiteral("orvik-m3u-stream-reader"),
                  [&file, &pipeline, chunkSize = start.options.chunkSize] { readBlocks(file, chunkSize, pipeline); });
    for (int i = 0; i < builders; ++i) {
        helpers.start(QStringLiteral("orvik-m3u-stream-builder"), [&pipeline, &start] {
            m3u::ItemBuilder builder(start.sourceId);
            while (auto block = pipeline.takeText()) {
                const qint64 sequence = block->sequence;
                pipeline.pushParsed(sequence, parseBlock(std::move(*block), builder, start.baseUri));
            }
        });
    }

    // The line rules that depend on order, applied block by block as the lines come.
    m3u::ItemBuilder builder(start.sourceId); // for entries matched across blocks
    m3u::StableKeySet keys;
    QStringList guideUrls;
    QString carriedText;
    std::optional<m3u::PendingEntry> carried; // the last block's trailing entry
    bool pending = false;
    bool directHls = false;
    qint64 imported = 0;
    qint64 skipped = 0;
    QList<ChannelItem> unsent;
    unsent.reserve(start.options.batchSize);

    auto sendBatch = [&] {
        if (unsent.isEmpty())
            return;
        const qint64 count = unsent.size();
        exchange.post(BatchMessage{std::exchange(unsent, {})});
        // Nothing more is taken until the UI side has stored the batch.
        if (!exchange.awaitAcknowledgement())
            throw FormatError(notStoredMessage);
        imported += count;
        unsent.reserve(start.options.batchSize);
    };
    auto take = [&](m3u::UnkeyedItem&& built) {
        ChannelItem& item = unsent.emplaceBack(std::move(built.item));
        item.stableKey = keys.unique(built.keyHash, [&] { return built.duplicateHash; });
        if (unsent.size() >= start.options.batchSize)
            sendBatch();
    };

    qint64 reportedBytes = 0;
    std::optional<std::chrono::steady_clock::time_point> reportedAt;
    for (qint64 sequence = 0;; ++sequence) {
        if (exchange.isCancelled())
            throw Cancelled{};
        std::optional<ParsedBlock> block = pipeline.takeParsed(sequence);
        if (!block)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (block->fromChunk && (!reportedAt || block->bytesRead - reportedBytes >= start.options.progressBytes
            || now - *reportedAt >= start.options.progressInterval)) {
            exchange.post(M3uFileParseProgress{block->bytesRead, totalBytes, imported + unsent.size()});
            reportedBytes = block->bytesRead;
            reportedAt = now;
        }
        for (const LineEvent& event : block->events) {
            switch (event.kind) {
            case LineKind::header:
                for (const QString& address : block->guideLists[event.index])
                    if (!guideUrls.contains(address))
                        guideUrls.append(address);
                break;
            case LineKind::hlsTag:
                // Only before any batch is stored does the tag make the playlist one stream.
                if (imported == 0) {
                    directHls = true;
                    pending = false;
                }
                break;
            case LineKind::entry:
                if (!directHls)
                    pending = true;
                break;
            case LineKind::address: {
                if (directHls)
                    break;
                AddressLine& line = block->addresses[event.index];
                if (!pending)
                    ++skipped;
                else if (line.item >= 0)
                    take(std::move(block->items[line.item]));
                else if (line.resolved)
                    take(builder.buildUnkeyed(*carried, std::move(*line.resolved)));
                else
                    ++skipped;
                pending = false;
                break;
            }
            }
        }
        if (block->trailingEntry) {
            carriedText = std::move(block->text);
            carried = std::move(block->trailingEntry);
        }
    }

    if (directHls) {
        if (start.baseUri) {
            unsent.clear();
            const Url& base = *start.baseUri;
            const QString fallback = text::trim(start.fallbackName.value_or(QString()));
            ChannelItem item;
            item.sourceId = start.sourceId;
            item.name = !fallback.isEmpty()   ? cappedText(fallback).toString()
                : !base.host().isEmpty()      ? base.host()
                                              : QStringLiteral("Transmissão HLS");
            item.groupName = QStringLiteral("Transmissões");
            item.streamUrl = base.toString();
            item.kind = ContentKind::live;
            item.stableKey = m3u::stableKey(QString(), item.name, item.streamUrl);
            unsent.append(std::move(item));
        }
    } else if (pending) {
        ++skipped;
    }
    sendBatch();
    if (imported == 0)
        throw FormatError(M3uParser::noItemsMessage);

    exchange.post(M3uFileParseProgress{totalBytes, totalBytes, imported});
    M3uBatchParseSummary summary{imported, skipped, {}};
    for (const QString& address : guideUrls) {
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
                auto stored = onBatch(std::move(batch->items));
                co_await stored;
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
