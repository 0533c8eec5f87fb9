/*
 * Stores download records as rows of offline_downloads, through jobs handed to the database.
 * Writes flatten a record into positional values before the job is made, so the job holds its own
 * copy; reads turn rows back into records.
 */
#include "data/repositories/offline_download_repository.h"

#include "core/base/errors.h"
#include "data/database/app_database.h"

namespace orvik {

OfflineDownloadRepository::OfflineDownloadRepository(AppDatabase& database) : m_database(database) {}

namespace {

// Values are bound by position, so toMap must yield its entries in the column order writeRecord
// lists. A field added or moved there needs the same change in the SQL.
ValueList recordValues(const OfflineDownload& download)
{
    ValueList values;
    for (const auto& entry : download.toMap())
        values.append(entry.second);
    return values;
}

// A replaced row is deleted and written anew, so a column left out of this list would lose its
// stored value rather than keep it.
void writeRecord(SqlConnection& c, const ValueList& values)
{
    c.execute(QStringLiteral("INSERT OR REPLACE INTO offline_downloads (download_key, item_payload, status, "
                             "file_path, temp_path, bytes_received, total_bytes, error_message, created_at, "
                             "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"),
              values);
}

} // namespace

QCoro::Task<> OfflineDownloadRepository::save(OfflineDownload download)
{
    auto job = m_database.run([values = recordValues(download)](SqlConnection& c) { writeRecord(c, values); });
    co_await job;
}

QCoro::Task<> OfflineDownloadRepository::saveProgress(OfflineDownload download)
{
    // Saved every few moments while a download runs: settling a large import's held
    // write for each would cost the import its set-aside indexes.
    auto job = m_database.runBehindHeldWrite(
        [values = recordValues(download)](SqlConnection& c) { writeRecord(c, values); });
    co_await job;
}

QCoro::Task<QList<OfflineDownload>> OfflineDownloadRepository::all()
{
    auto job = m_database.run([](SqlConnection& c) {
        return c.query(QStringLiteral("SELECT * FROM offline_downloads ORDER BY updated_at DESC"));
    });
    const QList<ValueMap> rows = co_await job;
    QList<OfflineDownload> downloads;
    for (const ValueMap& row : rows) {
        // A row that fromMap rejects with an OrvikError is left out, so one bad record does not
        // hide the rest; other exceptions still reach the caller.
        try {
            downloads.append(OfflineDownload::fromMap(row));
        } catch (const OrvikError&) {
        }
    }
    co_return downloads;
}

// Deletes the row alone and touches no file on disk; a key that is not stored changes nothing.
QCoro::Task<> OfflineDownloadRepository::remove(QString downloadKey)
{
    auto job = m_database.run([downloadKey](SqlConnection& c) {
        c.execute(QStringLiteral("DELETE FROM offline_downloads WHERE download_key = ?1"), {downloadKey});
    });
    co_await job;
}

QCoro::Task<> OfflineDownloadRepository::pauseInterruptedDownloads()
{
    const QString now = Instant::now().toIsoString();
    auto job = m_database.run([now](SqlConnection& c) {
        // Goes by the stored status alone, so a download running at this moment would be marked
        // paused too: call it before any starts. The paused rows share one updated_at, which
        // leaves their order among themselves in all() open.
        c.execute(QStringLiteral("UPDATE offline_downloads SET status = 'paused', updated_at = ?1 "
                                 "WHERE status IN ('queued', 'downloading')"),
                  {now});
    });
    co_await job;
}

} // namespace orvik
