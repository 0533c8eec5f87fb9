/*
 * Looks up a stream's host name at a JSON DNS service and puts a public IPv4 address in its place.
 * resolve turns away addresses that need no lookup and turns every exception into "no address";
 * lookUp sends the request, and readAnswer picks the record. Each candidate has to pass
 * isPublicIpv4, so a reply that names a private or loopback machine is passed over. After close,
 * resolve answers none without sending anything.
 */
#include "services/dns/stream_dns_resolver.h"

#include "core/base/json.h"
#include "core/base/value.h"

#include <QStringList>

namespace orvik {
namespace {

// A DNS answer is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxAnswerBytes = 256 * 1024;
constexpr int kRecordTypeA = 1;

std::optional<int> octet(QStringView part)
{
    // Digits only: no sign, no spaces, so the text can stand as a host as it is; and
    // no leading zero, which the client reads as octal ("012" is 10): the octet checked
    // here is always the one connected to.
    if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == u'0'))
        return std::nullopt;
    int value = 0;
    // "192" grows as 1, 19, 192. Three digits give at most 999, so the sum cannot overflow before
    // the range test below.
    for (QChar c : part) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > 255)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ResolvedStreamAddress> StreamDnsResolver::readAnswer(const Url& uri, const QByteArray& body)
{
    const Value document = json::decodeUtf8(body);
    if (!document.isMap())
        return std::nullopt;
    const ValueMap& map = document.toMap();
    const Value* status = map.find(u"Status");
    // Status is the DNS response code, where 0 means the query succeeded; a missing or non-numeric
    // one counts as a failure.
    if (!status || !status->isNumber() || status->toInt() != 0)
        return std::nullopt;
    const Value* answer = map.find(u"Answer");
    if (!answer || answer->isNull())
        return std::nullopt;
    if (!answer->isList())
        return std::nullopt;
    for (const Value& entry : answer->toList()) {
        if (!entry.isMap())
            continue;
        const ValueMap& record = entry.toMap();
        const Value* type = record.find(u"type");
        // Answers often list CNAME records before the address; those are skipped, not treated as
        // an error.
        if (!type || !type->isNumber() || type->toDouble() != kRecordTypeA)
            continue;
        const Value* data = record.find(u"data");
        if (!data || !data->isString() || !StreamDnsResolver::isPublicIpv4(data->toString()))
            continue;
        return ResolvedStreamAddress{uri.withHost(data->toString())};
    }
    return std::nullopt;
}

Url StreamDnsResolver::defaultEndpoint()
{
    return *Url::parse(u"https://dns.google/resolve");
}

StreamDnsResolver::StreamDnsResolver(std::unique_ptr<HttpClient> client, Url endpoint,
                                     std::chrono::milliseconds limit)
    : m_client(client ? std::move(client) : std::make_unique<HttpClient>()),
      m_endpoint(std::move(endpoint)), m_limit(limit)
{
}

StreamDnsResolver::~StreamDnsResolver() = default;

void StreamDnsResolver::close()
{
    // Set before the client closes, so a later resolve stops at its first test and never reaches
    // the closed client.
    m_closed = true;
    m_client->close();
}

bool StreamDnsResolver::isResolvable(const Url& uri)
{
    return uri.scheme() == u"http" && !uri.host().isEmpty() && !isIpv4(uri.host());
}

QCoro::Task<std::optional<ResolvedStreamAddress>> StreamDnsResolver::resolve(Url uri)
{
    if (m_closed || !isResolvable(uri))
        co_return std::nullopt;
    try {
        auto lookup = lookUp(std::move(uri));
        std::optional<ResolvedStreamAddress> result = co_await std::move(lookup);
        co_return result;
    } catch (...) {
        // Covers network errors, time-outs, an oversized body and the FormatError that readAnswer
        // lets through for text that is not JSON.
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<ResolvedStreamAddress>> StreamDnsResolver::lookUp(Url uri)
{
    QueryItems query;
    query.append({QStringLiteral("name"), uri.host()});
    query.append({QStringLiteral("type"), QStringLiteral("A")});
    // A zero-length prefix asks the service not to pass any part of the user's own address on to
    // other name servers.
    query.append({QStringLiteral("edns_client_subnet"), QStringLiteral("0.0.0.0/0")});
    HttpRequest request;
    request.url = m_endpoint.withQueryItems(query);
    request.headers.append({QByteArray("accept"), QByteArray("application/json")});
    request.limits.total = m_limit;
    auto sending = m_client->send(std::move(request));
    std::unique_ptr<HttpResponse> response = co_await std::move(sending);
    if (response->statusCode() != 200)
        co_return std::nullopt;
    auto reading = response->readAll(kMaxAnswerBytes);
    const QByteArray body = co_await std::move(reading);
    // uri is this coroutine's own copy, so it is still valid here after both suspensions.
    std::optional<ResolvedStreamAddress> result = readAnswer(uri, body);
    co_return result;
}

bool StreamDnsResolver::isIpv4(QStringView text)
{
    const auto parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (QStringView part : parts) {
        if (!octet(part))
            return false;
    }
    return true;
}

bool StreamDnsResolver::isPublicIpv4(QStringView text)
{
    if (!isIpv4(text))
        return false;
    const auto parts = text.split(u'.');
    // isIpv4 has already accepted all four parts, so these optionals hold a value.
    const int a = *octet(parts[0]);
    const int b = *octet(parts[1]);
    if (a == 0 || a == 10 || a == 127 || a >= 224)
        return false;
    if (a == 100 && b >= 64 && b <= 127)
        return false;
    if (a == 169 && b == 254)
        return false;
    if (a == 172 && b >= 16 && b <= 31)
        return false;
    // Refuses all of 192.0.x.x along with the private 192.168.x.x.
    if (a == 192 && (b == 0 || b == 168))
        return false;
    if (a == 198 && (b == 18 || b == 19))
        return false;
    return true;
}

} // namespace orvik
