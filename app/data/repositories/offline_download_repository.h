#pragma once

#include "data/models/offline_download.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace orvik {

class AppDatabase;

// The offline-download records, over the shared database.
class OfflineDownloadRepository {
public:
    explicit OfflineDownloadRepository(AppDatabase& database);

    QCoro::Task<> save(OfflineDownload download);
    // The same write, for a download's progress: while a long write (a large import)
    // holds the database, it waits behind it rather than ending it (see
    // AppDatabase::runBehindHeldWrite), and still comes before any write asked after it.
    QCoro::Task<> saveProgress(OfflineDownload download);
    // Newest first. A record that cannot be read is left out (and kept), so one bad
    // row never hides the others or stops start-up.
    QCoro::Task<QList<OfflineDownload>> all();
    QCoro::Task<> remove(QString downloadKey);
    // Downloads cut off by the last exit (queued or downloading) become paused.
    QCoro::Task<> pauseInterruptedDownloads();

private:
    AppDatabase& m_database;
};

} // namespace orvik
