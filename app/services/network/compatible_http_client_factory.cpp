#include "services/network/compatible_http_client_factory.h"

#include "core/base/errors.h"

#include <QFile>

namespace orvik {

namespace {

const char* const bundledRoots[] = {
    ":/assets/certificates/isrg_root_x1.pem",
    ":/assets/certificates/isrg_root_x2.pem",
};

} // namespace

CompatibleHttpClientFactory::CompatibleHttpClientFactory(QSslConfiguration tls,
                                                         std::chrono::milliseconds connectionTimeout)
    : m_tls(std::move(tls)), m_connectionTimeout(connectionTimeout)
{
}

CompatibleHttpClientFactory CompatibleHttpClientFactory::load(const QList<QSslCertificate>& extraRoots,
                                                              std::chrono::milliseconds connectionTimeout)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslConfiguration::systemCaCertificates());
    for (const char* path : bundledRoots) {
        QFile file(QString::fromLatin1(path));
        const QList<QSslCertificate> roots =
            file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll(), QSsl::Pem) : QList<QSslCertificate>();
        if (roots.isEmpty() || roots.first().isNull())
            throw OrvikError(QStringLiteral("Não foi possível carregar os certificados do aplicativo."));
        tls.addCaCertificates(roots);
    }
    if (!extraRoots.isEmpty())
        tls.addCaCertificates(extraRoots);
    return CompatibleHttpClientFactory(std::move(tls), connectionTimeout);
}

std::unique_ptr<HttpClient> CompatibleHttpClientFactory::create() const
{
    return createOperation()();
}

std::function<std::unique_ptr<HttpClient>()> CompatibleHttpClientFactory::createOperation() const
{
    return [tls = m_tls, timeout = m_connectionTimeout] {
        HttpClientOptions options;
        options.tls = tls;
        options.connectionTimeout = timeout;
        return std::make_unique<HttpClient>(std::move(options));
    };
}

} // namespace orvik
