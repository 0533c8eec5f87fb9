/*
 * Receives a playlist from a server through a short pairing exchange: a session is created, polled
 * until its payload arrives, then acknowledged. Each step goes through one request coroutine,
 * which adds the session's token, checks the status and turns HTTP errors and refusals into
 * FreePairingException with a sentence to show. The free functions then check the JSON and build
 * the session or one of three payload kinds. The service keeps no session itself: the caller holds
 * it and passes it back to each later call.
 */
#include "services/pairing/free_pairing_service.h"

#include "core/base/instant.h"
#include "core/base/json.h"
#include "core/base/text.h"
#include "core/base/value.h"
#include "services/control/control_api.h"

namespace orvik {

namespace {

const QString timeoutMessage = QStringLiteral("O servidor demorou demais para responder. Tente novamente.");
const QString connectionMessage = QStringLiteral("Não foi possível conectar ao servidor. Confira sua internet.");
const QString refusedMessage = QStringLiteral("Não foi possível receber a lista neste momento.");
const QString invalidAnswerMessage = QStringLiteral("O servidor enviou uma resposta inválida.");
const QString invalidCodeMessage = QStringLiteral("O servidor enviou um código de conexão inválido.");
const QString invalidListMessage = QStringLiteral("A lista recebida é inválida.");
const QString invalidUrlMessage = QStringLiteral("O endereço recebido é inválido.");
const QString invalidFileMessage = QStringLiteral("O arquivo recebido é inválido.");
const QString invalidXtreamMessage = QStringLiteral("A configuração Xtream recebida é inválida.");
const QString invalidTypeMessage = QStringLiteral("O tipo de lista recebida é inválido.");

const QString pairingsPath = QStringLiteral("/api/free/pairings");
// Named here: GCC 12 cannot keep an initializer list's array in a coroutine frame.
const QList<int> createdStatuses{200, 201, 204};
const QList<int> polledStatuses{200, 202};
const QByteArray post = QByteArrayLiteral("POST");
const QByteArray get = QByteArrayLiteral("GET");

// Broken JSON and valid JSON that is not an object end at the same throw: the catch is empty so
// that both fall through to it.
ValueMap jsonObject(const QByteArray& body)
{
    try {
        const Value value = json::decodeUtf8(body);
        if (value.isMap())
            return value.toMap();
    } catch (const FormatError&) {
    }
    throw FreePairingException(invalidAnswerMessage);
}

// The text under the key, or none when it is absent or not a text.
std::optional<QString> textAt(const ValueMap& map, QStringView key)
{
    const Value value = map.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

QString pairingPath(const FreePairingSession& session)
{
    // The id comes from the server: encoded so it can only ever name one segment.
    return pairingsPath + u'/' + url::encodeComponent(session.pairingId);
}

QString acknowledgementPath(const FreePairingSession& session)
{
    return pairingPath(session) + QStringLiteral("/ack");
}

FreePairingSession sessionFrom(const QByteArray& body)
{
    const ValueMap map = jsonObject(body);
    const auto pairingId = textAt(map, u"pairing_id");
    const auto code = textAt(map, u"code");
    const auto pollToken = textAt(map, u"poll_token");
    const auto expiresAt = Instant::parseIso(textAt(map, u"expires_at").value_or(QString()));
    const Value portal = map.value(u"portal_url");
    // Three cases: an absent or null address gives an empty Url and is accepted, a text must
    // parse, and a value of another type gives none, which refuses the whole session below.
    const std::optional<Url> portalUrl =
        portal.isNull() ? std::optional<Url>(Url()) : portal.isString() ? Url::parse(portal.toString()) : std::nullopt;
    // All or nothing: a session lacking its id, code, token or expiry could not be shown, polled
    // or timed, so no partial one is handed out.
    if (!pairingId || !code || !pollToken || !expiresAt || !portalUrl)
        throw FreePairingException(invalidCodeMessage);
    return FreePairingSession{*pairingId, *code, *pollToken, expiresAt->toLocal(), *portalUrl};
}

FreePairingPayload payloadKind(const ValueMap& payload)
{
    // The default name stands in only when the field is absent or not a text.
    const QString name = text::trim(textAt(payload, u"name").value_or(QStringLiteral("Playlist")));
    const std::optional<QString> type = textAt(payload, u"type");
    if (type == u"url") {
        const QString address = text::trim(textAt(payload, u"url").value_or(QString()));
        if (address.isEmpty())
            throw FreePairingException(invalidUrlMessage);
        return FreePairingUrlPayload{name, address};
    }
    if (type == u"file") {
        const std::optional<QString> content = textAt(payload, u"content_base64");
        if (!content)
            throw FreePairingException(invalidFileMessage);
        // With the abort flag a stray character fails the decoding. Without it Qt skips such
        // characters, and a damaged file would pass as a good one.
        auto bytes = QByteArray::fromBase64Encoding(content->toLatin1(), QByteArray::Base64Encoding
                                                                          | QByteArray::AbortOnBase64DecodingErrors);
        if (!bytes)
            throw FreePairingException(invalidFileMessage);
        return FreePairingFilePayload{name, *bytes};
    }
    if (type == u"xtream") {
        const QString serverUrl = text::trim(textAt(payload, u"server_url").value_or(QString()));
        const QString username = text::trim(textAt(payload, u"username").value_or(QString()));
        // Unlike the other fields the password is not trimmed, since spaces at its ends may belong
        // to it.
        const QString password = textAt(payload, u"password").value_or(QString());
        // The parsed address serves only for the checks; the payload carries the trimmed text as
        // it was received.
        const std::optional<Url> server = Url::parse(serverUrl);
        if (!server || !server->isHttp() || server->host().isEmpty() || username.isEmpty() || password.isEmpty())
            throw FreePairingException(invalidXtreamMessage);
        // The comparison is exact, so a missing output, "M3U8" or an unknown word all become "ts"
        // and do not fail the payload.
        const QString output = textAt(payload, u"output") == u"m3u8" ? QStringLiteral("m3u8") : QStringLiteral("ts");
        return FreePairingXtreamPayload{name, serverUrl, username, password, output};
    }
    throw FreePairingException(invalidTypeMessage);
}

// Failures are told apart by depth: a body that is no JSON object is an invalid answer, a missing
// or non-object payload an invalid list, and a bad field gets the sentence of its own type.
FreePairingPayload payloadFrom(const QByteArray& body)
{
    const Value payload = jsonObject(body).value(u"payload");
    if (!payload.isMap())
        throw FreePairingException(invalidListMessage);
    return payloadKind(payload.toMap());
}

} // namespace

// An address that does not parse becomes an empty Url, so construction does not fail on it.
FreePairingService::FreePairingService(QStringView baseUrl, std::unique_ptr<HttpClient> client, PairingLimits limits)
    : m_baseUri(Url::parse(ControlApi::withoutTrailingSlashes(baseUrl)).value_or(Url())),
      m_client(std::move(client)),
      m_limits(limits)
{
}

void FreePairingService::close()
{
    m_client->close();
}

QCoro::Task<FreePairingService::Answer> FreePairingService::request(QByteArray method, QString path,
                                                                    std::optional<QString> token, QList<int> accepted,
                                                                    bool readBody)
{
    HttpRequest request;
    request.method = method;
    request.url = m_baseUri.resolved(Url::parse(path).value_or(Url()));
    request.headers = {{"accept", "application/json"}};
    if (token)
        request.headers.append({"authorization", "Bearer " + token->toUtf8()});
    request.limits.head = m_limits.headLimit;
    // Copied into the coroutine frame, so the reads after the first suspension use this local and
    // not the member.
    const PairingLimits limits = m_limits;

    std::unique_ptr<HttpResponse> response;
    Answer answer;
    try {
        response = co_await m_client->send(std::move(request));
        answer.status = response->statusCode();
        if (accepted.contains(answer.status)) {
            // When the caller needs no body it is still drained, but within the smaller bounds
            // kept for error bodies.
            if (readBody)
                answer.body = co_await response->readAll(limits.bodyCap);
            else
                co_await response->discard(limits.errorBodyCap, limits.errorBodyChunkLimit);
            co_return answer;
        }
    } catch (const HttpError& error) {
        // An oversized body means the server was reached, so it counts as a bad answer and not as
        // a connection failure.
        if (error.kind() == HttpError::Kind::bodyTooLarge)
            throw FreePairingException(invalidAnswerMessage);
        throw FreePairingException(error.isTimeout() ? timeoutMessage : connectionMessage);
    }

    // A refusal: its body is read only for the server's sentence, and within bounds.
    QString message = refusedMessage;
    // Whatever goes wrong here, such as a broken connection, an oversized body or text that is not
    // JSON, is swallowed, leaving the general sentence. A body of {"error": "Código expirado"}
    // replaces it; a blank error does not.
    try {
        const QByteArray body = co_await response->readAll(limits.errorBodyCap);
        response->abort();
        const Value value = json::decodeUtf8(body);
        if (value.isMap()) {
            if (auto text = textAt(value.toMap(), u"error"); text && !text::isBlank(*text))
                message = *text;
        }
    } catch (...) {
    }
    throw FreePairingException(message);
}

QCoro::Task<FreePairingSession> FreePairingService::createSession()
{
    // No token is sent yet: the answer to this request is what supplies the one used by the later
    // calls.
    const Answer answer = co_await request(post, pairingsPath, std::nullopt, createdStatuses);
    co_return sessionFrom(answer.body);
}

QCoro::Task<std::optional<FreePairingPayload>> FreePairingService::poll(FreePairingSession session)
{
    const Answer answer = co_await request(get, pairingPath(session), session.pollToken, polledStatuses);
    // 202 means nothing has been delivered yet, so none tells the caller to poll again; it is not
    // a failure. A 200 must carry a valid payload or it throws.
    if (answer.status == 202)
        co_return std::nullopt;
    co_return payloadFrom(answer.body);
}

// Polling does not acknowledge by itself: the caller does so separately, with the same session.
// Only the status matters here, so an empty 204 is enough.
QCoro::Task<void> FreePairingService::acknowledge(FreePairingSession session)
{
    co_await request(post, acknowledgementPath(session), session.pollToken, createdStatuses, false);
}

} // namespace orvik
