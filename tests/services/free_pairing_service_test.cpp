/*
 * Plays the control server for the pairing service and checks each stage of a pairing: creating a
 * session, polling until a playlist arrives, and acknowledging it. The session's id forms the path
 * and its token the authorization header of the later requests, so those tests use a ready-made
 * session in place of creating one. Failures surface as one exception type, and its sentence is
 * what the tests compare. The base address rules of ControlApi are checked on their own.
 */
#include "core/base/instant.h"
#include "services/control/control_api.h"
#include "services/pairing/free_pairing_service.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

// Two adjacent literals that join into one JSON object, so the first must end with its comma.
const QByteArray createAnswer = R"({"pairing_id":"p-1","code":"ABC123","poll_token":"tok",)"
                                R"("expires_at":"2030-01-02T03:04:05Z","portal_url":"https://portal.example/p"})";

class FreePairingServiceTest : public ::testing::Test {
protected:
    FreePairingService makeService(PairingLimits limits = {.headLimit = 2000ms, .errorBodyChunkLimit = 2000ms})
    {
        // The base address ends in several slashes for every test, so each request path also shows
        // that they were stripped.
        return FreePairingService(server.urlText("///"), std::make_unique<HttpClient>(), limits);
    }

    // Expiry is ten minutes ahead, so the session stays current for the whole test. Only the id
    // varies, because it becomes part of the path.
    static FreePairingSession session(QString id = QStringLiteral("p-1"))
    {
        return FreePairingSession{id, "ABC123", "tok", QDateTime::currentDateTime().addSecs(600), Url()};
    }

    // Each call routes the same path again, and the newest answer replaces the earlier one. A poll
    // that does not throw gives "no failure", which matches no expected sentence.
    QString pollFailure(FreePairingService& service, const QByteArray& answer, int status = 200)
    {
        server.route("/api/free/pairings/p-1", LoopbackReply::json(status, answer));
        if (auto error = taskError<FreePairingException>(service.poll(session())))
            return error->message();
        return QStringLiteral("no failure");
    }

    LoopbackHttpServer server;
};

} // namespace

TEST(ControlApi, BaseAddressLosesEveryTrailingSlash)
{
    EXPECT_EQ(ControlApi(std::make_unique<HttpClient>(), u"https://control.example///").baseUrl(),
              "https://control.example");
    EXPECT_EQ(ControlApi(std::make_unique<HttpClient>(), u"https://control.example").baseUrl(), "https://control.example");
    // Only slashes at the end go; the doubled one in the middle stays.
    EXPECT_EQ(ControlApi::withoutTrailingSlashes(u"https://a.example//b//"), "https://a.example//b");
    EXPECT_FALSE(ControlApi::configuredBaseUrl().endsWith(u'/'));
}

