#include "services/network/http_client.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace orvik {

HttpError::HttpError(Kind kind) : m_kind(kind) {}

const char* HttpError::what() const noexcept
{
    switch (m_kind) {
    case Kind::connection: return "HTTP connection failed";
    case Kind::tls: return "HTTP TLS handshake failed";
    case Kind::headTimeout: return "HTTP response head timed out";
    case Kind::chunkTimeout: return "HTTP body stalled";
    case Kind::requestTimeout: return "HTTP request timed out";
    case Kind::redirectRefused: return "HTTP redirect to a scheme other than http or https";
    case Kind::tooManyRedirects: return "HTTP redirects beyond the limit";
    case Kind::bodyTooLarge: return "HTTP body beyond the cap";
    case Kind::closed: return "HTTP client closed";
    case Kind::bodyTooSlow: return "HTTP body too slow";
    }
    return "HTTP failure";
}

namespace {

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Qt reports statuses of 4xx and 5xx answers as errors too; only the codes below HTTP
// (connection, proxy, protocol) mean the exchange itself broke.
bool isTransportError(QNetworkReply::NetworkError error)
{
    const int code = error;
    return (code >= 1 && code <= 199) || error == QNetworkReply::ProtocolUnknownError
        || error == QNetworkReply::ProtocolFailure;
}

HttpError::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::OperationCanceledError: return HttpError::Kind::closed;
    case QNetworkReply::SslHandshakeFailedError: return HttpError::Kind::tls;
    default: return HttpError::Kind::connection;
    }
}

QUrl toQUrl(const Url& url)
{
    const QByteArray encoded = url.toString().toUtf8();
    QUrl strict = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    return strict.isValid() ? strict : QUrl::fromEncoded(encoded, QUrl::TolerantMode);
}

void startIfSet(QTimer& timer, std::chrono::milliseconds limit)
{
    if (limit.count() > 0)
        timer.start(limit);
}

// The body length a head declares. A body framed by a transfer coding (chunked) ends
// where its coding says, whatever Content-Length claims (RFC 9112, 6.3), so then it
// declares none.
std::optional<qint64> declaredLength(const QList<QNetworkReply::RawHeaderPair>& headers)
{
    std::optional<qint64> declared;
    for (const auto& [name, value] : headers) {
        if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0)
            return std::nullopt;
        if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 length = value.trimmed().toLongLong(&ok);
            declared = ok && length >= 0 ? std::optional<qint64>(length) : std::nullopt;
        }
    }
    return declared;
}

} // namespace

