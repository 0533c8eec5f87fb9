// Resume points.
#include "data/repositories/playlist_repository.h"

#include "core/base/errors.h"
#include "data/database/app_database.h"

namespace orvik {

namespace {

// Stores resume points in playback_progress, one row per playback key. A save goes to the journal
// first and then to the database, and the journal is told how the write ended. Reading the list
// first replays what the journal has left over, then drops rows that cannot be used and refreshes
// each favourite flag. The order matters: a journal entry is added before its write is queued, and
// the leftovers are forgotten only once their replay is committed.
constexpr int kKeptResumePoints = 60;
constexpr qint64 kResumePointLifetimeSeconds = 15552000; // 180 days

} // namespace

QCoro::Task<> PlaylistRepository::savePlaybackProgress(PlaybackProgress progress)
{
    // A progress that should not persist turns the save into a deletion, so a point stored earlier
    // under the same key does not linger.
    const bool keep = progress.shouldPersist();
    const ValueMap row = progress.toDatabaseMap();
    // Saved every few seconds while something plays, also while an import holds its
    // write: the save waits behind it, kept meanwhile in the journal.
    m_resumeJournal.add(row, !keep);
    auto job = m_database.runBehindHeldWrite([keep, row](SqlConnection& c) {
        if (keep)
            c.execute(QStringLiteral("INSERT OR REPLACE INTO playback_progress (playback_key, item_payload, "
                                     "position_ms, duration_ms, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)"),
                      {row.value(u"playback_key"), row.value(u"item_payload"), row.value(u"position_ms"),
                       row.value(u"duration_ms"), row.value(u"updated_at")});
        else
            c.execute(QStringLiteral("DELETE FROM playback_progress WHERE playback_key = ?1"),
                      {row.value(u"playback_key")});
    });
    // The exception is held instead of escaping at once, so settled() hears of either outcome
    // before the caller gets the failure.
    std::exception_ptr failure;
    try {
        co_await job;
    } catch (...) {
        failure = std::current_exception();
    }
    m_resumeJournal.settled(!failure);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> PlaylistRepository::replayResumeJournal()
{
    const QList<ValueMap> rows = m_resumeJournal.leftOver();
    if (rows.isEmpty()) {
        // Reached also when nothing is left over, so both ways through a successful replay end
        // with the journal forgotten.
        m_resumeJournal.forget();
        co_return;
    }
    // Each entry wins only over what is older than it: a later save that reached the
    // database before the kill stays.
    auto job = m_database.run([rows](SqlConnection& c) {
        // All entries go in together or none does. A failure leaves through co_await before
        // forget() is called, so the entries are not dropped unsaved.
        SqlTransaction transaction(c);
        for (const ValueMap& row : rows) {
            // Only a true boolean marks a removal; other entries are saves. At equal times a
            // removal deletes the stored point, while a save leaves it alone. Running the same
            // saves again therefore changes nothing, which covers a process that ends between the
            // commit and forget().
            if (row.value(u"removed").isBool() && row.value(u"removed").toBool())
                c.execute(QStringLiteral("DELETE FROM playback_progress WHERE playback_key = ?1 AND updated_at <= ?2"),
                          {row.value(u"playback_key"), row.value(u"updated_at")});
            else
                c.execute(QStringLiteral("INSERT INTO playback_progress (playback_key, item_payload, position_ms, "
                                         "duration_ms, updated_at) VALUES (?1, ?2, ?3, ?4, ?5) "
                                         "ON CONFLICT(playback_key) DO UPDATE SET item_payload = excluded.item_payload, "
                                         "position_ms = excluded.position_ms, duration_ms = excluded.duration_ms, "
                                         "updated_at = excluded.updated_at "
                                         "WHERE excluded.updated_at > playback_progress.updated_at"),
                          {row.value(u"playback_key"), row.value(u"item_payload"), row.value(u"position_ms"),
                           row.value(u"duration_ms"), row.value(u"updated_at")});
        }
        transaction.commit();
    });
    co_await job;
    m_resumeJournal.forget();
}

QCoro::Task<> PlaylistRepository::clearPlaybackProgress(ChannelItem item)
{
    const QString key = PlaybackProgress::keyFor(item);
    auto job = m_database.run([key](SqlConnection& c) {
        c.execute(QStringLiteral("DELETE FROM playback_progress WHERE playback_key = ?1"), {key});
    });
    co_await job;
}

// Returns the newest points first, at most 60. Unusable rows are taken out after the limit is
// applied and no older ones fill their places: with 70 stored and 3 of the newest 60 unusable, the
// caller gets 57.
QCoro::Task<QList<PlaybackProgress>> PlaylistRepository::playbackProgress()
{
    // Saves that a killed run left waiting go in before the points are read.
    auto replaying = replayResumeJournal();
    co_await replaying;
    auto read = m_database.run([](SqlConnection& c) {
        return c.query(QStringLiteral("SELECT playback_key, item_payload, position_ms, duration_ms, updated_at "
                                      "FROM playback_progress ORDER BY updated_at DESC LIMIT ?1"),
                       {qint64(kKeptResumePoints)});
    });
    const QList<ValueMap> rows = co_await read;
    QList<PlaybackProgress> kept;
    ValueList dropped;
    for (const ValueMap& row : rows) {
        // A row that throws OrvikError and one that no longer qualifies both fall through to the
        // deletion below. Another kind of exception ends the whole read.
        try {
            PlaybackProgress progress = PlaybackProgress::fromDatabaseMap(row);
            if (progress.shouldPersist()) {
                kept.append(std::move(progress));
                continue;
            }
        } catch (const OrvikError&) {
        }
        // A row whose key is not text is left out of the result but stays in the table, as the
        // deletion needs a key to match.
        if (row.value(u"playback_key").isString())
            dropped.append(row.value(u"playback_key"));
    }
    if (!dropped.isEmpty()) {
        auto remove = m_database.run([dropped](SqlConnection& c) {
            SqlTransaction transaction(c);
            for (const Value& key : dropped)
                c.execute(QStringLiteral("DELETE FROM playback_progress WHERE playback_key = ?1"), {key});
            transaction.commit();
        });
        co_await remove;
    }
    // The stored copy of an item keeps the flag it had when it was played: the
    // favourite state comes from the favourites, as the catalog shows it. A stored
    // row holds its own flag; an item browsed from a server has its stored copy.
    if (!kept.isEmpty()) {
        struct Key {
            QString sourceId;
            QString stableKey;
            QString favoriteKey;
        };
        // Built in the order of kept, because the flags come back as a plain list and are matched
        // to the points by position.
        QList<Key> keys;
        for (const PlaybackProgress& progress : kept)
            keys.append({progress.item.sourceId, progress.item.stableKey, favoriteItemKey(progress.item)});
        auto read = m_database.run([keys](SqlConnection& c) {
            QList<bool> flags;
            for (const Key& key : keys) {
                const QList<ValueMap> row = c.query(
                    QStringLiteral("SELECT is_favorite FROM channels WHERE source_id = ?1 AND stable_key = ?2"),
                    {key.sourceId, key.stableKey});
                // A channel row decides alone, even when its flag is 0; catalog_favorites is asked
                // only when there is no such row. Each key adds exactly one flag, so the positions
                // stay aligned.
                if (!row.isEmpty())
                    flags.append(row.first().value(u"is_favorite").toInt() != 0);
                else
                    flags.append(!c.query(QStringLiteral("SELECT 1 FROM catalog_favorites WHERE favorite_key = ?1"),
                                          {key.favoriteKey})
                                      .isEmpty());
            }
            return flags;
        });
        const QList<bool> flags = co_await read;
        for (qsizetype i = 0; i < kept.size() && i < flags.size(); ++i)
            kept[i].item = kept[i].item.copyWith(flags.at(i));
    }
    co_return kept;
}

QCoro::Task<> PlaylistRepository::prunePlaybackProgress()
{
    // The cutoff is ISO text because updated_at is compared with it inside the SQL.
    const QString cutoff = Instant::now().plusSeconds(-kResumePointLifetimeSeconds).toIsoString();
    auto job = m_database.run([cutoff](SqlConnection& c) {
        SqlTransaction transaction(c);
        c.execute(QStringLiteral("DELETE FROM playback_progress WHERE updated_at < ?1"), {cutoff});
        // A point must pass both limits. If 100 points are stored and 50 are too old, the first
        // statement leaves 50, and this one then removes nothing because the sub-query names every
        // remaining row.
        c.execute(QStringLiteral("DELETE FROM playback_progress WHERE playback_key NOT IN (SELECT playback_key FROM "
                                 "playback_progress ORDER BY updated_at DESC LIMIT ?1)"),
                  {qint64(kKeptResumePoints)});
        transaction.commit();
    });
    co_await job;
}

} // namespace orvik
