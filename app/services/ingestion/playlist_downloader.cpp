#include "services/ingestion/playlist_downloader.h"
#include "core/base/private_files.h"

#include "core/base/disk_space.h"
#include "core/base/errors.h"
#include "core/base/text.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace orvik {

namespace {

const QString invalidAddressMessage = QStringLiteral("Informe uma URL completa iniciada por http:// ou https://.");
const QString notFoundMessage =
    QStringLiteral("O provedor não encontrou a lista (HTTP 404). Confira se o endereço está completo, ativo e não expirou.");
const QString emptyMessage = QStringLiteral("A playlist está vazia.");
const QString tooManyRedirectsMessage = QStringLiteral("A playlist possui redirecionamentos demais.");
const QString timeoutMessage = QStringLiteral("Tempo esgotado ao baixar a playlist.");
const QString failedMessage = QStringLiteral("Não foi possível baixar a playlist. Verifique a conexão e a URL.");

constexpr int maxRequests = 7;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isRefusal(int status)
{
    return status == 401 || status == 403 || status == 404;
}

HttpHeaders playlistHeaders(const QString& userAgent)
{
    return {
        {"accept", "application/vnd.apple.mpegurl, application/x-mpegURL, text/plain, */*"},
        // Bytes are counted against the cap as they arrive, so they must not be unpacked.
        {"accept-encoding", "identity"},
        {"user-agent", userAgent.toUtf8()},
    };
}

// A file or folder of the download could not be made or written: for lack of room
// the sentence says so, anything else is the download's own failure.
[[noreturn]] void throwWriteFailure(const QString& path, qint64 wanted = 0)
{
    throw FormatError(disk::lacksRoom(path, wanted) ? NoSpaceError::sentence : failedMessage);
}

// A body we drop after a failure that already has its sentence: its own stall or
// size must not replace that sentence.
QCoro::Task<void> discardQuietly(HttpResponse& response, qint64 cap, std::chrono::milliseconds limit)
{
    try {
        co_await response.discard(cap, limit);
    } catch (const HttpError&) {
    }
}

// The newest modification time of a folder and the files in it.
QDateTime lastTouched(const QString& folder)
{
    QDateTime newest = QFileInfo(folder).lastModified().toUTC();
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        newest = std::max(newest, entry.lastModified().toUTC());
    return newest;
}

} // namespace

const QStringList PlaylistDownloader::userAgents = {
    QStringLiteral("Orvik-Control/1.0"),
    QStringLiteral("Orvik Player/1.0 (Android)"),
    QStringLiteral("VLC/3.0.20 LibVLC/3.0.20"),
    QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                   "Chrome/130.0.0.0 Safari/537.36"),
};

const QString PlaylistDownloader::folderPrefix = QStringLiteral("orvik-playlist-");
const QString PlaylistDownloader::ownerLockName = QStringLiteral("owner.lock");

void DownloadedPlaylistFile::cleanup() const
{
    if (owner)
        owner->unlock();
    if (!temporaryDirectory.isEmpty())
        QDir(temporaryDirectory).removeRecursively();
}

int PlaylistDownloader::removeAbandonedFolders() const
{
    const QDir root(m_temporaryRoot());
    int removed = 0;
    const QStringList names =
        root.entryList({folderPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QString folder = root.filePath(name);
        const QString lockPath = QDir(folder).filePath(ownerLockName);
        // A folder without a lock comes from a version that had none, or is being
        // made this instant; one that nothing has touched for an hour is abandoned.
        if (!QFileInfo::exists(lockPath) && lastTouched(folder).secsTo(QDateTime::currentDateTimeUtc()) < 3600)
            continue;
        // A live owner keeps its lock; a killed one leaves a stale lock, which
        // tryLock takes over.
        QLockFile lock(lockPath);
        lock.setStaleLockTime(0); // judged by the owner's process alone, never by age
        if (!lock.tryLock(0))
            continue;
        lock.unlock();
        if (QDir(folder).removeRecursively())
            ++removed;
    }
    return removed;
}

PlaylistDownloader::PlaylistDownloader(std::unique_ptr<HttpClient> client, PlaylistDownloadLimits limits,
                                       std::function<QString()> temporaryRoot)
    : m_client(std::move(client)), m_limits(limits), m_temporaryRoot(std::move(temporaryRoot))
{
}

void PlaylistDownloader::close()
{
    m_client->close();
}

QString PlaylistDownloader::defaultTemporaryRoot()
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    return root.isEmpty() ? QDir::tempPath() : root;
}

QString PlaylistDownloader::tooLargeMessage() const
{
    return QStringLiteral("A playlist ultrapassa o limite de %1 MB.").arg(m_limits.sizeCap / (1024 * 1024));
}

