/*
 * Builds the TLS trust that HTTP clients are created with and exports the same roots as a PEM
 * file. Loading merges the system's roots, the roots embedded as Qt resources and any extra ones
 * into one configuration, which the object then holds unchanged in this code. Clients get copies
 * of that configuration, while the export reads its certificate list back. The bundled roots are
 * also kept apart, because a failed export must check an older file against them alone.
 */
#include "services/network/compatible_http_client_factory.h"

#include "core/base/errors.h"
#include "core/base/private_files.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <map>

namespace orvik {

namespace {

const char* const bundledRoots[] = {
    ":/assets/certificates/isrg_root_x1.pem",
    ":/assets/certificates/isrg_root_x2.pem",
};

} // namespace

CompatibleHttpClientFactory::CompatibleHttpClientFactory(QSslConfiguration tls, QList<QSslCertificate> bundledRoots,
                                                         std::chrono::milliseconds connectionTimeout)
    : m_tls(std::move(tls)), m_bundledRoots(std::move(bundledRoots)), m_connectionTimeout(connectionTimeout)
{
}

CompatibleHttpClientFactory CompatibleHttpClientFactory::load(const QList<QSslCertificate>& extraRoots,
                                                              std::chrono::milliseconds connectionTimeout)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslConfiguration::systemCaCertificates());
    QList<QSslCertificate> bundled;
    for (const char* path : bundledRoots) {
        QFile file(QString::fromLatin1(path));
        const QList<QSslCertificate> roots =
            file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll(), QSsl::Pem) : QList<QSslCertificate>();
        // A file that cannot be opened gives an empty list, so it ends here just like one that
        // holds no certificate.
        if (roots.isEmpty() || roots.first().isNull())
            throw OrvikError(QStringLiteral("Não foi possível carregar os certificados do aplicativo."));
        tls.addCaCertificates(roots);
        bundled += roots;
    }
    if (!extraRoots.isEmpty())
        tls.addCaCertificates(extraRoots);
    return CompatibleHttpClientFactory(std::move(tls), std::move(bundled), connectionTimeout);
}

std::unique_ptr<HttpClient> CompatibleHttpClientFactory::create() const
{
    return createOperation()();
}

std::function<std::unique_ptr<HttpClient>()> CompatibleHttpClientFactory::createOperation() const
{
    // Captures copies rather than this, so the returned function stays usable after the factory is
    // gone.
    return [tls = m_tls, timeout = m_connectionTimeout] {
        HttpClientOptions options;
        options.tls = tls;
        options.connectionTimeout = timeout;
        return std::make_unique<HttpClient>(std::move(options));
    };
}

bool CompatibleHttpClientFactory::writeTrustedRoots(const QString& path) const
{
    // In one fixed order, each root once: the system's roots come in a different
    // order in every run, and the file is rewritten only when its text changes.
    std::map<QByteArray, QByteArray> byDer;
    // The DER bytes are the key: a root that is both in the system's list and bundled lands on one
    // entry, and the map's byte order fixes the output order.
    for (const QSslCertificate& root : m_tls.caCertificates())
        byDer.emplace(root.toDer(), root.toPem());
    QByteArray pem;
    for (const auto& [der, text] : byDer)
        pem += text;
    QByteArray existing;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            existing = file.readAll();
    }
    // An absent or unreadable file also leaves this empty, so emptiness never counts as up to
    // date.
    if (!existing.isEmpty() && existing == pem)
        return true;
    if (replaceTrustedRoots(path, pem))
        return true;
    // The file from an earlier run still serves while it holds the bundled roots: a
    // player given no file at all would trust the system's roots alone.
    const QList<QSslCertificate> earlier = QSslCertificate::fromData(existing, QSsl::Pem);
    return !earlier.isEmpty() && std::all_of(m_bundledRoots.cbegin(), m_bundledRoots.cend(), [&](const QSslCertificate& root) {
        return earlier.contains(root);
    });
}

bool CompatibleHttpClientFactory::replaceTrustedRoots(const QString& path, const QByteArray& pem)
{
    if (!makePrivateFolder(QFileInfo(path).path()))
        return false;
    const QString fresh = path + QStringLiteral(".new");
    // NewOnly refuses an existing file, so a leftover from an interrupted run would block every
    // later write.
    QFile::remove(fresh);
    {
        QFile file(fresh);
        // Flushing brings out buffered write errors before the rename can replace the good file.
        if (!openPrivateFile(file, QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(pem) != pem.size()
            || !file.flush()) {
            file.remove();
            return false;
        }
    }
    // One step, so a player never reads half a file.
    std::error_code error;
    // The block above has closed the file by now, and both names share one folder, so this is a
    // rename and not a copy.
    std::filesystem::rename(std::filesystem::path(fresh.toStdU16String()), std::filesystem::path(path.toStdU16String()),
                            error);
    if (error) {
        QFile::remove(fresh);
        return false;
    }
    return true;
}

} // namespace orvik
