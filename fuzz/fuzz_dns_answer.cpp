// DNS-over-HTTPS answers: an address taken from one is a public IPv4 literal, and the
// HTTP client (through QUrl) must read the same address from it, so the range check
// and the connection can never disagree.
#include "fuzz_support.h"

#include "core/base/errors.h"
#include "services/dns/stream_dns_resolver.h"

#include <QHostAddress>
#include <QUrl>

using namespace orvik;
using orvik::fuzz::show;

namespace {

void checkLiteral(const QString& text)
{
    if (!StreamDnsResolver::isPublicIpv4(text))
        return;
    FUZZ_CHECK(StreamDnsResolver::isIpv4(text), show(text));
    const QString read = QUrl(QStringLiteral("http://") + text + u'/').host();
    FUZZ_CHECK(read == text, show(text) + " is public, but the client connects to " + show(read));
    const QHostAddress address(read);
    FUZZ_CHECK(address.protocol() == QAbstractSocket::IPv4Protocol, show(text));
    FUZZ_CHECK(!address.isLoopback() && !address.isLinkLocal() && !address.isMulticast() && !address.isBroadcast(),
               show(text) + " is not public");
    for (const char* privateRange : {"0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "172.16.0.0/12", "192.168.0.0/16"})
        FUZZ_CHECK(!address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(privateRange))),
                   show(text) + " lies in " + privateRange);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Url stream = *Url::parse(u"http://canal.example:8080/live/u/p/1.ts?x=1#f");
    const QByteArray body = fuzz::bytesOf(data, size);
    checkLiteral(QString::fromLatin1(body));
    std::optional<ResolvedStreamAddress> resolved;
    try {
        resolved = StreamDnsResolver::readAnswer(stream, body);
    } catch (const FormatError&) {
        return 0; // not JSON
    }
    if (!resolved)
        return 0;
    const Url& uri = resolved->uri;
    checkLiteral(uri.host());
    FUZZ_CHECK(StreamDnsResolver::isPublicIpv4(uri.host()), show(uri.toString()) + " from " + show(body));
    FUZZ_CHECK(uri.withHost(stream.host()) == stream, "more than the host changed: " + show(uri.toString()));
    return 0;
}
