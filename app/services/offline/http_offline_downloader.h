#pragma once

#include "core/base/errors.h"
#include "core/base/url.h"
#include "services/dns/stream_dns_resolver.h"
#include "services/network/http_client.h"
#include "services/offline/offline_media_downloader.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QFile;

namespace orvik {

struct OfflineDownloadLimits {
    std::chrono::milliseconds head{25000};  // until a response head
    std::chrono::milliseconds chunk{30000}; // between body chunks
    HttpProgressRule progress;              // a body must keep moving, as for every request
    qint64 playlistBytes = 5 * 1024 * 1024; // a playlist is read into memory, so it is capped
    // What Qt may buffer ahead of the disk; beyond it the socket waits, so memory
    // stays flat however fast the server is.
    qint64 readBufferBytes = 8 * 1024 * 1024;
    std::chrono::milliseconds progressInterval{250}; // between progress calls of a file copy
    // A copy stops while the device still has this much room: a full disk would leave
    // nothing for the library's own writes (the record of the failure included) and
    // break the next start. A fixed amount, not a share of the device: a share of a
    // large disk is gigabytes the library never needs. A copy whose size is known is
    // refused before it writes when that size does not fit above it.
    qint64 freeSpaceMargin = 64 * 1024 * 1024;
    // The room is looked at again after this much was written: the look reads the
    // system's mount table, too dear for every chunk, and the margin covers the gap.
    qint64 roomCheckBytes = 4 * 1024 * 1024;
    int maxRedirects = 5;
};

// The downloader over HTTP: a direct media file copied to "<key>.part" and resumed by
// range, or an HLS programme copied to "<key>.hls.part/" and resumed by skipping the
// files it holds; each moves to its final name only when whole.
//
// Every request goes through one sending rule: http and https only (each redirect
// hop too, at most five, followed here so a Host header never travels to another
// server), and a plain-HTTP host that cannot be reached is looked up once through
// the DNS-over-HTTPS resolver and remembered for the downloader's lifetime.
class HttpOfflineMediaDownloader final : public OfflineMediaDownloader {
public:
    using ClientFactory = std::function<std::unique_ptr<HttpClient>()>;

    static inline const QString alreadyRunningMessage = QStringLiteral("Este download já está em andamento.");
    static inline const QString notHttpMessage = QStringLiteral("O endereço do conteúdo não é HTTP nem HTTPS.");
    static inline const QString invalidKeyMessage = QStringLiteral("O identificador do download não é válido.");
    static inline const QString timeoutMessage =
        QStringLiteral("O servidor do conteúdo demorou demais para responder.");
    static inline const QString tlsMessage =
        QStringLiteral("Não foi possível validar a conexão segura do servidor do conteúdo.");
    static inline const QString connectMessage = QStringLiteral("Não foi possível conectar ao servidor do conteúdo.");
    static inline const QString interruptedMessage =
        QStringLiteral("O servidor do conteúdo interrompeu a conexão. Tente continuar.");
    static inline const QString tooManyRedirectsMessage =
        QStringLiteral("O servidor do conteúdo redirecionou o download vezes demais.");
    static inline const QString playlistTooLargeMessage = QStringLiteral("A lista HLS recebida é muito grande.");
    static inline const QString noSpaceMessage = NoSpaceError::sentence;
    static inline const QString fileSystemMessage =
        QStringLiteral("Não foi possível gravar o arquivo. Verifique o espaço disponível.");
    static inline const QString invalidPlaylistMessage =
        QStringLiteral("O servidor não retornou uma lista HLS válida.");
    static inline const QString tooDeepMessage = QStringLiteral("A lista HLS possui níveis demais.");
    static inline const QString liveMessage =
        QStringLiteral("Esta transmissão HLS não é um conteúdo concluído para download.");
    static inline const QString byteRangeMessage =
        QStringLiteral("Este formato HLS com faixas de bytes ainda não pode ser salvo.");
    static inline const QString noSegmentsMessage =
        QStringLiteral("A transmissão HLS não possui segmentos disponíveis para download.");
    static QString refusedMessage(int status);

    // Without a resolver, one is made with a client from the factory.
    HttpOfflineMediaDownloader(ClientFactory clientFactory, std::function<QString()> rootDirectory,
                               std::unique_ptr<StreamDnsResolver> resolver = nullptr,
                               OfflineDownloadLimits limits = {});
    ~HttpOfflineMediaDownloader() override;

    QCoro::Task<OfflineDownloadResult> download(QString key, OfflineDownloadProgress onProgress,
                                                QString uri) override;
    bool isDownloading(const QString& key) const override;
    void pause(const QString& key) override;
    // Only files named after a valid key, and given paths that lie inside the
    // downloads folder, are removed; anything else is left where it is.
    QCoro::Task<> deleteFiles(QString filePath, QString key, QString tempPath) override;
    void close() override;

    // Hosts that needed the fallback, with the IPv4 address found.
    const QHash<QString, QString>& resolvedHosts() const { return m_resolvedHosts; }

private:
    struct Active;
    struct Job;
    struct Sent;

    QCoro::Task<OfflineDownloadResult> copyDirect(std::shared_ptr<Job> job, Url uri);
    QCoro::Task<OfflineDownloadResult> copyHls(std::shared_ptr<Job> job, Url uri, std::optional<QByteArray> playlist,
                                               Url playlistBase);
    struct Manifest;
    QCoro::Task<Manifest> resolveMediaManifest(std::shared_ptr<Job> job, Url uri, int depth,
                                               std::optional<QByteArray> playlist, Url playlistBase);
    QCoro::Task<qint64> copyResource(std::shared_ptr<Job> job, Url uri, QString path, qint64 countBefore);

    // Follows redirects; answers 200 and 206 (and 416 when `rangeRefusalAllowed`),
    // anything else fails with the download's sentence.
    QCoro::Task<Sent> send(std::shared_ptr<Job> job, Url uri, std::optional<qint64> rangeStart,
                           bool rangeRefusalAllowed = false);
    QCoro::Task<std::unique_ptr<HttpResponse>> sendWithFallback(std::shared_ptr<Job> job, Url uri,
                                                                std::optional<qint64> rangeStart);
    QCoro::Task<std::unique_ptr<HttpResponse>> sendOnce(std::shared_ptr<Job> job, Url target,
                                                        std::optional<QByteArray> host,
                                                        std::optional<qint64> rangeStart);
    QCoro::Task<QByteArray> readPlaylist(std::shared_ptr<Job> job, HttpResponse& response);
    // Writes the response's body into the open part `file` until it ends, then closes
    // the part however it ended (a failure is rethrown once it is closed). `intoFile` sees
    // each chunk first and answers false to keep it out of the file; `written` hears
    // each chunk that went in. Gives the length of the body read.
    // Fails with NoSpaceError when writing `bytes` more would leave the device less
    // than the margin.
    void ensureRoom(Job& job, qint64 bytes) const;
    // Fails with NoSpaceError when `bytes` still to come would not fit above the margin.
    void ensureRoomFor(const Job& job, qint64 bytes) const;
    QCoro::Task<qint64> writeBody(std::shared_ptr<Job> job, HttpResponse& response, QFile& file,
                                  std::function<bool(const QByteArray&)> intoFile, std::function<void(qint64)> written);

    ClientFactory m_clientFactory;
    std::function<QString()> m_rootDirectory;
    std::unique_ptr<StreamDnsResolver> m_resolver;
    OfflineDownloadLimits m_limits;
    QHash<QString, std::shared_ptr<Active>> m_active;
    QHash<QString, QString> m_resolvedHosts;
};

} // namespace orvik
