#include "services/network/compatible_http_client_factory.h"
#include "services/network/http_client.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/stat.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

QCoro::Task<QList<QByteArray>> readPieces(HttpClient& client, HttpRequest request)
{
    auto response = co_await client.send(std::move(request));
    QList<QByteArray> pieces;
    while (auto chunk = co_await response->readChunk())
        pieces.append(*chunk);
    co_return pieces;
}

HttpRequest getRequest(const Url& url, HttpLimits limits = {})
{
    HttpRequest request;
    request.url = url;
    request.limits = limits;
    return request;
}

std::optional<HttpError::Kind> failureOf(QCoro::Task<QList<QByteArray>> task)
{
    if (auto error = taskError<HttpError>(std::move(task)))
        return error->kind();
    return std::nullopt;
}

// A server on a thread of its own that announces a long body, sends its first bytes
// and closes at once: its last bytes and its close reach the client together, in
// whatever order the machine's load gives them, never paced by the client's loop.
// It waits on all its connections at once: Qt may open a connection and never write
// on it (one opened for a queued request that a broken body's error then failed), and
// a server that waited for that connection's head would hold every request behind it.
class CutShortServer {
public:
    CutShortServer(qint64 announced, qint64 sent) : m_announced(announced), m_sent(sent)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0
            || ::listen(m_listener, 64) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "the cut-short server could not listen";
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~CutShortServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    Url url() const { return *Url::parse(QStringLiteral("http://127.0.0.1:%1/list.m3u").arg(m_port)); }

private:
    void serve()
    {
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                                + QByteArray::number(m_announced) + "\r\n\r\n";
        const QByteArray answer = head + QByteArray(m_sent, 'x');
        struct Peer {
            int socket;
            QByteArray request;
        };
        std::vector<Peer> peers; // accepted, head not complete yet
        while (!m_stop) {
            std::vector<pollfd> waiting{{m_listener, POLLIN, 0}};
            for (const Peer& peer : peers)
                waiting.push_back({peer.socket, POLLIN, 0});
            if (::poll(waiting.data(), nfds_t(waiting.size()), 50) <= 0)
                continue;
            for (size_t i = peers.size(); i-- > 0;) {
                if (waiting[i + 1].revents == 0)
                    continue;
                char buffer[4096];
                const ssize_t got = ::recv(peers[i].socket, buffer, sizeof(buffer), 0);
                if (got > 0) {
                    peers[i].request.append(buffer, got);
                    if (!peers[i].request.contains("\r\n\r\n"))
                        continue;
                    ::send(peers[i].socket, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
                }
                ::close(peers[i].socket);
                peers.erase(peers.begin() + std::ptrdiff_t(i));
            }
            if (waiting[0].revents & POLLIN) {
                const int peer = ::accept(m_listener, nullptr, nullptr);
                if (peer >= 0)
                    peers.push_back({peer, {}});
            }
        }
        for (const Peer& peer : peers)
            ::close(peer.socket);
    }

    qint64 m_announced;
    qint64 m_sent;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

TEST(HttpClient, ABodyCutShortOfItsLengthNeverEndsAsWhole)
{
    // 980 of 1,000,000 bytes: the connection closes mid-body. Many rounds, several
    // requests at once, so the close lands before, with and after the last read.
    CutShortServer server(1000000, 980);
    HttpClient client;
    int accepted = 0;
    int failedOtherwise = 0;
    for (int round = 0; round < 100; ++round) {
        std::vector<QCoro::Task<QList<QByteArray>>> running;
        for (int i = 0; i < 8; ++i)
            running.push_back(readPieces(client, getRequest(server.url(), {.head = 20000ms, .chunk = 20000ms})));
        for (auto& task : running) {
            const auto failure = failureOf(std::move(task));
            if (!failure)
                ++accepted;
            else if (*failure != HttpError::Kind::connection)
                ++failedOtherwise;
        }
    }
    EXPECT_EQ(accepted, 0) << "a body short of its Content-Length was taken as whole";
    EXPECT_EQ(failedOtherwise, 0);
}

TEST(HttpClient, SendsHeadersAsGivenAndStreamsChunkedBodies)
{
    LoopbackHttpServer server;
    LoopbackReply reply = LoopbackReply::text(200, "first|second|third");
    reply.framing = LoopbackReply::Framing::chunked;
    reply.splits = {6, 13};
    reply.pieceDelay = 5ms;
    reply.headers.append(std::pair<QByteArray, QByteArray>("X-Answer", "42"));
    server.route("/data", reply);

    HttpClient client;
    HttpRequest request = getRequest(server.url("/data?a=1"));
    request.headers = {{"host", "example.test"}, {"range", "bytes=10-"}, {"accept-encoding", "identity"}};
    HttpResponse* seen = nullptr;
    auto task = [&]() -> QCoro::Task<QList<QByteArray>> {
        auto response = co_await client.send(request);
        seen = response.get();
        EXPECT_EQ(response->statusCode(), 200);
        EXPECT_EQ(response->header("x-answer"), "42");
        EXPECT_FALSE(response->contentLength().has_value());
        QList<QByteArray> pieces;
        while (auto chunk = co_await response->readChunk())
            pieces.append(*chunk);
        co_return pieces;
    };
    const QList<QByteArray> pieces = runTask(task());
    EXPECT_NE(seen, nullptr);
    // A busy machine may hand over two pieces at once, never a piece cut in two.
    EXPECT_EQ(pieces.join(), "first|second|third");
    for (const QByteArray& piece : pieces)
        EXPECT_TRUE(piece.endsWith('|') || piece.endsWith("third")) << piece.toStdString();

    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackRequest& logged = server.requests().first();
    EXPECT_EQ(logged.query, "a=1");
    EXPECT_EQ(logged.header("host"), "example.test");
    EXPECT_EQ(logged.header("range"), "bytes=10-");
    EXPECT_EQ(logged.header("accept-encoding"), "identity");
    EXPECT_FALSE(logged.hasHeader("cookie"));
}

TEST(HttpClient, ErrorStatusesAreResponsesWithBodies)
{
    LoopbackHttpServer server;
    server.route("/gone", LoopbackReply::json(410, R"({"error":"Código expirado."})"));
    HttpClient client;
    auto task = [&]() -> QCoro::Task<QByteArray> {
        auto response = co_await client.send(getRequest(server.url("/gone")));
        EXPECT_EQ(response->statusCode(), 410);
        co_return co_await response->readAll(1024);
    };
    EXPECT_EQ(runTask(task()), R"({"error":"Código expirado."})");
}

TEST(HttpClient, LimitsAndBrokenExchangesAreToldApart)
{
    struct Case {
        const char* name;
        LoopbackReply reply;
        HttpLimits limits;
        HttpError::Kind expected;
    };
    auto stalledBody = LoopbackReply::text(200, "abcdef");
    stalledBody.splits = {3};
    stalledBody.stallAfterPieces = 1;
    auto stalledHead = LoopbackReply::text(200, "x");
    stalledHead.stallBeforeHead = true;
    auto slowBody = LoopbackReply::text(200, "abcdef");
    slowBody.splits = {1, 2, 3, 4, 5};
    slowBody.pieceDelay = 40ms;
    auto droppedHead = LoopbackReply::text(200, "x");
    droppedHead.dropBeforeHead = true;
    auto droppedBody = LoopbackReply::text(200, "abcdef");
    droppedBody.splits = {3};
    droppedBody.dropAfterPieces = 1;

    const std::vector<Case> cases = {
        {"head stall", stalledHead, {.head = 80ms}, HttpError::Kind::headTimeout},
        {"body stall", stalledBody, {.head = 2000ms, .chunk = 80ms}, HttpError::Kind::chunkTimeout},
        {"whole request", slowBody, {.chunk = 1000ms, .total = 100ms}, HttpError::Kind::requestTimeout},
        {"dropped before head", droppedHead, {.head = 2000ms}, HttpError::Kind::connection},
        {"dropped in body", droppedBody, {.head = 2000ms}, HttpError::Kind::connection},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        server.route("/x", c.reply);
        HttpClient client;
        EXPECT_EQ(failureOf(readPieces(client, getRequest(server.url("/x"), c.limits))), c.expected);
    }
}

TEST(HttpClient, RedirectsManualOrFollowedWithinTheLimit)
{
    LoopbackHttpServer server;
    server.route("/final", LoopbackReply::text(200, "arrived"));
    server.redirectChain("/five", 5, "/final");
    server.redirectChain("/six", 6, "/final");
    server.route("/file", LoopbackReply::redirect(302, "file:///etc/passwd"));
    server.route("/data", LoopbackReply::redirect(302, "data:text/plain,hi"));
    HttpClient client;

    auto manual = [&]() -> QCoro::Task<QByteArray> {
        auto response = co_await client.send(getRequest(server.url("/five")));
        EXPECT_EQ(response->statusCode(), 302);
        co_return response->header("location");
    };
    EXPECT_EQ(runTask(manual()), "/five/1");

    auto follow = [&](const QString& path) -> QCoro::Task<QList<QByteArray>> {
        HttpRequest request = getRequest(server.url(path));
        request.redirects = HttpRedirects::follow;
        auto response = co_await client.send(request);
        EXPECT_EQ(response->finalUrl().path(), "/final");
        QList<QByteArray> pieces;
        while (auto chunk = co_await response->readChunk())
            pieces.append(*chunk);
        co_return pieces;
    };
    EXPECT_EQ(runTask(follow("/five")).join(), "arrived");
    EXPECT_EQ(failureOf(follow("/six")), HttpError::Kind::tooManyRedirects);
    EXPECT_EQ(failureOf(follow("/file")), HttpError::Kind::redirectRefused);
    EXPECT_EQ(failureOf(follow("/data")), HttpError::Kind::redirectRefused);
}

TEST(HttpClient, CloseEndsOpenRequestsAtOnceAndRefusesNewOnes)
{
    LoopbackHttpServer server;
    auto stalled = LoopbackReply::text(200, "abcdef");
    stalled.splits = {3};
    stalled.stallAfterPieces = 1;
    server.route("/stall", stalled);
    HttpClient client;
    auto task = [&]() -> QCoro::Task<QList<QByteArray>> {
        auto response = co_await client.send(getRequest(server.url("/stall")));
        QTimer::singleShot(20ms, &client, [&] { client.close(); });
        QList<QByteArray> pieces;
        while (auto chunk = co_await response->readChunk())
            pieces.append(*chunk);
        co_return pieces;
    };
    EXPECT_EQ(failureOf(task()), HttpError::Kind::closed);
    EXPECT_EQ(failureOf(readPieces(client, getRequest(server.url("/stall")))), HttpError::Kind::closed);
}

namespace {

// Answers its one request with a 404 head and holds the body back until told, so a
// test can act on the reply before Qt hears of the body's end.
class HeldBodyServer {
public:
    HeldBodyServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            m_socket = m_server.nextPendingConnection();
            QObject::connect(m_socket, &QTcpSocket::readyRead, m_socket, [this] {
                m_request += m_socket->readAll();
                if (!m_answered && m_request.contains("\r\n\r\n")) {
                    m_answered = true;
                    m_socket->write("HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\n");
                }
            });
        });
    }

