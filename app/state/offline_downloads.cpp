#include "state/offline_downloads.h"

#include "data/database/app_database.h"
#include "data/database/database_error.h"
#include "data/models/item_keys.h"
#include "data/repositories/offline_download_repository.h"
#include "services/offline/offline_media_downloader.h"
#include "state/app_core.h"

#include <QFileInfo>

namespace orvik {

namespace {

bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

struct OfflineDownloads::PendingSave {
    std::shared_ptr<SharedCompletion> done = std::make_shared<SharedCompletion>();
    OfflineDownload record;
    bool replaceable = false;
    bool started = false;
    // A progress save that has started is in the database's queue, or waiting behind
    // a long write there, and the database keeps it before any later write.
    bool handedToDatabase() const { return replaceable && started; }
};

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
    // A full disk refuses this write (a copy that filled it left its record running
    // and its part in place); the start goes on, and the records read as paused below.
    try {
        auto pausing = repository.pauseInterruptedDownloads();
        co_await std::move(pausing);
    } catch (const DatabaseError&) {
    }
    auto reading = repository.all();
    QList<OfflineDownload> records = co_await std::move(reading);
    // Nothing runs before this start's own requests: a record still queued or running
    // was left so by a crash or by a save that failed, and is a paused copy.
    for (OfflineDownload& record : records) {
        if (record.status == OfflineDownloadStatus::queued || record.status == OfflineDownloadStatus::downloading) {
            record.status = OfflineDownloadStatus::paused;
            record.errorMessage = pausedMessage;
        }
    }
    m_core.edit().offlineDownloads = records;
    for (const OfflineDownload& record : records) {
        if (record.status != OfflineDownloadStatus::completed || fileExists(record.filePath))
            continue;
        OfflineDownload failed = record;
        failed.status = OfflineDownloadStatus::failed;
        failed.updatedAt = m_core.now();
        failed.errorMessage = missingFileMessage;
        replaceInList(failed);
        // Shown as failed either way; a save the disk refuses is made by the next change.
        try {
            auto saving = awaitCompletion(save(failed));
            co_await std::move(saving);
        } catch (const DatabaseError&) {
        }
    }
    if (!m_core.disposed)
        m_core.notify();
    // The downloads screen reads the badges from the track caches: they fill now, in
    // the list's order, without holding up the rest of the start.
    m_core.detach(warmItemMetadata(m_core.state().offlineDownloads));
}

QCoro::Task<> OfflineDownloads::warmItemMetadata(QList<OfflineDownload> downloads)
{
    auto held = m_core.hold();
    for (const OfflineDownload& download : downloads) {
        if (m_core.disposed)
            co_return;
        // A badge that cannot be read is only a badge missing; the next item still
        // gets its own.
        try {
            auto counting = m_core.tracks.loadMediaTrackCapabilities(download.item);
            co_await std::move(counting);
        } catch (...) {
        }
        if (m_core.disposed)
            co_return;
        try {
            auto attaching = m_core.tracks.externalSubtitleAttachmentFor(download.item);
            co_await std::move(attaching);
        } catch (...) {
        }
    }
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

std::optional<OfflineDownload> OfflineDownloads::recordFor(const QString& key) const
{
    for (const OfflineDownload& download : m_core.state().offlineDownloads)
        if (download.downloadKey == key)
            return download;
    return std::nullopt;
}

bool OfflineDownloads::runIsOver(const QString& key, int run) const
{
    if (m_core.disposed || m_deleting.contains(key) || m_runs.value(key) != run)
        return true;
    const std::optional<OfflineDownload> record = recordFor(key);
    return !record || record->status == OfflineDownloadStatus::paused;
}

std::shared_ptr<SharedCompletion> OfflineDownloads::save(const OfflineDownload& download, bool replaceable)
{
    const std::shared_ptr<PendingSave> previous = m_saves.value(download.downloadKey);
    if (replaceable && previous && previous->replaceable && !previous->started) {
        previous->record = download;
        return previous->done;
    }
    auto pending = std::make_shared<PendingSave>();
    pending->record = download;
    pending->replaceable = replaceable;
    m_saves.insert(download.downloadKey, pending);
    orvik::detach(writeAfter(previous, pending), {});
    return pending->done;
}

QCoro::Task<> OfflineDownloads::writeAfter(std::shared_ptr<PendingSave> previous, std::shared_ptr<PendingSave> pending)
{
    auto held = m_core.hold();
    // A progress save already handed to the database needs no waiting for: the
    // database writes it before any write asked after it, even while it waits behind
    // a large import.
    if (previous && !previous->handedToDatabase()) {
        try {
            auto waiting = awaitCompletion(previous->done);
            co_await std::move(waiting);
        } catch (...) {
            // The next save of the key runs whatever became of the one before.
        }
    }
    pending->started = true;
    std::exception_ptr error;
    try {
        OfflineDownloadRepository& repository = *m_core.services.offlineDownloadRepository;
        auto writing = pending->replaceable ? repository.saveProgress(pending->record) : repository.save(pending->record);
        co_await std::move(writing);
    } catch (...) {
        error = std::current_exception();
    }
    pending->done->settle(error);
}

QCoro::Task<> OfflineDownloads::waitForSaves(const QString& key)
{
    const std::shared_ptr<PendingSave> last = m_saves.value(key);
    // One handed to the database comes before whatever is written next.
    if (!last || last->handedToDatabase())
        co_return;
    try {
        auto waiting = awaitCompletion(last->done);
        co_await std::move(waiting);
    } catch (...) {
    }
}

QString OfflineDownloads::failureMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OfflineDownloadCancelled&) {
        return pausedMessage;
    } catch (const NoSpaceError& failure) {
        return failure.message();
    } catch (const FileSystemError&) {
        return fileSystemMessage;
    } catch (const FormatError& failure) {
        return failure.message();
    } catch (...) {
    }
    return interruptedMessage;
}

