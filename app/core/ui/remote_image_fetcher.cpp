#include "remote_image_fetcher.h"

#include "state/async_helpers.h"

#include <QPointer>

namespace orvik::ui {

// A held request slot, handed back however the fetch ends (unless the fetcher is gone).
class RemoteImageFetcher::Slot {
public:
    explicit Slot(QPointer<RemoteImageFetcher> owner) : m_owner(std::move(owner)) {}
    ~Slot()
    {
        if (m_owner)
            m_owner->releaseSlot();
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

private:
    QPointer<RemoteImageFetcher> m_owner;
};

RemoteImageFetcher::RemoteImageFetcher(std::unique_ptr<HttpClient> client, RemoteImageLimits limits)
    : m_client(std::move(client)), m_limits(limits)
{
}

RemoteImageFetcher::~RemoteImageFetcher()
{
    // Waiters resume (from the event loop) to find the fetcher gone.
    for (const auto& waiter : std::as_const(m_waiting))
        waiter->settle();
    m_waiting.clear();
    if (m_client)
        m_client->close();
}

bool RemoteImageFetcher::hasFailed(const QString& address) const
{
    const QMutexLocker lock(&m_failedMutex);
    return m_failed.contains(address);
}

void RemoteImageFetcher::rememberFailure(const QString& address)
{
    const QMutexLocker lock(&m_failedMutex);
    if (m_failed.contains(address))
        return;
    m_failed.insert(address);
    m_failedOrder.enqueue(address);
    while (m_failedOrder.size() > m_limits.rememberedFailures)
        m_failed.remove(m_failedOrder.dequeue());
}

QCoro::Task<void> RemoteImageFetcher::acquireSlot()
{
    if (m_busy < m_limits.concurrent) {
        ++m_busy;
        co_return;
    }
    auto turn = std::make_shared<SharedCompletion>();
    m_waiting.enqueue(turn);
    // The slot passes straight from the releasing fetch to this one.
    auto waiting = awaitCompletion(turn);
    co_await std::move(waiting);
}

void RemoteImageFetcher::releaseSlot()
{
    if (!m_waiting.isEmpty())
        m_waiting.dequeue()->settle();
    else
        --m_busy;
}

QCoro::Task<bool> RemoteImageFetcher::fetch(QPointer<RemoteImageFetcher> self, QString address,
                                            std::function<bool()> isCancelled,
                                            std::function<QCoro::Task<bool>(QByteArray)> use)
{
    if (!self || self->hasFailed(address))
        co_return false;
    const std::optional<Url> url = Url::parse(address);
    if (!url || !url->isHttp() || url->host().isEmpty()) {
        self->rememberFailure(address);
        co_return false;
    }

    // Tasks are made before they are awaited: GCC 12 destroys the temporaries of a
    // co_await expression twice.
    auto acquiring = self->acquireSlot();
    co_await std::move(acquiring);
    if (!self)
        co_return false;
    Slot slot(self);
    // Another card with the same picture may have failed meanwhile.
    if (isCancelled() || self->hasFailed(address))
        co_return false;

    const RemoteImageLimits limits = self->m_limits;
    enum class Outcome { shown, failed, dropped };
    Outcome outcome = Outcome::failed;
    try {
        HttpRequest request;
        request.url = *url;
        request.headers = {{"accept", "image/*"}, {"accept-encoding", "identity"}};
        request.redirects = HttpRedirects::follow;
        request.limits = HttpLimits{limits.head, limits.chunk, limits.total, limits.progress};
        auto sending = self->m_client->send(std::move(request));
        auto response = co_await std::move(sending);
        QList<QByteArray> chunks;
        qint64 total = 0;
        bool readable = response->isSuccess();
        if (const auto length = response->contentLength(); length && *length > limits.maxBytes)
            readable = false;
        // Read here rather than with readAll, so a card that went away stops the body
        // at its next chunk.
        while (readable && self && !isCancelled()) {
            auto reading = response->readChunk();
            auto chunk = co_await std::move(reading);
            if (!chunk)
                break;
            total += chunk->size();
            if (total > limits.maxBytes) {
                readable = false;
                break;
            }
            chunks.append(std::move(*chunk));
        }
        response.reset();
        if (!self || isCancelled()) {
            outcome = Outcome::dropped;
        } else if (readable) {
            QByteArray body;
            body.reserve(total);
            for (QByteArray& chunk : chunks)
                body.append(std::exchange(chunk, QByteArray()));
            chunks.clear();
            auto decoding = use(std::move(body));
            outcome = (co_await std::move(decoding)) ? Outcome::shown : Outcome::failed;
        }
    } catch (const HttpError& error) {
        // A request ended because we closed the client is no fault of the address.
        outcome = error.kind() == HttpError::Kind::closed ? Outcome::dropped : Outcome::failed;
    }
    if (outcome == Outcome::failed && self)
        self->rememberFailure(address);
    co_return outcome == Outcome::shown;
}

} // namespace orvik::ui