    Url url() const { return *Url::parse(QStringLiteral("http://127.0.0.1:%1/held").arg(m_server.serverPort())); }
    void sendBody() { m_socket->write("abcdef"); }

private:
    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
    QByteArray m_request;
    bool m_answered = false;
};

// Runs an action once, just before the first event Qt delivers to a network reply
// for which `when` holds; the event is delivered after it.
class ReplyEventHook : public QObject {
public:
    ReplyEventHook(std::function<bool(const QNetworkReply&)> when, std::function<void()> action)
        : m_when(std::move(when)), m_action(std::move(action))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ReplyEventHook() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool hasRun() const { return m_ran; }
    // The reply it ran on, until that reply is deleted.
    const QPointer<QNetworkReply>& reply() const { return m_reply; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_ran || event->type() != QEvent::MetaCall)
            return false;
        auto* reply = qobject_cast<QNetworkReply*>(watched);
        if (reply && m_when(*reply)) {
            m_ran = true;
            m_reply = reply;
            m_action();
        }
        return false;
    }

private:
    std::function<bool(const QNetworkReply&)> m_when;
    std::function<void()> m_action;
    bool m_ran = false;
    QPointer<QNetworkReply> m_reply;
};

void waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer limit(30s);
    while (!done() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
}

} // namespace