namespace detail {

// Watches one reply: arms the limits, turns signals into wake-ups of the one coroutine
// that waits on it, and records why it was ended. Not a Q_OBJECT: lambdas suffice.
class ReplyState : public QObject {
public:
    ReplyState(QNetworkReply* reply, const HttpRequest& request, std::chrono::milliseconds connectLimit,
               HttpClient* client)
        : m_reply(reply), m_limits(request.limits), m_headRequest(request.method == "HEAD")
    {
        connect(client, &HttpClient::closing, this, [this] { fail(HttpError::Kind::closed); });
        for (QTimer* timer : {&m_connectTimer, &m_headTimer, &m_chunkTimer, &m_totalTimer})
            timer->setSingleShot(true);
        connect(&m_connectTimer, &QTimer::timeout, this, [this] { fail(HttpError::Kind::connection); });
        connect(&m_headTimer, &QTimer::timeout, this, [this] { fail(HttpError::Kind::headTimeout); });
        connect(&m_chunkTimer, &QTimer::timeout, this, [this] {
            // Data our reader has not taken yet: the server is not the one stalling.
            if (m_reply && m_reply->bytesAvailable() > 0)
                startIfSet(m_chunkTimer, m_limits.chunk);
            else
                fail(HttpError::Kind::chunkTimeout);
        });
        connect(&m_totalTimer, &QTimer::timeout, this, [this] { fail(HttpError::Kind::requestTimeout); });
        connect(&m_progressTimer, &QTimer::timeout, this, [this] { checkProgress(); });
        startIfSet(m_connectTimer, connectLimit);
        startIfSet(m_headTimer, m_limits.head);
        startIfSet(m_totalTimer, m_limits.total);

        // Qt keeps no more than this of an unread body, and stops reading the socket
        // until the reader catches up; a copy to disk may ask for a larger window.
        reply->setReadBufferSize(request.readBufferSize > 0 ? request.readBufferSize : HttpResponse::maxChunkBytes);
        // The request is on the wire. Every kind of request emits requestSent as long
        // as an empty body is sent without an upload device (see sendOnce); a body
        // also reports its upload's end.
        connect(reply, &QNetworkReply::requestSent, this, [this] { m_connectTimer.stop(); });
        connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
            if (total > 0 && sent == total)
                m_connectTimer.stop();
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            checkHead();
            wake();
        });
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            checkHead();
            if (m_headIn)
                startIfSet(m_chunkTimer, m_limits.chunk);
            wake();
        });
        connect(reply, &QNetworkReply::finished, this, [this] {
            m_finished = true;
            m_error = m_reply->error();
            checkHead();
            stopTimers();
            wake();
        });
        connect(reply, &QObject::destroyed, this, [this] {
            m_gone = true;
            stopTimers();
            wake();
        });
    }

    ~ReplyState() override { shutdown(); }

    // Ends the exchange at once (the object itself may go later).
    void shutdown()
    {
        stopTimers();
        endExchange();
    }

    struct Wait {
        ReplyState* state;
        bool await_ready() const noexcept { return std::exchange(state->m_activity, false); }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->m_waiter = handle; }
        void await_resume() const noexcept {}
    };
    // Suspends until something happens to the reply (data, head, end, a limit).
    Wait activity() { return Wait{this}; }

    void fail(HttpError::Kind kind)
    {
        if (m_failure || m_finished || m_gone)
            return;
        m_failure = kind;
        stopTimers();
        endExchange();
        wake();
    }

    void setChunkLimit(std::chrono::milliseconds limit)
    {
        m_limits.chunk = limit;
        if (m_headIn && !m_finished) {
            m_chunkTimer.stop();
            startIfSet(m_chunkTimer, limit);
        }
    }

    // What the reader has taken of the body so far.
    void consumed(qint64 bytes) { m_consumed += bytes; }

    // Throws when the exchange broke (or was ended by a limit or close).
    void throwIfBroken() const
    {
        if (m_failure)
            throw HttpError(*m_failure);
        if (m_gone)
            throw HttpError(HttpError::Kind::closed);
        if (m_finished && isTransportError(m_error))
            throw HttpError(kindOf(m_error));
    }

    // Nothing more will come: the reply finished, broke, went, or was ended here.
    bool isOver() const { return m_finished || m_failure || m_gone; }

    // A body that ended before the length its head declared. Qt does not always tell
    // it: when the server's last bytes and its close arrive together, the reply may
    // finish without an error, and a cut playlist would pass for a whole one. A body
    // Qt unpacked has no declared length to hold it to.
    bool endedShort() const
    {
        if (m_headRequest || m_status == 204 || m_status == 304 || (m_status >= 100 && m_status < 200))
            return false;
        for (const auto& [name, value] : m_headers) {
            if (name.compare("content-encoding", Qt::CaseInsensitive) == 0
                && value.trimmed().compare("identity", Qt::CaseInsensitive) != 0)
                return false;
        }
        const std::optional<qint64> declared = declaredLength(m_headers);
        return declared && m_consumed < *declared;
    }

    QPointer<QNetworkReply> m_reply;
    bool m_headIn = false;
    bool m_finished = false;
    bool m_gone = false;
    // The head as it arrived, kept for the response after the reply has gone.
    int m_status = 0;
    QList<QNetworkReply::RawHeaderPair> m_headers;
    QUrl m_url;

