#pragma once

#include "data/models/channel_item.h"
#include "data/models/offline_download.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace orvik {

class AppCore;
class SharedCompletion;

// The offline downloads: the records as the application state holds them, and the
// runs of the downloader that change them.
//
// Every start, pause and delete of a key takes a new run number; a run whose number
// is no longer the key's latest is stale, and nothing it reports changes a record.
// The saves of one key are written in the order they were asked for.
class OfflineDownloads {
public:
    static inline const QString missingFileMessage =
        QStringLiteral("O arquivo baixado não foi encontrado neste aparelho.");
    static inline const QString unavailableMessage = QStringLiteral("O arquivo baixado não está disponível.");
    static inline const QString disabledMessage =
        QStringLiteral("Os downloads ainda não estão disponíveis neste aparelho.");
    static inline const QString liveMessage = QStringLiteral("Canais ao vivo não podem ser baixados.");
    static inline const QString pausedMessage = QStringLiteral("Download pausado.");
    static inline const QString fileSystemMessage =
        QStringLiteral("Não foi possível gravar o arquivo. Verifique o espaço disponível.");
    static inline const QString interruptedMessage = QStringLiteral("O download foi interrompido. Tente novamente.");

    explicit OfflineDownloads(AppCore& core) : m_core(core) {}

    // Start-up: interrupted downloads become paused, completed ones whose file is
    // gone become failed. Nothing when downloads are off or there is no downloader.
    // The items' track counts and subtitle attachments are then read into the caches
    // in the background.
    QCoro::Task<> loadAtStartup();

    std::optional<OfflineDownload> offlineDownloadFor(const ChannelItem& item) const;
    int completedOfflineDownloadCount() const;
    // Throws FormatError when the copy is not complete or its file is gone.
    QString offlinePlaybackPath(const OfflineDownload& download) const;

    // Queues the download of a movie or episode and returns once it is queued; the
    // copy itself runs on and ends in the record. Fails with a FormatError sentence
    // (downloads off, a live channel, no playback address).
    QCoro::Task<> startOfflineDownload(ChannelItem item);
    QCoro::Task<> pauseOfflineDownload(OfflineDownload download);
    QCoro::Task<> resumeOfflineDownload(OfflineDownload download);
    // Removes the files and the record; on failure the record stays listed.
    QCoro::Task<> deleteOfflineDownload(OfflineDownload download);

    // The sentence a record shows for the way a download ended.
    static QString failureMessage(std::exception_ptr error);

private:
    struct PendingSave;

    void replaceInList(const OfflineDownload& download);
    std::optional<OfflineDownload> recordFor(const QString& key) const;
    int nextRun(const QString& key) { return ++m_runs[key]; }
    // Whatever a run of `key` numbered `run` reports now must be dropped.
    bool runIsOver(const QString& key, int run) const;
    // Queues a write of the record behind the key's earlier ones. A `replaceable`
    // save (progress) still waiting to start takes the newer record instead of
    // queueing another write.
    std::shared_ptr<SharedCompletion> save(const OfflineDownload& download, bool replaceable = false);
    QCoro::Task<> writeAfter(std::shared_ptr<PendingSave> previous, std::shared_ptr<PendingSave> save);
    QCoro::Task<> waitForSaves(const QString& key);
    QCoro::Task<> run(QString key, QString uri, int run);
    QCoro::Task<> warmItemMetadata(QList<OfflineDownload> downloads);

    AppCore& m_core;
    QHash<QString, int> m_runs;
    QHash<QString, std::shared_ptr<PendingSave>> m_saves; // the latest save of each key
    QSet<QString> m_deleting;
};

} // namespace orvik