// Qt's network thread reports the end of an error answer as events of its own: the
// last data, the error, the end. A request ended while those are on their way
// (closing the client, aborting or dropping the response) must not make Qt fail the
// reply a second time, which it warns about and the test program counts as a
// failure; the reader learns that its own side ended the request.
TEST(HttpClient, ARequestEndedAsItsErrorArrivesFailsOnlyOnce)
{
    enum class When { beforeTheBodysEvents, betweenItsErrorAndItsEnd };
    enum class End { closeClient, abortResponse, dropResponse };
    for (const When when : {When::beforeTheBodysEvents, When::betweenItsErrorAndItsEnd}) {
        for (const End end : {End::closeClient, End::abortResponse, End::dropResponse}) {
            SCOPED_TRACE(::testing::Message() << "moment " << static_cast<int>(when) << ", end " << static_cast<int>(end));
            HeldBodyServer server;
            HttpClient client;
            std::unique_ptr<HttpResponse> response = runTask(client.send(getRequest(server.url())));
            ASSERT_EQ(response->statusCode(), 404);
            bool bodySent = false;
            ReplyEventHook hook(
                [&](const QNetworkReply& reply) {
                    if (when == When::beforeTheBodysEvents)
                        return bodySent;
                    return reply.error() != QNetworkReply::NoError && !reply.isFinished();
                },
                [&] {
                    switch (end) {
                    case End::closeClient: client.close(); break;
                    case End::abortResponse: response->abort(); break;
                    case End::dropResponse: response.reset(); break;
                    }
                });
            server.sendBody();
            bodySent = true;
            if (end == End::dropResponse) {
                waitUntil([&] { return hook.hasRun(); });
            } else {
                auto readToTheEnd = [&]() -> QCoro::Task<void> {
                    while (co_await response->readChunk()) {
                    }
                };
                const auto error = taskError<HttpError>(readToTheEnd());
                ASSERT_TRUE(error);
                EXPECT_EQ(error->kind(), HttpError::Kind::closed);
            }
            ASSERT_TRUE(hook.hasRun());
            // Whatever Qt still had for the reply is delivered before it goes.
            waitUntil([&] { return hook.reply().isNull(); });
            EXPECT_TRUE(hook.reply().isNull());
        }
    }
}

