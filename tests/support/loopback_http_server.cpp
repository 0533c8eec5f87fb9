#include "support/loopback_http_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>


namespace orvik::testing {

namespace {

// Codes outside the table still get a word, so the status line stays well formed.
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// The authority is for clients to trust; the certificate and key are what the server presents.
struct TlsMaterial {
    QSslCertificate authority;
    QSslCertificate certificate;
    QSslKey key;
};

// Blocks until the command ends. A failed start, a run over 60 seconds or a non-zero exit throws,
// so later steps can count on the output files. Relative names in the arguments resolve inside the
// folder.
void runOpenSsl(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + process.readAllStandardError().toStdString());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

// A CA and a certificate for 127.0.0.1 signed by it, made once per test program.
const TlsMaterial& tlsMaterial()
{
    // A function-local static is built on first use only, so plain servers never need the openssl
    // command. If the lambda throws, the next call tries again.
    static const TlsMaterial material = [] {
        // The folder is deleted when the lambda returns, so everything needed later has to be
        // loaded into memory before that.
        QTemporaryDir folder;
        const QString dir = folder.path();
        // The -nodes option leaves the private keys unencrypted, so they load without a
        // passphrase.
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        runOpenSsl(dir, QStringList{"req", "-x509"} + ec
                            + QStringList{"-keyout", "ca.key", "-out", "ca.crt", "-days", "2", "-subj",
                                          "/CN=Orvik Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                          "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
        runOpenSsl(dir, QStringList{"req"} + ec
                            + QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
        // Clients match an IP host against subjectAltName, not the common name, so the address has
        // to be in this extension.
        QFile extensions(dir + QStringLiteral("/server.ext"));
        extensions.open(QIODevice::WriteOnly);
        extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
        // Closing flushes the text to disk before the openssl process reads it.
        extensions.close();
        runOpenSsl(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", "server.crt", "-days", "2", "-extfile", "server.ext"});
        TlsMaterial made;
        made.authority = QSslCertificate(readFile(dir + "/ca.crt"), QSsl::Pem);
        made.certificate = QSslCertificate(readFile(dir + "/server.crt"), QSsl::Pem);
        made.key = QSslKey(readFile(dir + "/server.key"), QSsl::Ec, QSsl::Pem);
        return made;
    }();
    return material;
}

} // namespace

// Returns the first match. An absent header and an empty one both give an empty array; hasHeader()
// tells them apart. Stored names are already lower-case, so only the argument is converted.
QByteArray LoopbackRequest::header(QByteArrayView name) const
{
    const QByteArray lower = name.toByteArray().toLower();
    for (const auto& [key, value] : headers) {
        if (key == lower)
            return value;
    }
    return {};
}

bool LoopbackRequest::hasHeader(QByteArrayView name) const
{
    const QByteArray lower = name.toByteArray().toLower();
    return std::any_of(headers.begin(), headers.end(), [&](const auto& entry) { return entry.first == lower; });
}

// Puts the query behind a dummy host so that Url does the splitting and decoding. A query that it
// cannot parse gives nullopt, the same as a missing name would.
std::optional<QString> LoopbackRequest::queryValue(QStringView name) const
{
    if (auto parsed = Url::parse(QStringLiteral("http://h/?") + query))
        return parsed->queryValue(name);
    return std::nullopt;
}

LoopbackReply LoopbackReply::text(int status, QByteArray body, QByteArray contentType)
{
    LoopbackReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", std::move(contentType)));
    return reply;
}

LoopbackReply LoopbackReply::json(int status, QByteArray body)
{
    return text(status, std::move(body), "application/json");
}

LoopbackReply LoopbackReply::redirect(int status, QByteArray location)
{
    LoopbackReply reply = text(status, "moved");
    reply.headers.append(std::pair<QByteArray, QByteArray>("Location", std::move(location)));
    return reply;
}

namespace {

// The N of "bytes=N-", when the request has such a range.
std::optional<qint64> rangeStartOf(const LoopbackRequest& request)
{
    // "bytes=500-" has 10 characters, so the middle 10 - 7 = 3 after the prefix are "500". Forms
    // such as "bytes=0-99" or "bytes=-500" do not end in a dash and count as no range, which leads
    // to a full 200 answer.
    const QByteArray range = request.header("range").trimmed();
    if (!range.startsWith("bytes=") || !range.endsWith('-'))
        return std::nullopt;
    bool ok = false;
    const qint64 start = range.mid(6, range.size() - 7).toLongLong(&ok);
    return ok ? std::optional<qint64>(start) : std::nullopt;
}

// Fills in status, Content-Range and the slice for a body of `size` bytes.
void applyRange(LoopbackReply& reply, const LoopbackRequest& request, qint64 size, qint64& from)
{
    from = 0;
    const std::optional<qint64> start = rangeStartOf(request);
    reply.headers.append(std::pair<QByteArray, QByteArray>("Accept-Ranges", "bytes"));
    if (!start) {
        reply.status = 200;
        return;
    }
    // Offsets run from 0 to size - 1, so a start equal to the size is already out of range.
    // Setting from to size then leaves the caller an empty slice.
    if (*start >= size) {
        reply.status = 416;
        reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Range", "bytes */" + QByteArray::number(size)));
        from = size;
        return;
    }
    reply.status = 206;
    // The last position is inclusive: start 200 of 1000 bytes gives "bytes 200-999/1000".
    reply.headers.append(std::pair<QByteArray, QByteArray>(
        "Content-Range", "bytes " + QByteArray::number(*start) + '-' + QByteArray::number(size - 1) + '/'
                             + QByteArray::number(size)));
    from = *start;
}

} // namespace

LoopbackReply LoopbackReply::ranged(const LoopbackRequest& request, QByteArray body, QByteArray contentType)
{
    LoopbackReply reply;
    reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", std::move(contentType)));
    qint64 from = 0;
    // This sets the status and range headers and gives the offset at which the body is cut.
    applyRange(reply, request, body.size(), from);
    reply.body = body.mid(from);
    return reply;
}

LoopbackReply LoopbackReply::rangedFile(const LoopbackRequest& request, const QString& path, QByteArray contentType)
{
    LoopbackReply reply;
    reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", std::move(contentType)));
    const qint64 size = QFileInfo(path).size();
    qint64 from = 0;
    applyRange(reply, request, size, from);
    reply.bodyFile = path;
    reply.fileOffset = from;
    // Fixed here to match the Content-Range already written; it is 0 after a 416, which sends no
    // body.
    reply.fileLength = size - from;
    return reply;
}

// One accepted connection: reads requests one after another and plays each scripted
// answer as a list of timed steps.
class LoopbackHttpServer::Connection : public QObject {
public:
    // The server is the parent of the connection and the connection the parent of the socket, so
    // deleting either owner takes along what is below it.
    Connection(LoopbackHttpServer* server, QTcpSocket* socket, int index)
        : QObject(server), m_server(server), m_socket(socket), m_index(index)
    {
        // The socket arrives as a child of the listening server; without the new parent it would
        // outlive this object until that server goes.
        socket->setParent(this);
        // Pieces go out as written: Nagle would hold each one back for the peer's ACK.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            m_buffer.append(m_socket->readAll());
            processNext();
        });
        ++m_server->m_openConnections;
        // The flag is raised first because steps waiting on a timer test it. Deletion is deferred
        // because this signal can come from inside a socket call made by a step that is still on
        // the stack.
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            m_closed = true;
            --m_server->m_openConnections;
            deleteLater();
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 written) {
            m_server->m_bytesWritten += written;
            // An unpaced endless body is refilled whenever the system has taken some bytes; a
            // paced one is driven by its own timer instead.
            if (m_endless && m_endless->delay.count() == 0)
                topUp();
        });
    }

private:
    // One timed action. The delay runs before the action; bytes serve write and endless, while
    // file, offset and length serve only streamFile.
    struct Step {
        enum class Action { write, stall, drop, close, endless, streamFile };
        Action action = Action::write;
        QByteArray bytes;
        std::chrono::milliseconds delay{0};
        QString file;
        qint64 offset = 0;
        qint64 length = 0;
    };

