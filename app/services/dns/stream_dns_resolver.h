#pragma once

#include "core/base/url.h"
#include "services/network/http_client.h"

#include <QCoroTask>
#include <QStringView>

#include <chrono>
#include <memory>
#include <optional>

namespace orvik {

// A stream address whose host was replaced by a public IPv4 address in dotted text;
// every other component is the looked-up address's own.
struct ResolvedStreamAddress {
    Url uri;
};

// Finds a public IPv4 address for the host of a plain-HTTP stream through a
// DNS-over-HTTPS JSON service, for when the system's own lookup of that host failed
// (some providers' names are blocked by home routers' resolvers). It keeps nothing
// between lookups and never fails: every error is "no address".
//
// The player, the live preview and the offline downloader each own one. Tests
// subclass it and override `resolve` to answer a loopback address for a name.
class StreamDnsResolver {
public:
    static constexpr std::chrono::milliseconds defaultLimit{6000};

    // The service asked: https, its host, path "/resolve", no query.
    static Url defaultEndpoint();

    // Without a client, a plain one (the system's trust store, no connection limit).
    explicit StreamDnsResolver(std::unique_ptr<HttpClient> client = nullptr, Url endpoint = defaultEndpoint(),
                               std::chrono::milliseconds limit = defaultLimit);
    virtual ~StreamDnsResolver();
    StreamDnsResolver(const StreamDnsResolver&) = delete;
    StreamDnsResolver& operator=(const StreamDnsResolver&) = delete;

    // Only for "http" addresses with a host that is not already an IPv4 literal;
    // anything else answers none at once without a request. The whole exchange is
    // bounded by the limit (6 s).
    virtual QCoro::Task<std::optional<ResolvedStreamAddress>> resolve(Url uri);
    // Closes the client; later lookups answer none.
    virtual void close();
    bool isClosed() const { return m_closed; }

    // The first A record of a JSON answer whose address is public, as `uri` with that
    // address for its host; none for any other JSON. Text that is not JSON fails with
    // a FormatError.
    static std::optional<ResolvedStreamAddress> readAnswer(const Url& uri, const QByteArray& body);

    static bool isIpv4(QStringView text);
    // An IPv4 literal outside the private, loopback, link-local, shared, benchmark,
    // multicast and reserved ranges.
    static bool isPublicIpv4(QStringView text);

protected:
    // Whether `resolve` would send a lookup for this address at all.
    static bool isResolvable(const Url& uri);

private:
    QCoro::Task<std::optional<ResolvedStreamAddress>> lookUp(Url uri);

    std::unique_ptr<HttpClient> m_client;
    Url m_endpoint;
    std::chrono::milliseconds m_limit;
    bool m_closed = false;
};

} // namespace orvik