// A request ended while it waits for its head is over at once: the reader is not left
// waiting for an answer that, once the exchange is gone, can never come.
TEST(HttpClient, ARequestEndedBeforeItsHeadIsOverAtOnce)
{
    struct Case {
        const char* name;
        HttpLimits limits;
        bool closeOnArrival; // the client is closed once the server has the request
        HttpError::Kind expected;
    };
    const Case cases[] = {
        {"client closed", {}, true, HttpError::Kind::closed},
        {"head limit", {.head = 80ms}, false, HttpError::Kind::headTimeout},
        {"whole request limit", {.total = 80ms}, false, HttpError::Kind::requestTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server;
        HttpClient client;
        server.route("/late", [&](const LoopbackRequest&) {
            if (c.closeOnArrival)
                client.close();
            // Far beyond every limit here; a reader still waiting gets a 200 in the end.
            auto late = LoopbackReply::text(200, "late");
            late.headDelay = 20s;
            return late;
        });
        EXPECT_EQ(failureOf(readPieces(client, getRequest(server.url("/late"), c.limits))), c.expected);
    }
}

TEST(HttpClient, ReadAllStopsAtTheCap)
{
    LoopbackHttpServer server;
    auto announced = LoopbackReply::text(200, QByteArray(101, 'a'));
    auto counted = announced;
    counted.framing = LoopbackReply::Framing::chunked;
    counted.splits = {50};
    server.route("/announced", announced);
    server.route("/counted", counted);
    server.route("/fits", LoopbackReply::text(200, QByteArray(100, 'a')));
    HttpClient client;
    auto read = [&](const QString& path) -> QCoro::Task<QByteArray> {
        auto response = co_await client.send(getRequest(server.url(path)));
        co_return co_await response->readAll(100);
    };
    EXPECT_EQ(runTask(read("/fits")).size(), 100);
    for (const char* path : {"/announced", "/counted"}) {
        auto error = taskError<HttpError>(read(path));
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->kind(), HttpError::Kind::bodyTooLarge);
    }
}

// A chunked body ends where its chunks end: a Content-Length beside the transfer
// coding, larger than the body or past the reading cap, is not the body's length.
TEST(HttpClient, AChunkedBodyIsWholeWhateverContentLengthItAlsoCarries)
{
    LoopbackHttpServer server;
    auto reply = LoopbackReply::text(200, "#EXTM3U\n#EXTINF:-1,Canal\nhttp://127.0.0.1:9/1\n");
    reply.framing = LoopbackReply::Framing::chunked;
    reply.splits = {8, 20};
    reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Length", "1000000"));
    server.route("/list.m3u", reply);
    HttpClient client;
    auto read = [&]() -> QCoro::Task<std::pair<std::optional<qint64>, QByteArray>> {
        auto response = co_await client.send(getRequest(server.url("/list.m3u")));
        const std::optional<qint64> length = response->contentLength();
        co_return std::pair{length, co_await response->readAll(1000)};
    };
    for (int round = 0; round < 3; ++round) {
        const auto [length, body] = runTask(read());
        EXPECT_FALSE(length.has_value());
        EXPECT_EQ(body, reply.body);
        EXPECT_EQ(runTask(readPieces(client, getRequest(server.url("/list.m3u")))).join(), reply.body);
    }
}

