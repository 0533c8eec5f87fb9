#include "state/offline_downloads.h"

#include "data/database/app_database.h"
#include "data/models/item_keys.h"
#include "data/repositories/offline_download_repository.h"
#include "state/app_core.h"

#include <QFileInfo>

namespace orvik {

namespace {

bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

void OfflineDownloads::replaceInList(const OfflineDownload& download)
{
    QList<OfflineDownload> list{download};
    for (const OfflineDownload& other : m_core.state().offlineDownloads)
        if (other.downloadKey != download.downloadKey)
            list.append(other);
    m_core.edit().offlineDownloads = list;
    if (!m_core.disposed)
        m_core.notify();
}

QCoro::Task<> OfflineDownloads::loadAtStartup()
{
    auto held = m_core.hold();
    if (!m_core.services.offlineDownloadsEnabled || !m_core.services.offlineMediaDownloader)
        co_return;
    auto opening = m_core.services.database->instance();
    co_await std::move(opening);
    OfflineDownloadRepository& repository = *m_core.services.offlineDownloadRepository;
    auto pausing = repository.pauseInterruptedDownloads();
    co_await std::move(pausing);
    auto reading = repository.all();
    const QList<OfflineDownload> records = co_await std::move(reading);
    m_core.edit().offlineDownloads = records;
    for (const OfflineDownload& record : records) {
        if (record.status != OfflineDownloadStatus::completed || fileExists(record.filePath))
            continue;
        OfflineDownload failed = record;
        failed.status = OfflineDownloadStatus::failed;
        failed.updatedAt = m_core.now();
        failed.errorMessage = missingFileMessage;
        replaceInList(failed);
        auto saving = repository.save(failed);
        co_await std::move(saving);
    }
    if (!m_core.disposed)
        m_core.notify();
}

std::optional<OfflineDownload> OfflineDownloads::offlineDownloadFor(const ChannelItem& item) const
{
    const QString key = itemKey(item);
    for (const OfflineDownload& download : m_core.state().offlineDownloads)
        if (download.downloadKey == key)
            return download;
    return std::nullopt;
}

int OfflineDownloads::completedOfflineDownloadCount() const
{
    const auto& downloads = m_core.state().offlineDownloads;
    return static_cast<int>(std::count_if(downloads.cbegin(), downloads.cend(), [](const OfflineDownload& download) {
        return download.status == OfflineDownloadStatus::completed;
    }));
}

QString OfflineDownloads::offlinePlaybackPath(const OfflineDownload& download) const
{
    // An HLS copy is a folder's index file, a direct copy a file: both are files.
    if (download.status != OfflineDownloadStatus::completed || !fileExists(download.filePath))
        throw FormatError(unavailableMessage);
    return download.filePath;
}

} // namespace orvik