    void processNext()
    {
        // While an answer is being played, new bytes just stay in the buffer. runSteps() calls
        // here again once it has finished.
        if (m_busy || m_closed)
            return;
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes.
        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        LoopbackRequest request;
        request.connection = m_index;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        const QByteArray target = first.value(1);
        const qsizetype question = target.indexOf('?');
        request.path = QString::fromUtf8(question < 0 ? target : target.left(question));
        request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
        qint64 bodyLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            // Content-Length alone decides how much body is expected; without it the body is
            // empty.
            if (name == "content-length")
                bodyLength = value.toLongLong();
        }
        // Nothing has been consumed yet, so when more bytes arrive the head is simply parsed again
        // from the start.
        if (m_buffer.size() < headEnd + 4 + bodyLength)
            return;
        request.body = m_buffer.mid(headEnd + 4, bodyLength);
        // Removes exactly one request. With the head ending at 50 and a 10-byte body that is 64
        // bytes, and a following request stays at the front of the buffer.
        m_buffer.remove(0, headEnd + 4 + bodyLength);
        m_busy = true;
        const LoopbackReply reply = m_server->answer(request);
        m_steps = stepsFor(reply, request.method == "HEAD");
        runSteps();
    }

    // Lays out the whole answer in advance. A stall, drop or endless step is the last one in its
    // list, since nothing may follow it.
    static QList<Step> stepsFor(const LoopbackReply& reply, bool headOnly)
    {
        using Action = Step::Action;
        if (reply.dropBeforeHead)
            return {Step{Action::drop, {}, reply.headDelay}};
        if (reply.stallBeforeHead)
            return {Step{Action::stall, {}, {}}};

        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonFor(reply.status) + "\r\n";
        for (const auto& [name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        const bool fromFile = !reply.bodyFile.isEmpty();
        // A negative length means from the offset to the end: 1000 bytes with offset 200 leaves
        // 800.
        const qint64 fileLength = !fromFile ? 0
            : reply.fileLength >= 0        ? reply.fileLength
                                           : QFileInfo(reply.bodyFile).size() - reply.fileOffset;
        const qint64 bodySize = fromFile ? fileLength : reply.body.size();
        switch (reply.framing) {
        case LoopbackReply::Framing::contentLength:
            // The announced length wins over the real one, so a test can promise more or less than
            // is sent.
            head += "Content-Length: " + QByteArray::number(reply.announcedLength.value_or(bodySize)) + "\r\n";
            break;
        case LoopbackReply::Framing::chunked: head += "Transfer-Encoding: chunked\r\n"; break;
        case LoopbackReply::Framing::untilClose: head += "Connection: close\r\n"; break;
        }
        head += "\r\n";
        QList<Step> steps{Step{Action::write, head, reply.headDelay}};
        // HEAD gets the same headers, the length included, but no body steps.
        if (headOnly)
            return steps;
        if (fromFile) {
            Step stream{Action::streamFile, {}, {}};
            stream.file = reply.bodyFile;
            stream.offset = reply.fileOffset;
            stream.length = fileLength;
            steps << stream;
            // With this framing the end of the connection is the only sign that the body is over.
            if (reply.framing == LoopbackReply::Framing::untilClose)
                steps << Step{Action::close, {}, {}};
            return steps;
        }

        QList<QByteArray> pieces;
        qsizetype from = 0;
        for (qsizetype split : reply.splits) {
            // Splits have to ascend. One that does not pass the previous cut, or lies at or past
            // the end, is ignored: a 10-byte body with splits 3, 3, 7, 12 gives pieces of 3, 4 and
            // 3 bytes.
            if (split > from && split < reply.body.size()) {
                pieces.append(reply.body.mid(from, split - from));
                from = split;
            }
        }
        if (from < reply.body.size())
            pieces.append(reply.body.mid(from));
        for (int i = 0; i < pieces.size(); ++i) {
            // Tested before piece i is added, so 0 means after the head alone. An unset option
            // equals no number, and a stall wins over a drop at the same count.
            if (reply.stallAfterPieces == i)
                return steps << Step{Action::stall, {}, {}};
            if (reply.dropAfterPieces == i)
                return steps << Step{Action::drop, {}, reply.pieceDelay};
            QByteArray bytes = pieces[i];
            // The chunk size is in hexadecimal: 256 bytes are announced as "100".
            if (reply.framing == LoopbackReply::Framing::chunked)
                bytes = QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
            steps << Step{Action::write, bytes, reply.pieceDelay};
        }
        // Comes ahead of the checks below, so an endless piece overrides a stall or drop placed
        // after the last piece.
        if (!reply.endlessPiece.isEmpty()) {
            QByteArray bytes = reply.endlessPiece;
            if (reply.framing == LoopbackReply::Framing::chunked)
                bytes = QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
            return steps << Step{Action::endless, bytes, reply.pieceDelay};
        }
        // The loop ends before it can compare with the full count, so that case is settled here. A
        // count above the number of pieces matches nowhere and the reply ends normally.
        if (reply.stallAfterPieces == pieces.size())
            return steps << Step{Action::stall, {}, {}};
        if (reply.dropAfterPieces == pieces.size())
            return steps << Step{Action::drop, {}, reply.pieceDelay};
        // Returning here skips the chunked terminator, so the client can tell that the body was
        // cut off.
        if (reply.closeAfterBody)
            return steps << Step{Action::close, {}, reply.pieceDelay};
        if (reply.framing == LoopbackReply::Framing::chunked)
            steps << Step{Action::write, "0\r\n\r\n", {}};
        if (reply.framing == LoopbackReply::Framing::untilClose)
            steps << Step{Action::close, {}, {}};
        return steps;
    }

    // Performs one step and is called again when that step is done, so the order holds across
    // timers and file streaming.
    void runSteps()
    {
        if (m_closed)
            return;
        if (m_steps.isEmpty()) {
            // Has to be cleared before processNext(), which otherwise returns at once and leaves
            // an already buffered request unanswered.
            m_busy = false;
            processNext();
            return;
        }
        // A copy, because the lambda below may run from a timer long after the list has changed.
        const Step step = m_steps.takeFirst();
        // Returning with m_busy still set means later requests on this connection are buffered but
        // get no answer.
        if (step.action == Step::Action::stall)
            return; // the connection stays open and silent until the client gives up
        auto perform = [this, step] {
            // The client may have left during the delay.
            if (m_closed)
                return;
            switch (step.action) {
            case Step::Action::write:
                m_socket->write(step.bytes);
                // Hands the piece to the system now, so it is not merged with the next one in the
                // socket's own buffer.
                m_socket->flush();
                runSteps();
                break;
            // Abort discards unsent bytes and cuts the connection at once, while the close below
            // first lets pending bytes go out.
            case Step::Action::drop: m_socket->abort(); break;
            case Step::Action::close: m_socket->disconnectFromHost(); break;
            case Step::Action::stall: break;
            case Step::Action::endless:
                // No runSteps() follows, so the connection stays busy with this piece until the
                // client goes.
                m_endless = step;
                topUp();
                break;
            case Step::Action::streamFile: startStreaming(step); break;
            }
        };
        // With this object as context, the timer is dropped if the connection is deleted first.
        if (step.delay.count() > 0)
            QTimer::singleShot(step.delay, this, perform);
        else
            perform();
    }

    // Writes more of an endless body: one piece per delay, or enough to keep about
    // 1 MiB waiting for the client.
    void topUp()
    {
        if (m_closed || !m_endless)
            return;
        if (m_endless->delay.count() > 0) {
            m_socket->write(m_endless->bytes);
            m_socket->flush();
            QTimer::singleShot(m_endless->delay, this, [this] { topUp(); });
            return;
        }
        // Relies on the piece being non-empty, which stepsFor() checks, as an empty one would
        // never raise the count. The queue can pass 1 MiB by up to one piece.
        while (m_socket->bytesToWrite() < (1 << 20))
            m_socket->write(m_endless->bytes);
    }

    // Set once an endless step starts; until then the bytesWritten handler leaves the queue alone.
    std::optional<Step> m_endless;
    // Writes the file in slices while the socket's queue is short, so only a few
    // slices are ever in memory.
    void startStreaming(const Step& step)
    {
        m_file = std::make_unique<QFile>(step.file);
        // The head has already been written by now, so a file that cannot be read can only be
        // shown as a broken connection.
        if (!m_file->open(QIODevice::ReadOnly) || !m_file->seek(step.offset)) {
            m_socket->abort();
            return;
        }
        m_fileLeft = step.length;
        // Each time the system takes some bytes, more of the file is queued. The handle is kept so
        // the link can be cut when this file is done; otherwise the next streamed file would add a
        // second one.
        m_streaming = connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { streamMore(); });
        // Queues the first slices directly, and also finishes at once when the length is 0.
        streamMore();
    }

    void streamMore()
    {
        constexpr qint64 slice = 256 * 1024;
        constexpr qint64 queued = 2 * 1024 * 1024;
        // Tested before each slice, so the queue stays below 2 MiB plus one slice of 256 KiB.
        while (!m_closed && m_fileLeft > 0 && m_socket->bytesToWrite() < queued) {
            const QByteArray bytes = m_file->read(std::min(slice, m_fileLeft));
            // The file ended early or failed to read. The promised length cannot be met, and going
            // on would loop without progress.
            if (bytes.isEmpty()) {
                m_socket->abort();
                return;
            }
            m_fileLeft -= bytes.size();
            m_socket->write(bytes);
        }
        // The file pointer is tested too, so the finish happens once. Everything is released
        // before runSteps(), which may start the next request and open another file.
        if (m_fileLeft == 0 && m_file) {
            disconnect(m_streaming);
            m_file.reset();
            runSteps();
        }
    }

    LoopbackHttpServer* m_server;
    QTcpSocket* m_socket;
    int m_index;
    std::unique_ptr<QFile> m_file;
    qint64 m_fileLeft = 0;
    QMetaObject::Connection m_streaming;
    // Bytes received but not yet taken by a request.
    QByteArray m_buffer;
    QList<Step> m_steps;
    // True from the moment a request is taken until its steps run out.
    bool m_busy = false;
    // Covers the time between the disconnect and the deferred deletion.
    bool m_closed = false;
};

LoopbackHttpServer::LoopbackHttpServer(Transport transport) : m_transport(transport)
{
    if (transport == Transport::tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(tlsMaterial().certificate);
        configuration.setPrivateKey(tlsMaterial().key);
        // The server does not ask clients for a certificate of their own.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        // Drains the queue, as several sockets may be waiting. The counter is raised first, so
        // numbering starts at 1; each Connection deletes itself on disconnect.
        while (QTcpSocket* socket = m_server->nextPendingConnection())
            new Connection(this, socket, ++m_connections);
    });
    // Port 0 lets the system choose a free one, so servers can run side by side; port() tells
    // which.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("loopback server cannot listen");
}

