#pragma once

#include "core/base/url.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace orvik {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// A request failed below HTTP: no answer, a broken connection, an expired limit, a
// refused redirect. The description names the kind only, never the address, because
// playlist and guide addresses often carry a user name and a password.
class HttpError : public std::exception {
public:
    enum class Kind {
        connection,       // refused, reset, name lookup, connection timeout, broken body
        tls,              // handshake or certificate
        headTimeout,      // no response head in time
        chunkTimeout,     // a body stalled between chunks
        requestTimeout,   // the whole request took too long
        redirectRefused,  // a redirect to a scheme other than http or https
        tooManyRedirects, // automatic redirects beyond the request's maximum
        bodyTooLarge,     // a body beyond the reader's cap
        closed,           // the client was closed or destroyed
        bodyTooSlow,      // a body that broke the request's minimum-progress rule
    };

    explicit HttpError(Kind kind);
    Kind kind() const noexcept { return m_kind; }
    // Expired limits get their own sentences in every service ("Tempo esgotado...").
    bool isTimeout() const noexcept
    {
        return m_kind == Kind::headTimeout || m_kind == Kind::chunkTimeout || m_kind == Kind::requestTimeout
            || m_kind == Kind::bodyTooSlow;
    }
    const char* what() const noexcept override;

private:
    Kind m_kind;
};

// A body must keep moving: once the head is in, every `window` must bring at least
// `minimumBytes`, or the request fails with HttpError(bodyTooSlow). A server that
// trickles a byte now and then (which no chunk limit catches, each byte resetting it)
// cannot hold a download for ever. A window in which our own reader left data unread
// does not count against the server. Zero in either field turns the rule off.
//
// The default, 64 KiB a minute (about 9 kbit/s), is far below any line that can
// play video: a 150 MiB playlist on a slow but honest line of 1 Mbit/s takes 21
// minutes and passes, while a body at one byte a second ends within 60 s.
struct HttpProgressRule {
    qint64 minimumBytes = 64 * 1024;
    std::chrono::milliseconds window{60000};
};

// Zero means no limit. The connection limit belongs to the client; these belong to one
// request.
struct HttpLimits {
    std::chrono::milliseconds head{0};  // from sending until the response head
    std::chrono::milliseconds chunk{0}; // between body chunks once the head is in
    std::chrono::milliseconds total{0}; // the whole request, body included
    HttpProgressRule progress;          // on for every request unless turned off
};

enum class HttpRedirects {
    manual, // a 3xx response is returned as it is
    follow, // followed by the client, http and https targets only
};

struct HttpRequest {
    QByteArray method = "GET";
    Url url;
    // Sent as given; an explicit "host" or "range" replaces the one Qt would make, and
    // an explicit "accept-encoding" stops Qt from unpacking gzip behind our back.
    HttpHeaders headers;
    QByteArray body;
    HttpRedirects redirects = HttpRedirects::manual;
    int maxRedirects = 5;
    HttpLimits limits;
    // Bytes Qt may hold for the reader before it stops reading the socket; zero keeps
    // the client's own bound (HttpResponse::maxChunkBytes).
    qint64 readBufferSize = 0;
};

namespace detail {
class ReplyState;
// The state may be the object whose event resumed the reader, so it goes by deleteLater.
struct ReplyStateDeleter {
    void operator()(ReplyState* state) const;
};
using ReplyStatePtr = std::unique_ptr<ReplyState, ReplyStateDeleter>;
} // namespace detail

// A response whose head has arrived; the body is read as it comes. Destroying it
// aborts a body that was not read to the end.
class HttpResponse {
public:
    explicit HttpResponse(detail::ReplyStatePtr state);
    ~HttpResponse();
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    int statusCode() const;
    bool isSuccess() const { return statusCode() >= 200 && statusCode() <= 299; }
    // The value of a header by case-insensitive name; empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // Content-Length, unless a transfer coding (chunked) frames the body.
    std::optional<qint64> contentLength() const;
    // The address the response came from, after any automatic redirects.
    Url finalUrl() const;

    // Qt holds at most this much of a body that nobody has read yet, and a chunk is
    // at most this large, so a download's memory does not grow with its body.
    static constexpr qint64 maxChunkBytes = 1 << 20;

    // The next piece of the body, at most maxChunkBytes; none at its end. Throws
    // HttpError.
    QCoro::Task<std::optional<QByteArray>> readChunk();
    // The whole body; more than maxBytes throws HttpError(bodyTooLarge) at once.
    QCoro::Task<QByteArray> readAll(qint64 maxBytes);
    // Reads a body that nobody needs, so the connection can serve the next request.
    // The wait between chunks becomes chunkLimit; a stall throws HttpError(chunkTimeout).
    // A body longer than maxBytes is not worth the wait: the connection is dropped.
    QCoro::Task<void> discard(qint64 maxBytes, std::chrono::milliseconds chunkLimit);
    // Drops the connection without reading further.
    void abort();

private:
    detail::ReplyStatePtr m_state;
};

struct HttpClientOptions {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    std::chrono::milliseconds connectionTimeout{0}; // until the request is on the wire
};

// The one HTTP client of the network services, over QNetworkAccessManager. Lives on
// the thread that made it; every wait is a coroutine.
class HttpClient : public QObject {
    Q_OBJECT
public:
    explicit HttpClient(HttpClientOptions options = {}, QObject* parent = nullptr);
    ~HttpClient() override;

    // Resolves once the response head is in. Statuses outside 2xx are responses, not
    // failures; failures below HTTP throw HttpError.
    QCoro::Task<std::unique_ptr<HttpResponse>> send(HttpRequest request);
    // Convenience for the common GET.
    QCoro::Task<std::unique_ptr<HttpResponse>> get(Url url, HttpHeaders headers, HttpLimits limits,
                                                   HttpRedirects redirects = HttpRedirects::manual);

    // Ends every open request at once (their readers get HttpError(closed)) and drops
    // the idle connections; later requests fail the same way.
    void close();
    bool isClosed() const { return m_closed; }

signals:
    // Emitted by close(); each open request's watcher ends its request.
    void closing(QPrivateSignal);

private:
    QCoro::Task<std::unique_ptr<HttpResponse>> sendOnce(const HttpRequest& request);

    HttpClientOptions m_options;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    bool m_closed = false;
};

} // namespace orvik
