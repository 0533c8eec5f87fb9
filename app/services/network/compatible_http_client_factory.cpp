#include "services/network/compatible_http_client_factory.h"

#include "core/base/errors.h"
#include "core/base/private_files.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>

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

bool CompatibleHttpClientFactory::writeTrustedRoots(const QString& path) const
{
    QByteArray pem;
    for (const QSslCertificate& root : m_tls.caCertificates())
        pem += root.toPem();
    {
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == pem)
            return true;
    }
    if (!makePrivateFolder(QFileInfo(path).path()))
        return false;
    const QString fresh = path + QStringLiteral(".new");
    QFile::remove(fresh);
    {
        QFile file(fresh);
        if (!openPrivateFile(file, QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(pem) != pem.size()
            || !file.flush()) {
            file.remove();
            return false;
        }
    }
    // One step, so a player never reads half a file.
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(fresh.toStdU16String()), std::filesystem::path(path.toStdU16String()),
                            error);
    if (error) {
        QFile::remove(fresh);
        return false;
    }
    return true;
}

} // namespace orvik
