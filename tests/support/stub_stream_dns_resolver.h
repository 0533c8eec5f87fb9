#pragma once

#include "services/dns/stream_dns_resolver.h"

#include <QHash>
#include <QList>
#include <QString>

namespace orvik::testing {

// A resolver that answers from a table of host names, loopback addresses included
// (the real one never answers a private address), and logs what it was asked.
class StubStreamDnsResolver : public StreamDnsResolver {
public:
    QHash<QString, QString> answers; // host name -> IPv4 text
    QList<Url> asked;

    QCoro::Task<std::optional<ResolvedStreamAddress>> resolve(Url uri) override
    {
        if (isClosed() || !isResolvable(uri))
            co_return std::nullopt;
        asked.append(uri);
        const auto found = answers.constFind(uri.host());
        if (found == answers.constEnd())
            co_return std::nullopt;
        std::optional<ResolvedStreamAddress> result = ResolvedStreamAddress{uri.withHost(*found)};
        co_return result;
    }
};

} // namespace orvik::testing