QCoro::Task<DownloadedPlaylistFile> PlaylistDownloader::downloadToFile(QString url, DownloadProgress onProgress)
{
    const std::optional<Url> address = Url::parse(text::trim(url));
    if (!address || !address->hasScheme() || !address->isHttp())
        throw FormatError(invalidAddressMessage);

    const QString root = m_temporaryRoot();
    if (!QDir().mkpath(root))
        throwWriteFailure(root);
    QTemporaryDir folder(QDir(root).filePath(folderPrefix + QStringLiteral("XXXXXX")));
    if (!folder.isValid())
        throwWriteFailure(root);
    folder.setAutoRemove(false);
    auto owner = std::make_shared<QLockFile>(QDir(folder.path()).filePath(ownerLockName));
    owner->setStaleLockTime(0);
    owner->tryLock(0); // a fresh folder: nobody else holds it
    DownloadedPlaylistFile target{QDir(folder.path()).filePath(QStringLiteral("playlist.m3u")), *address, folder.path(),
                                  std::move(owner)};

    // The sentence of a failure is chosen here; the folder never outlives a failure.
    try {
        co_return co_await download(*address, target, std::move(onProgress));
    } catch (const FormatError&) {
        target.cleanup();
        throw;
    } catch (const HttpError& error) {
        target.cleanup();
        throw FormatError(error.isTimeout() ? timeoutMessage : failedMessage);
    } catch (...) {
        target.cleanup();
        throw FormatError(failedMessage);
    }
}

QCoro::Task<DownloadedPlaylistFile> PlaylistDownloader::download(Url address, DownloadedPlaylistFile target,
                                                                 DownloadProgress onProgress)
{
    Fetched fetched = co_await getWithCompatibilityProfiles(address);
    HttpResponse& response = *fetched.response;
    const int status = response.statusCode();
    if (status < 200 || status > 299) {
        co_await discardQuietly(response, m_limits.discardCap, m_limits.chunkLimit);
        throw FormatError(status == 404 ? notFoundMessage
                                        : QStringLiteral("A origem respondeu com HTTP %1.").arg(status));
    }
    const std::optional<qint64> announced = response.contentLength();
    if (announced && *announced > m_limits.sizeCap) {
        response.abort();
        throw FormatError(tooLargeMessage());
    }

    QFile file(target.file);
    if (!openPrivateFile(file, QIODevice::WriteOnly | QIODevice::Truncate))
        throwWriteFailure(target.file);
    if (onProgress)
        onProgress(0, announced);
    qint64 total = 0;
    while (auto chunk = co_await response.readChunk()) {
        total += chunk->size();
        // Tested before the write, so no more than the cap ever reaches the disk.
        if (total > m_limits.sizeCap) {
            response.abort();
            throw FormatError(tooLargeMessage());
        }
        if (file.write(*chunk) != chunk->size())
            throwWriteFailure(target.file, chunk->size());
        if (onProgress)
            onProgress(total, announced);
    }
    if (!file.flush())
        throwWriteFailure(target.file);
    file.close();
    if (total == 0)
        throw FormatError(emptyMessage);
    target.finalUri = fetched.address;
    co_return target;
}

QCoro::Task<PlaylistDownloader::Fetched> PlaylistDownloader::getWithCompatibilityProfiles(Url address)
{
    for (qsizetype i = 0;; ++i) {
        Fetched fetched = co_await getFollowingRedirects(address, userAgents[i]);
        if (i + 1 == userAgents.size() || !isRefusal(fetched.response->statusCode()))
            co_return fetched;
        co_await fetched.response->discard(m_limits.discardCap, m_limits.chunkLimit);
    }
}

QCoro::Task<PlaylistDownloader::Fetched> PlaylistDownloader::getFollowingRedirects(Url address, QString userAgent)
{
    for (int request = 1;; ++request) {
        auto response = co_await m_client->get(address, playlistHeaders(userAgent), {.head = m_limits.headLimit, .chunk = m_limits.chunkLimit, .progress = m_limits.progress});
        if (!isRedirect(response->statusCode()))
            co_return Fetched{std::move(response), address};
        const QString location = text::trim(QString::fromUtf8(response->header("location")));
        co_await response->discard(m_limits.discardCap, m_limits.chunkLimit);
        if (location.isEmpty())
            co_return Fetched{std::move(response), address};
        if (request == maxRequests)
            throw FormatError(tooManyRedirectsMessage);
        // A server must not send us to file:, data: or any other scheme Qt would
        // open: such a redirect ends here as an unfollowed redirect.
        const std::optional<Url> next = address.resolved(location);
        if (!next || !next->isHttp() || next->host().isEmpty())
            co_return Fetched{std::move(response), address};
        address = *next;
    }
}

} // namespace orvik