// Defined here because the header only declares QTcpServer, and deleting it through the unique_ptr
// needs the full type.
LoopbackHttpServer::~LoopbackHttpServer() = default;

void LoopbackHttpServer::route(const QString& path, LoopbackReply reply)
{
    // The lambda keeps its own copy of the reply and returns a fresh one per request. Registering
    // a path again replaces its handler.
    m_routes.insert(path, [reply](const LoopbackRequest&) { return reply; });
}

void LoopbackHttpServer::route(const QString& path, LoopbackHandler handler)
{
    m_routes.insert(path, std::move(handler));
}

void LoopbackHttpServer::redirectChain(const QString& firstPath, int hops, const QString& finalPath, int status)
{
    for (int hop = 0; hop < hops; ++hop) {
        // Three hops from /a give /a to /a/1, /a/1 to /a/2, and /a/2 to the final path. Zero hops
        // register nothing.
        const QString from = hop == 0 ? firstPath : firstPath + u'/' + QString::number(hop);
        const QString to = hop + 1 == hops ? finalPath : firstPath + u'/' + QString::number(hop + 1);
        route(from, LoopbackReply::redirect(status, to.toUtf8()));
    }
}

quint16 LoopbackHttpServer::port() const
{
    return m_server->serverPort();
}

QString LoopbackHttpServer::urlText(const QString& pathAndQuery) const
{
    const QString scheme = m_transport == Transport::tls ? QStringLiteral("https") : QStringLiteral("http");
    return scheme + QStringLiteral("://127.0.0.1:") + QString::number(port()) + pathAndQuery;
}

Url LoopbackHttpServer::url(const QString& pathAndQuery) const
{
    // The argument has to form a URL that parses, so it should begin with a slash.
    return *Url::parse(urlText(pathAndQuery));
}

int LoopbackHttpServer::count(const QString& path) const
{
    // Compares the path without its query, and counts only since the last clearLog().
    return static_cast<int>(
        std::count_if(m_requests.begin(), m_requests.end(), [&](const LoopbackRequest& r) { return r.path == path; }));
}

QSslCertificate LoopbackHttpServer::testAuthority()
{
    return tlsMaterial().authority;
}

LoopbackReply LoopbackHttpServer::answer(const LoopbackRequest& request)
{
    // Logged before the lookup, so unknown paths are counted too and a handler already finds its
    // own request in the log.
    m_requests.append(request);
    const auto handler = m_routes.constFind(request.path);
    if (handler == m_routes.constEnd())
        return LoopbackReply::text(404, "not found");
    return (*handler)(request);
}

} // namespace orvik::testing
