#pragma once

#include "services/network/http_client.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <chrono>
#include <functional>
#include <memory>

namespace orvik {

// Makes the HTTP clients the network services share: the system's trusted roots plus
// the two roots shipped with the app (many playlist hosts chain to them while older
// systems lack them), and a 15-second connection limit.
class CompatibleHttpClientFactory {
public:
    static constexpr std::chrono::milliseconds defaultConnectionTimeout{15000};

    // Reads the bundled roots; a missing or unreadable one throws OrvikError, which
    // stops the start. `extraRoots` are trusted too (tests add their own CA).
    static CompatibleHttpClientFactory load(const QList<QSslCertificate>& extraRoots = {},
                                            std::chrono::milliseconds connectionTimeout = defaultConnectionTimeout);

    // Every call makes a separate client, owned and closed by the caller.
    std::unique_ptr<HttpClient> create() const;
    std::function<std::unique_ptr<HttpClient>()> createOperation() const;

    const QSslConfiguration& tlsConfiguration() const { return m_tls; }

    // Writes every root this factory trusts to `path` as PEM (owner-only), in a
    // fixed order, for a player that verifies https streams with the same trust as
    // our requests. The file is rewritten only when the roots changed. Whether the
    // player may be given the file: it holds the roots now or, when they could not
    // be written, an earlier file there still holds the two bundled roots.
    bool writeTrustedRoots(const QString& path) const;

private:
    CompatibleHttpClientFactory(QSslConfiguration tls, QList<QSslCertificate> bundledRoots,
                                std::chrono::milliseconds connectionTimeout);
    static bool replaceTrustedRoots(const QString& path, const QByteArray& pem);

    QSslConfiguration m_tls;
    // The roots shipped with the app.
    QList<QSslCertificate> m_bundledRoots;
    std::chrono::milliseconds m_connectionTimeout;
};

} // namespace orvik