TEST_F(FreePairingServiceTest, CreatesASessionFromTheServersAnswer)
{
    server.route("/api/free/pairings", LoopbackReply::json(201, createAnswer));
    auto service = makeService();
    const FreePairingSession created = runTask(service.createSession());
    EXPECT_EQ(created.pairingId, "p-1");
    EXPECT_EQ(created.code, "ABC123");
    EXPECT_EQ(created.pollToken, "tok");
    // The server's UTC time is turned into local time. Comparing date-times compares moments, so
    // this would also pass for a value left in UTC; the next check pins the local form.
    EXPECT_EQ(created.expiresAt, Instant::parseIso(u"2030-01-02T03:04:05Z")->toLocal());
    EXPECT_EQ(created.expiresAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(created.portalUrl.toString(), "https://portal.example/p");

    const LoopbackRequest& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/free/pairings"); // no doubled slash from the base
    EXPECT_EQ(request.header("accept"), "application/json");
    // No session exists yet at this stage, so there is no token to send.
    EXPECT_FALSE(request.hasHeader("authorization"));
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_EQ(request.header("content-length"), "0"); // front ends answer 411 to a POST without it
}

TEST_F(FreePairingServiceTest, CreateAnswersThatCannotMakeASession)
{
    auto service = makeService();
    // The portal address may be missing, but identifier, code, token and a readable expiry are
    // required. A body that is not a JSON object gets a different sentence from an object with bad
    // fields, and a failing status passes on the server's own error text.
    const std::vector<std::tuple<int, QByteArray, QString>> cases = {
        {200, R"({"pairing_id":"p","code":"c","poll_token":"t","expires_at":"2030-01-02T03:04:05Z"})", "ok"},
        {200, R"({"pairing_id":"p","code":"c","expires_at":"2030-01-02T03:04:05Z"})",
         "O servidor enviou um código de conexão inválido."},
        {200, R"({"pairing_id":"p","code":"c","poll_token":"t","expires_at":"amanhã"})",
         "O servidor enviou um código de conexão inválido."},
        {204, "", "O servidor enviou uma resposta inválida."},
        {200, "{not json", "O servidor enviou uma resposta inválida."},
        {200, "[1]", "O servidor enviou uma resposta inválida."},
        {503, R"({"error":"Servidor em manutenção."})", "Servidor em manutenção."},
    };
    for (const auto& [status, body, expected] : cases) {
        SCOPED_TRACE(body.toStdString());
        server.route("/api/free/pairings", LoopbackReply::json(status, body));
        try {
            const FreePairingSession created = runTask(service.createSession());
            // Reached only when no exception came, so a case that should have failed is reported
            // here by its expected sentence.
            EXPECT_EQ(QStringLiteral("ok"), expected);
            EXPECT_TRUE(created.portalUrl.toString().isEmpty());
        } catch (const FreePairingException& error) {
            EXPECT_EQ(error.message(), expected);
        }
    }
}

TEST_F(FreePairingServiceTest, PollWaitsThenReadsEachPayloadKind)
{
    auto service = makeService();
    // Status 202 means the playlist is not there yet: the result is empty and the body is not
    // interpreted.
    server.route("/api/free/pairings/p-1", LoopbackReply::json(202, R"({"anything":true})"));
    EXPECT_FALSE(runTask(service.poll(session())).has_value());
    EXPECT_EQ(server.requests().last().header("authorization"), "Bearer tok");
    EXPECT_EQ(server.requests().last().method, "GET");

    server.route("/api/free/pairings/p-1",
                 LoopbackReply::json(200, R"({"payload":{"type":"url","name":"  Casa ","url":" http://h/l.m3u "}})"));
    // std::get throws when the payload holds another kind, so this line also checks that "type"
    // selected the right one. Name and address come back trimmed.
    const auto url = std::get<FreePairingUrlPayload>(*runTask(service.poll(session())));
    EXPECT_EQ(url.name, "Casa");
    EXPECT_EQ(url.url, "http://h/l.m3u");

    server.route("/api/free/pairings/p-1",
                 LoopbackReply::json(200, R"({"payload":{"type":"file","content_base64":"I0VYVE0zVQo="}})"));
    const auto file = std::get<FreePairingFilePayload>(*runTask(service.poll(session())));
    // The answer carries no name, so a default is filled in.
    EXPECT_EQ(file.name, "Playlist");
    EXPECT_EQ(file.bytes, "#EXTM3U\n");

    server.route("/api/free/pairings/p-1",
                 LoopbackReply::json(200, R"({"payload":{"type":"xtream","name":"X","server_url":" HTTP://Painel:8080 ",)"
                                          R"("username":" ana ","password":" s3nha ","output":"M3U8"}})"));
    const auto xtream = std::get<FreePairingXtreamPayload>(*runTask(service.poll(session())));
    EXPECT_EQ(xtream.serverUrl, "HTTP://Painel:8080");
    EXPECT_EQ(xtream.username, "ana");
    // Server address and user name are trimmed, but the password keeps its outer spaces, since
    // they may belong to it. The address also keeps its capitals.
    EXPECT_EQ(xtream.password, " s3nha ");
    // The requested M3U8 is not passed through; the payload comes back with "ts".
    EXPECT_EQ(xtream.output, "ts");
}

TEST_F(FreePairingServiceTest, PollFailuresCarryTheirSentences)
{
    auto service = makeService();
    // A known type with unusable content has a sentence of its own, an unknown or absent type
    // shares one, and a payload that is not an object has another. For failing statuses the
    // server's error is used only if it is a string: 42 and an empty body both fall back to the
    // general sentence.
    const std::vector<std::tuple<int, QByteArray, QString>> cases = {
        {200, R"({"payload":{"type":"url","url":"   "}})", "O endereço recebido é inválido."},
        {200, R"({"payload":{"type":"file"}})", "O arquivo recebido é inválido."},
        {200, R"({"payload":{"type":"file","content_base64":"**not base64**"}})", "O arquivo recebido é inválido."},
        {200, R"({"payload":{"type":"xtream","server_url":"ftp://h","username":"a","password":"b"}})",
         "A configuração Xtream recebida é inválida."},
        {200, R"({"payload":{"type":"xtream","server_url":"http://h","username":"a","password":""}})",
         "A configuração Xtream recebida é inválida."},
        {200, R"({"payload":{"type":"torrent"}})", "O tipo de lista recebida é inválido."},
        {200, R"({"payload":{}})", "O tipo de lista recebida é inválido."},
        {200, R"({"payload":"url"})", "A lista recebida é inválida."},
        {200, "<html>", "O servidor enviou uma resposta inválida."},
        {410, R"({"error":"O código expirou."})", "O código expirou."},
        {410, "", "Não foi possível receber a lista neste momento."},
        {404, R"({"error":42})", "Não foi possível receber a lista neste momento."},
    };
    for (const auto& [status, body, expected] : cases) {
        SCOPED_TRACE(body.toStdString());
        EXPECT_EQ(pollFailure(service, body, status), expected);
    }
}

TEST_F(FreePairingServiceTest, TransportFailuresAndTheBodyCap)
{
    auto stalled = LoopbackReply::json(200, "{}");
    stalled.stallBeforeHead = true;
    server.route("/api/free/pairings/slow", stalled);
    // Limits a busy machine's loopback answers stay well inside, yet short for the stall.
    auto service = makeService({.headLimit = 1500ms, .bodyCap = 64, .errorBodyChunkLimit = 1500ms});
    EXPECT_EQ(taskError<FreePairingException>(service.poll(session("slow")))->message(),
              "O servidor demorou demais para responder. Tente novamente.");
    // The 80 letters alone exceed the cap of 64. They are well-formed base64, so the refusal comes
    // from the size and not from the content.
    EXPECT_EQ(pollFailure(service, R"({"payload":{"type":"file","content_base64":")" + QByteArray(80, 'A') + "\"}}"),
              "O servidor enviou uma resposta inválida.");

    QString closedPort;
    {
        // Destroying the server at the end of the block frees its port, which leaves an address
        // where nobody listens.
        LoopbackHttpServer gone;
        closedPort = gone.urlText();
    }
    FreePairingService unreachable(closedPort, std::make_unique<HttpClient>());
    EXPECT_EQ(taskError<FreePairingException>(unreachable.createSession())->message(),
              "Não foi possível conectar ao servidor. Confira sua internet.");
}

TEST_F(FreePairingServiceTest, AcknowledgesOnTheSessionsOwnPath)
{
    // The acknowledgement succeeds with an empty 204, a status that counts as an invalid answer
    // when creating a session.
    server.route("/api/free/pairings/p-1/ack", LoopbackReply::json(204, ""));
    auto service = makeService();
    runTask(service.acknowledge(session()));
    const LoopbackRequest& request = server.requests().last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("authorization"), "Bearer tok");
    EXPECT_EQ(request.header("content-length"), "0");
    EXPECT_TRUE(request.body.isEmpty());

    // An id from the server cannot climb out of the pairings path.
    server.clearLog();
    EXPECT_TRUE(taskError<FreePairingException>(service.acknowledge(session("../../admin"))).has_value());
    // The slashes in the id are sent as %2F, so the whole id remains one path segment. Left as
    // they are, "../.." would lead up to another address on the server.
    EXPECT_EQ(server.requests().last().path, "/api/free/pairings/..%2F..%2Fadmin/ack");
}