TEST(CompatibleHttpClientFactory, TrustsBundledRootsAndExtraRootsOverTls)
{
    LoopbackHttpServer server(LoopbackHttpServer::Transport::tls);
    server.route("/secure", LoopbackReply::text(200, "sealed"));

    const auto factory = CompatibleHttpClientFactory::load({LoopbackHttpServer::testAuthority()});
    const auto caSubjects = [&] {
        QStringList names;
        for (const QSslCertificate& root : factory.tlsConfiguration().caCertificates())
            names += root.subjectInfo(QSslCertificate::CommonName);
        return names;
    }();
    EXPECT_TRUE(caSubjects.contains("ISRG Root X1"));
    EXPECT_TRUE(caSubjects.contains("ISRG Root X2"));

    auto trusted = factory.create();
    EXPECT_EQ(runTask(readPieces(*trusted, getRequest(server.url("/secure"), {.head = 5000ms}))).join(), "sealed");

    auto untrusted = CompatibleHttpClientFactory::load().create();
    EXPECT_EQ(failureOf(readPieces(*untrusted, getRequest(server.url("/secure"), {.head = 5000ms}))),
              HttpError::Kind::tls);
}

// The player's copy of the roots: the same text in every run (the system's roots come
// in another order each time), written only when it changes, and never lost to a
// write that fails.
TEST(CompatibleHttpClientFactory, TrustedRootsFileIsStableAndOutlivesAFailedWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("support/trusted-roots.pem"));
    const auto contents = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto identity = [&] {
        struct stat info {};
        ::stat(QFile::encodeName(path).constData(), &info);
        return std::pair{info.st_ino, info.st_mtim.tv_nsec + info.st_mtim.tv_sec * 1000000000LL};
    };
    const auto plain = CompatibleHttpClientFactory::load();
    ASSERT_TRUE(plain.writeTrustedRoots(path));
    const QByteArray first = contents();
    const QList<QSslCertificate> roots = QSslCertificate::fromData(first, QSsl::Pem);
    ASSERT_GE(roots.size(), 2);
    for (qsizetype i = 1; i < roots.size(); ++i)
        ASSERT_LT(roots[i - 1].toDer(), roots[i].toDer()) << "in a fixed order, each root once, at " << i;
    const auto before = identity();
    ASSERT_TRUE(plain.writeTrustedRoots(path));
    EXPECT_EQ(identity(), before) << "rewritten without a change";

    // New roots that cannot be written: the earlier file still holds the bundled ones.
    const QString blocked = path + QStringLiteral(".new");
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/in-use")));
    const auto extended = CompatibleHttpClientFactory::load({LoopbackHttpServer::testAuthority()});
    EXPECT_TRUE(extended.writeTrustedRoots(path));
    EXPECT_EQ(contents(), first);
    // An earlier file without them is no use to the player.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(LoopbackHttpServer::testAuthority().toPem());
    }
    EXPECT_FALSE(extended.writeTrustedRoots(path));
    QDir(blocked).removeRecursively();
    EXPECT_TRUE(extended.writeTrustedRoots(path));
    EXPECT_TRUE(QSslCertificate::fromData(contents(), QSsl::Pem).contains(LoopbackHttpServer::testAuthority()));
}

// An endless body comes in pieces no larger than the client's buffer, so a reader
// that stops at its cap never holds more than the cap and one piece.
TEST(HttpClient, EndlessBodiesComeInBoundedChunks)
{
    LoopbackHttpServer server;
    auto endless = LoopbackReply::text(200, QByteArray());
    endless.framing = LoopbackReply::Framing::untilClose;
    endless.endlessPiece = QByteArray(256 * 1024, 'x');
    server.route("/endless", endless);
    HttpClient client;

    auto largest = [&]() -> QCoro::Task<qint64> {
        auto response = co_await client.send(getRequest(server.url("/endless")));
        qint64 largestChunk = 0;
        qint64 total = 0;
        while (total < 24 * HttpResponse::maxChunkBytes) {
            auto chunk = co_await response->readChunk();
            largestChunk = std::max<qint64>(largestChunk, chunk->size());
            total += chunk->size();
        }
        co_return largestChunk;
    };
    EXPECT_LE(runTask(largest()), HttpResponse::maxChunkBytes);

    auto capped = [&]() -> QCoro::Task<QByteArray> {
        auto response = co_await client.send(getRequest(server.url("/endless")));
        co_return co_await response->readAll(8 * HttpResponse::maxChunkBytes);
    };
    auto error = taskError<HttpError>(capped());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpError::Kind::bodyTooLarge);
}