private:
    // Ends Qt's exchange by deleting the reply, never by abort(). The network thread
    // may already have posted this reply's own error (an error status, a broken
    // connection) when we end it; Qt 6.4 delivers that error even after an abort, whose
    // own "operation canceled" came first, and warns that the reply failed twice. A
    // deleted reply gets no more events, and its deletion drops the connection.
    void endExchange()
    {
        if (!m_reply)
            return;
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->deleteLater();
        m_reply = nullptr;
    }

    void checkHead()
    {
        if (m_headIn || !m_reply)
            return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        m_headIn = true;
        m_status = status.toInt();
        m_headers = m_reply->rawHeaderPairs();
        m_url = m_reply->url();
        m_headTimer.stop();
        m_connectTimer.stop();
        if (!m_finished) {
            startIfSet(m_chunkTimer, m_limits.chunk);
            if (m_limits.progress.minimumBytes > 0 && m_limits.progress.window.count() > 0)
                m_progressTimer.start(m_limits.progress.window);
        }
    }

    // One window of the minimum-progress rule has passed.
    void checkProgress()
    {
        if (!m_reply || m_finished)
            return;
        const qint64 buffered = m_reply->bytesAvailable();
        const qint64 arrived = m_consumed + buffered;
        const qint64 inWindow = arrived - m_windowStart;
        m_windowStart = arrived;
        if (inWindow < m_limits.progress.minimumBytes && buffered == 0)
            fail(HttpError::Kind::bodyTooSlow);
    }

    void stopTimers()
    {
        for (QTimer* timer : {&m_connectTimer, &m_headTimer, &m_chunkTimer, &m_totalTimer, &m_progressTimer})
            timer->stop();
    }

    void wake()
    {
        m_activity = true;
        if (!m_waiter)
            return;
        auto handle = std::exchange(m_waiter, {});
        m_activity = false;
        // Resumed from the event loop, not from inside Qt's signal emission: the
        // reader may destroy the reply (and this object) when it resumes.
        QMetaObject::invokeMethod(this, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    HttpLimits m_limits;
    bool m_headRequest = false; // its answer declares a length it never sends
    std::optional<HttpError::Kind> m_failure;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError; // as the reply finished
    bool m_activity = false;
    std::coroutine_handle<> m_waiter;
    QTimer m_connectTimer;
    QTimer m_headTimer;
    QTimer m_chunkTimer;
    QTimer m_totalTimer;
    QTimer m_progressTimer; // repeats every window of the progress rule
    qint64 m_consumed = 0;
    qint64 m_windowStart = 0; // bytes arrived when the current window began
};

void ReplyStateDeleter::operator()(ReplyState* state) const
{
    state->shutdown();
    state->deleteLater();
}

} // namespace detail

HttpResponse::HttpResponse(detail::ReplyStatePtr state) : m_state(std::move(state)) {}

HttpResponse::~HttpResponse() = default;

int HttpResponse::statusCode() const
{
    return m_state->m_status;
}