QCoro::Task<> OfflineDownloads::startOfflineDownload(ChannelItem item)
{
    auto held = m_core.hold();
    OfflineMediaDownloader* downloader = m_core.services.offlineMediaDownloader.get();
    if (!m_core.services.offlineDownloadsEnabled || !downloader)
        throw FormatError(disabledMessage);
    if (item.kind == ContentKind::live)
        throw FormatError(liveMessage);
    const QString key = itemKey(item);
    const std::optional<OfflineDownload> existing = recordFor(key);
    if (existing && existing->status == OfflineDownloadStatus::completed && fileExists(existing->filePath))
        co_return;
    if (downloader->isDownloading(key))
        co_return;
    const QString uri = m_core.progress.playbackUri(item);
    OfflineDownload record;
    if (existing) {
        record = *existing;
    } else {
        record.downloadKey = key;
        record.item = item;
        record.status = OfflineDownloadStatus::queued;
        record.bytesReceived = 0;
        record.totalBytes = -1;
        record.createdAt = m_core.now();
        record.updatedAt = record.createdAt;
    }
    const OfflineDownload queued = record.copyWith(OfflineDownloadStatus::queued, m_core.now(), std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt, true);
    // The number is taken before the first wait: a pause or a delete that comes while
    // the record is being saved makes this run stale before it reaches the downloader.
    const int number = nextRun(key);
    replaceInList(queued);
    auto saving = awaitCompletion(save(queued));
    co_await std::move(saving);
    if (runIsOver(key, number))
        co_return;
    orvik::detach(run(key, uri, number), {});
}

QCoro::Task<> OfflineDownloads::run(QString key, QString uri, int number)
{
    auto held = m_core.hold();
    OfflineMediaDownloader* downloader = m_core.services.offlineMediaDownloader.get();
    if (!downloader || runIsOver(key, number))
        co_return;
    const OfflineDownload downloading = recordFor(key)->copyWith(OfflineDownloadStatus::downloading, m_core.now(),
                                                                 std::nullopt, std::nullopt, std::nullopt,
                                                                 std::nullopt, true);
    replaceInList(downloading);
    auto saving = awaitCompletion(save(downloading));
    co_await std::move(saving);
    if (runIsOver(key, number))
        co_return;

    OfflineDownloads* self = this;
    auto onProgress = [self, key, number](qint64 received, qint64 total) {
        if (self->runIsOver(key, number))
            return;
        const OfflineDownload progressed = self->recordFor(key)->copyWith(
            OfflineDownloadStatus::downloading, self->m_core.now(), received, total, std::nullopt, std::nullopt, true);
        self->replaceInList(progressed);
        self->save(progressed, true);
    };
    std::exception_ptr error;
    OfflineDownloadResult result;
    try {
        auto downloading = downloader->download(key, onProgress, uri);
        result = co_await std::move(downloading);
    } catch (...) {
        error = std::current_exception();
    }
    if (runIsOver(key, number))
        co_return;
    const OfflineDownload current = *recordFor(key);
    const OfflineDownload ended = error
        ? current.copyWith(OfflineDownloadStatus::failed, m_core.now(), std::nullopt, std::nullopt, std::nullopt,
                           failureMessage(error))
        : current.copyWith(OfflineDownloadStatus::completed, m_core.now(), result.bytesReceived, result.totalBytes,
                           result.filePath, std::nullopt, true);
    replaceInList(ended);
    auto finishing = awaitCompletion(save(ended));
    co_await std::move(finishing);
}

QCoro::Task<> OfflineDownloads::pauseOfflineDownload(OfflineDownload download)
{
    auto held = m_core.hold();
    const OfflineDownload current = recordFor(download.downloadKey).value_or(download);
    if (current.status != OfflineDownloadStatus::downloading && current.status != OfflineDownloadStatus::queued)
        co_return;
    const OfflineDownload paused = current.copyWith(OfflineDownloadStatus::paused, m_core.now());
    replaceInList(paused);
    nextRun(paused.downloadKey);
    if (auto* downloader = m_core.services.offlineMediaDownloader.get())
        downloader->pause(paused.downloadKey);
    auto saving = awaitCompletion(save(paused));
    co_await std::move(saving);
}

QCoro::Task<> OfflineDownloads::resumeOfflineDownload(OfflineDownload download)
{
    auto starting = startOfflineDownload(download.item);
    co_await std::move(starting);
}

QCoro::Task<> OfflineDownloads::deleteOfflineDownload(OfflineDownload download)
{
    auto held = m_core.hold();
    OfflineMediaDownloader* downloader = m_core.services.offlineMediaDownloader.get();
    if (!downloader)
        co_return;
    const QString key = download.downloadKey;
    m_deleting.insert(key);
    nextRun(key);
    std::exception_ptr error;
    try {
        downloader->pause(key);
        // A progress save already queued would write the row again after its removal.
        auto settling = waitForSaves(key);
        co_await std::move(settling);
        auto removingFiles = downloader->deleteFiles(download.filePath, key, download.tempPath);
        co_await std::move(removingFiles);
        auto removingRecord = m_core.services.offlineDownloadRepository->remove(key);
        co_await std::move(removingRecord);
        QList<OfflineDownload> remaining;
        for (const OfflineDownload& other : m_core.state().offlineDownloads)
            if (other.downloadKey != key)
                remaining.append(other);
        m_core.edit().offlineDownloads = remaining;
        if (!m_core.disposed)
            m_core.notify();
    } catch (...) {
        error = std::current_exception();
    }
    m_deleting.remove(key);
    if (error)
        std::rethrow_exception(error);
}

} // namespace orvik
