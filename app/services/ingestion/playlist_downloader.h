#pragma once

#include "core/base/url.h"
#include "services/network/http_client.h"

#include <QCoroTask>
#include <QLockFile>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvik {

// A playlist fetched into a fresh temporary folder. The caller owns the folder and
// must call cleanup() when the import ends, whatever its outcome.
struct DownloadedPlaylistFile {
    QString file;
    Url finalUri; // after redirects: relative entries resolve against it
    QString temporaryDirectory;
    // The lock inside the folder that marks it as this run's, held until cleanup, so
    // that a later start-up can tell the folders of a running import from those a
    // crash left behind.
    std::shared_ptr<QLockFile> owner;

    // Never fails, also when the folder is already gone.
    void cleanup() const;
};

struct PlaylistDownloadLimits {
    qint64 sizeCap = 157286400; // 150 MiB
    std::chrono::milliseconds headLimit{120000};
    std::chrono::milliseconds chunkLimit{30000};
    // Error answers and redirect bodies are read only to keep the connection; past
    // this size the connection is dropped instead.
    qint64 discardCap = 65536;
    // A body that trickles ends as a time-out (see HttpProgressRule for the default).
    HttpProgressRule progress;
};

using DownloadProgress = std::function<void(qint64 received, std::optional<qint64> total)>;

// Fetches a playlist URL for an import: several user agents when the server refuses,
// redirects followed here (http and https only), a size cap and time limits. Every
// failure is a FormatError with the sentence the import dialog shows.
class PlaylistDownloader {
public:
    static const QStringList userAgents;

    explicit PlaylistDownloader(std::unique_ptr<HttpClient> client, PlaylistDownloadLimits limits = {},
                                std::function<QString()> temporaryRoot = &PlaylistDownloader::defaultTemporaryRoot);

    QCoro::Task<DownloadedPlaylistFile> downloadToFile(QString url, DownloadProgress onProgress = {});
    void close();

    // The per-user temporary folder (the system's when that lookup fails).
    static QString defaultTemporaryRoot();

    // Removes the download folders under the temporary root that no running import
    // owns (left by an import that was killed: a stale lock, or no lock and nothing
    // touched for an hour); the folders of imports running in this or another
    // instance stay. Returns how many were removed. Blocking.
    int removeAbandonedFolders() const;
    static const QString folderPrefix;
    static const QString ownerLockName;

private:
    struct Fetched {
        std::unique_ptr<HttpResponse> response;
        Url address;
    };

    QCoro::Task<Fetched> getWithCompatibilityProfiles(Url address);
    QCoro::Task<Fetched> getFollowingRedirects(Url address, QString userAgent);
    QCoro::Task<DownloadedPlaylistFile> download(Url address, DownloadedPlaylistFile target, DownloadProgress onProgress);
    QString tooLargeMessage() const;

    std::unique_ptr<HttpClient> m_client;
    PlaylistDownloadLimits m_limits;
    std::function<QString()> m_temporaryRoot;
};

} // namespace orvik