// Qt has joined the values of a repeated header into one already.
QByteArray HttpResponse::header(QByteArrayView name) const
{
    for (const auto& [key, value] : m_state->m_headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

bool HttpResponse::hasHeader(QByteArrayView name) const
{
    for (const auto& header : m_state->m_headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::optional<qint64> HttpResponse::contentLength() const
{
    return declaredLength(m_state->m_headers);
}

Url HttpResponse::finalUrl() const
{
    return Url::parse(m_state->m_url.toString(QUrl::FullyEncoded)).value_or(Url());
}

QCoro::Task<std::optional<QByteArray>> HttpResponse::readChunk()
{
    detail::ReplyState* state = m_state.get();
    for (;;) {
        state->throwIfBroken();
        if (state->m_reply->bytesAvailable() > 0) {
            QByteArray chunk = state->m_reply->read(maxChunkBytes);
            state->consumed(chunk.size());
            co_return chunk;
        }
        if (state->m_finished) {
            if (state->endedShort())
                throw HttpError(HttpError::Kind::connection);
            co_return std::nullopt;
        }
        co_await state->activity();
    }
}

QCoro::Task<QByteArray> HttpResponse::readAll(qint64 maxBytes)
{
    const std::optional<qint64> length = contentLength();
    if (length && *length > maxBytes) {
        abort();
        throw HttpError(HttpError::Kind::bodyTooLarge);
    }
    // A declared length gives the body its one buffer at once, and each chunk goes as
    // soon as it is copied, so a large body is never held twice while it arrives (a
    // server that sends more than it declared only makes the buffer grow).
    if (length) {
        QByteArray body;
        body.reserve(*length);
        while (auto chunk = co_await readChunk()) {
            if (body.size() + chunk->size() > maxBytes) {
                abort();
                throw HttpError(HttpError::Kind::bodyTooLarge);
            }
            body.append(*chunk);
        }
        co_return body;
    }
    // Without one, chunks are joined once at the end: growing one array would copy the
    // body again and again and hold up to twice its size while it grows.
    QList<QByteArray> chunks;
    qint64 total = 0;
    while (auto chunk = co_await readChunk()) {
        if (total + chunk->size() > maxBytes) {
            abort();
            throw HttpError(HttpError::Kind::bodyTooLarge);
        }
        total += chunk->size();
        chunks.append(std::move(*chunk));
    }
    if (chunks.size() == 1) {
        QByteArray only = std::move(chunks.first());
        co_return only;
    }
    QByteArray body;
    body.reserve(total);
    for (QByteArray& chunk : chunks) {
        body.append(chunk);
        chunk = QByteArray(); // each piece goes as soon as it is copied
    }
    co_return body;
}

QCoro::Task<void> HttpResponse::discard(qint64 maxBytes, std::chrono::milliseconds chunkLimit)
{
    if (auto length = contentLength(); length && *length > maxBytes) {
        abort();
        co_return;
    }
    m_state->setChunkLimit(chunkLimit);
    qint64 seen = 0;
    for (;;) {
        std::optional<QByteArray> chunk;
        try {
            chunk = co_await readChunk();
        } catch (const HttpError&) {
            // Nobody wanted the bytes a cut body lacks.
            if (m_state->m_finished && m_state->endedShort())
                co_return;
            throw;
        }
        if (!chunk)
            co_return;
        seen += chunk->size();
        if (seen > maxBytes) {
            abort();
            co_return;
        }
    }
}

void HttpResponse::abort()
{
    if (m_state->m_reply && !m_state->m_finished)
        m_state->fail(HttpError::Kind::closed);
}

HttpClient::HttpClient(HttpClientOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setAutoDeleteReplies(false);
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient()
{
    close();
}

QCoro::Task<std::unique_ptr<HttpResponse>> HttpClient::sendOnce(const HttpRequest& request)
{
    if (m_closed)
        throw HttpError(HttpError::Kind::closed);

    QNetworkRequest qrequest(toQUrl(request.url));
    for (const auto& [name, value] : request.headers)
        qrequest.setRawHeader(name, value);
    // Qt sends an empty POST with neither a body nor its length, and many front ends
    // refuse that with 411.
    const bool bodyMethod = request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
    if (bodyMethod && request.body.isEmpty() && !qrequest.hasRawHeader("content-length"))
        qrequest.setRawHeader("content-length", "0");
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Cookies and the disk cache are browser behaviour; none of our peers expects them.
    qrequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    qrequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    qrequest.setSslConfiguration(m_options.tls);

    // A plain GET goes through get(): Qt 6.4 ignores the read buffer limit of a reply
    // made by sendCustomRequest, so a large body would pile up in memory. Another
    // method with an empty body goes without an upload device: Qt 6.4 never reports a
    // request sent with an empty one, and the connection limit would end a slow answer.
    QNetworkReply* reply = nullptr;
    if (!request.body.isEmpty())
        reply = m_manager->sendCustomRequest(qrequest, request.method, request.body);
    else if (request.method == "GET")
        reply = m_manager->get(qrequest);
    else
        reply = m_manager->sendCustomRequest(qrequest, request.method, static_cast<QIODevice*>(nullptr));
    detail::ReplyStatePtr state(new detail::ReplyState(reply, request, m_options.connectionTimeout, this));
    // A limit or close ends the exchange without a word from Qt: the state says so.
    while (!state->m_headIn && !state->isOver())
        co_await state->activity();
    state->throwIfBroken();
    if (!state->m_headIn)
        throw HttpError(HttpError::Kind::connection);
    co_return std::make_unique<HttpResponse>(std::move(state));
}

// Redirects are followed here rather than by Qt: its user-verified policy loses track
// of the exchange after two hops on one connection, and its other policies would let
// a server send us to a scheme we never meant to open.
QCoro::Task<std::unique_ptr<HttpResponse>> HttpClient::send(HttpRequest request)
{
    for (int hop = 0;; ++hop) {
        auto response = co_await sendOnce(request);
        if (request.redirects == HttpRedirects::manual || !isRedirectStatus(response->statusCode()))
            co_return response;
        const QString location = QString::fromUtf8(response->header("location")).trimmed();
        if (location.isEmpty())
            co_return response;
        if (hop >= request.maxRedirects)
            throw HttpError(HttpError::Kind::tooManyRedirects);
        const std::optional<Url> target = request.url.resolved(location);
        if (!target || !target->isHttp() || target->host().isEmpty())
            throw HttpError(HttpError::Kind::redirectRefused);
        const int status = response->statusCode();
        response.reset(); // the redirect's body is not worth reading
        if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
            request.method = "GET";
            request.body.clear();
        }
        request.url = *target;
    }
}

QCoro::Task<std::unique_ptr<HttpResponse>> HttpClient::get(Url url, HttpHeaders headers, HttpLimits limits,
                                                           HttpRedirects redirects)
{
    HttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.limits = limits;
    request.redirects = redirects;
    co_return co_await send(std::move(request));
}

void HttpClient::close()
{
    m_closed = true;
    // Each open request's watcher ends its own exchange (see ReplyState::endExchange).
    emit closing(QPrivateSignal());
    if (m_manager)
        m_manager->clearConnectionCache();
}

} // namespace orvik
