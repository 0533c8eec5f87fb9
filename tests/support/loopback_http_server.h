#pragma once

#include "core/base/url.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;

namespace orvik::testing {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// One request as the server read it.
struct LoopbackRequest {
    QByteArray method;
    QString path;  // as sent, still percent-encoded
    QString query; // without '?', as sent
    Headers headers; // names lower-cased, in the order received
    QByteArray body;
    int connection = 0; // which accepted connection carried it (from 1)

    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    // A query parameter decoded as a form ('+' is a space).
    std::optional<QString> queryValue(QStringView name) const;
};

// A scripted answer. The body goes out in pieces cut at `splits` (offsets into the
// body); with chunked framing each piece is one chunk.
struct LoopbackReply {
    enum class Framing { contentLength, chunked, untilClose };

    int status = 200;
    Headers headers;
    QByteArray body;
    Framing framing = Framing::contentLength;
    std::optional<qint64> announcedLength; // a Content-Length other than the body's size
    QList<qsizetype> splits;
    std::chrono::milliseconds headDelay{0};  // before the status line
    std::chrono::milliseconds pieceDelay{0}; // before every body piece
    bool stallBeforeHead = false;            // never answer; keep the connection open
    bool dropBeforeHead = false;             // close the connection without a word
    std::optional<int> stallAfterPieces;     // send this many pieces, then go silent
    std::optional<int> dropAfterPieces;      // send this many pieces, then close
    // After the body, this piece again and again until the client goes: one every
    // pieceDelay, or as fast as the client takes them when that is zero (the server
    // keeps at most about 1 MiB unsent, so its own memory stays flat).
    QByteArray endlessPiece;
    // After the last piece, close the connection cleanly (no chunked terminator), so
    // a body short of its announced length ends the way a server's crash would.
    bool closeAfterBody = false;
    // A body read from this file as it goes out (instead of `body`), from `fileOffset`
    // for `fileLength` bytes (-1: to the end), so a large body never sits in memory.
    // The pause, stall and drop options above apply only to `body`.
    QString bodyFile;
    qint64 fileOffset = 0;
    qint64 fileLength = -1;

    static LoopbackReply text(int status, QByteArray body, QByteArray contentType = "text/plain");
    static LoopbackReply json(int status, QByteArray body);
    static LoopbackReply redirect(int status, QByteArray location);
    // The answer of a server that honours "Range: bytes=N-": 200 with the whole body
    // without a range, 206 from N with its Content-Range, 416 when N is past the end.
    static LoopbackReply ranged(const LoopbackRequest& request, QByteArray body,
                                QByteArray contentType = "application/octet-stream");
    // The same for a body streamed from a file.
    static LoopbackReply rangedFile(const LoopbackRequest& request, const QString& path,
                                    QByteArray contentType = "application/octet-stream");
};

using LoopbackHandler = std::function<LoopbackReply(const LoopbackRequest&)>;

// An HTTP/1.1 server on 127.0.0.1 started by a test, with scripted routes and a log
// of what it was asked. Unknown paths answer 404. Connections are kept alive unless
// a reply is framed by closing.
class LoopbackHttpServer : public QObject {
public:
    enum class Transport { plain, tls };

    explicit LoopbackHttpServer(Transport transport = Transport::plain);
    ~LoopbackHttpServer() override;

    // Routes match the path without the query.
    void route(const QString& path, LoopbackReply reply);
    void route(const QString& path, LoopbackHandler handler);
    // firstPath answers a redirect to firstPath + "/1", that one to "/2", ..., the
    // hop-th one to finalPath: `hops` redirects in all.
    void redirectChain(const QString& firstPath, int hops, const QString& finalPath, int status = 302);

    quint16 port() const;
    // "http://127.0.0.1:PORT" (or https) followed by the path and query given.
    Url url(const QString& pathAndQuery = QStringLiteral("/")) const;
    QString urlText(const QString& pathAndQuery = QStringLiteral("/")) const;

    const QList<LoopbackRequest>& requests() const { return m_requests; }
    int count(const QString& path) const;
    int connectionCount() const { return m_connections; }
    // Connections the peer has not closed yet (a client that gives up on an endless
    // body closes its own), and every byte handed to the system for all of them.
    int openConnectionCount() const { return m_openConnections; }
    qint64 bytesWritten() const { return m_bytesWritten; }
    void clearLog() { m_requests.clear(); }

    // The test CA that signed the TLS server's certificate for 127.0.0.1 (made once per
    // test program with the openssl command); trust it as an extra root.
    static QSslCertificate testAuthority();

private:
    class Connection;
    LoopbackReply answer(const LoopbackRequest& request);

    Transport m_transport;
    std::unique_ptr<QTcpServer> m_server;
    QHash<QString, LoopbackHandler> m_routes;
    QList<LoopbackRequest> m_requests;
    int m_connections = 0;
    int m_openConnections = 0;
    qint64 m_bytesWritten = 0;
};

} // namespace orvik::testing