// A body that trickles (each byte resetting the chunk limit) breaks the progress rule
// and counts as a time-out; with the rule off it is read to its end; a reader that
// leaves data unread is not the server's fault.
TEST(HttpClient, TricklingBodiesBreakTheProgressRule)
{
    LoopbackHttpServer server;
    auto trickle = LoopbackReply::text(200, QByteArray());
    trickle.framing = LoopbackReply::Framing::chunked;
    trickle.endlessPiece = "x";
    trickle.pieceDelay = 20ms;
    server.route("/trickle", trickle);
    auto slowButFinite = LoopbackReply::text(200, "abcdef");
    slowButFinite.splits = {1, 2, 3, 4, 5};
    slowButFinite.pieceDelay = 30ms;
    server.route("/finite", slowButFinite);
    server.route("/large", LoopbackReply::text(200, QByteArray(6 * HttpResponse::maxChunkBytes, 'y')));
    HttpClient client;

    // Windows of a second: a busy machine can hold the server's thread (this one) for a
    // good part of a shorter window, which would read as a slow server.
    const HttpProgressRule strict{.minimumBytes = 1024, .window = 1000ms};
    auto error = taskError<HttpError>(readPieces(
        client, getRequest(server.url("/trickle"), {.head = 5000ms, .chunk = 5000ms, .progress = strict})));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpError::Kind::bodyTooSlow);
    EXPECT_TRUE(error->isTimeout());

    const HttpProgressRule off{.minimumBytes = 0};
    EXPECT_EQ(runTask(readPieces(client, getRequest(server.url("/finite"), {.chunk = 5000ms, .progress = off})))
                  .join(),
              "abcdef");

    // The reader sits on a full buffer for several windows before it reads on. Any
    // byte in a window is progress, so only an idle reader counted against the server
    // can fail this, never a server thread that a busy machine leaves waiting.
    auto idleReader = [&]() -> QCoro::Task<qint64> {
        HttpRequest request = getRequest(server.url("/large"), {.progress = {.minimumBytes = 1, .window = 1000ms}});
        auto response = co_await client.send(request);
        auto first = co_await response->readChunk();
        QTimer idle;
        idle.setSingleShot(true);
        idle.start(3500ms);
        co_await qCoro(idle).waitForTimeout();
        qint64 total = first->size();
        while (auto chunk = co_await response->readChunk())
            total += chunk->size();
        co_return total;
    };
    EXPECT_EQ(runTask(idleReader()), 6 * HttpResponse::maxChunkBytes);
}

// The connection limit covers the way to the server, not its answer: an answer slower
// than the limit still arrives, for every kind of request.
TEST(HttpClient, AnswersSlowerThanTheConnectionLimitArrive)
{
    LoopbackHttpServer server;
    auto slow = LoopbackReply::text(200, "late");
    // Twice the limit, and the limit a second: the request's being sent reaches this
    // thread from Qt's network thread, which a busy machine can hold up for a while.
    slow.headDelay = 2000ms;
    server.route("/slow", slow);
    HttpClient client({.connectionTimeout = 1000ms});
    struct Case {
        QByteArray method;
        QByteArray body;
    };
    for (const Case& c : {Case{"GET", {}}, Case{"POST", "a=1"}, Case{"PUT", "x"}, Case{"DELETE", {}}}) {
        SCOPED_TRACE(c.method.toStdString());
        HttpRequest request = getRequest(server.url("/slow"), {.head = 5000ms});
        request.method = c.method;
        request.body = c.body;
        EXPECT_EQ(runTask(readPieces(client, request)).join(), "late");
    }
    auto viaGet = [&]() -> QCoro::Task<QByteArray> {
        auto response = co_await client.get(server.url("/slow"), {}, {.head = 5000ms});
        co_return co_await response->readAll(100);
    };
    EXPECT_EQ(runTask(viaGet()), "late");
}
