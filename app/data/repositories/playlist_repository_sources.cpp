// Sources, staged imports and the settings store.
#include "data/repositories/playlist_repository.h"

#include "data/database/app_database.h"
#include "data/database/database_error.h"
#include "data/database/database_upkeep.h"
#include "data/database/source_indexes.h"
#include "data/repositories/catalog_indexes.h"
#include "data/repositories/catalog_rows.h"
#include "data/repositories/import_stage.h"

#include <QCoroTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include <sqlite3.h>

namespace orvik {

namespace {

constexpr qsizetype kReplaceBatchRows = 1000;

const QString kStagingOrigin = QStringLiteral("staging");
// A source whose rows are being deleted in steps: hidden as a staged import is.
const QString kDeletingOrigin = QStringLiteral("deleting");

// Each step of a deletion writes about as much log as the disk can spare: a step
// rewrites the index pages its rows sit on, so many small steps over a large source
// rewrite the same pages again and again (8 MB steps took ten times as long as one
// DELETE). With room to spare a step may write up to kMaxStepLogBytes, half of what
// is free beyond the margin; on a disk short of room, or one whose room cannot be
// told, steps of kStepLogBytes, and on a disk below the margin steps of at most half
// of what is free, which the pages they free give back before the next.
constexpr qint64 kStepLogBytes = 8 * 1024 * 1024;
constexpr qint64 kMaxStepLogBytes = 512 * 1024 * 1024;
constexpr qint64 kStepSlack = 1024 * 1024;
// What a step writes whatever its rows: the file's first page, the source's row, the
// inner pages above the rows of each tree it changes.
constexpr qint64 kStepFixedLog = 128 * 1024;
// What the first step expects one row to write, before a step has shown it.
constexpr qint64 kFirstLogPerRow = 2048;
// A step holds the writer for about a second at most, so other writes wait little
// behind it; steps of 20,000 rows already cost a third more in all.
constexpr qint64 kMinDeleteStepRows = 100;
constexpr qint64 kMaxDeleteStepRows = 50000;

// How often a clean-up that found no room looks for it again, once the database
// has nothing else to do.
constexpr std::chrono::seconds kRoomRecheck{1};

qint64 logBytesOf(const QString& databasePath)
{
    const QFileInfo log(databasePath + QStringLiteral("-wal"));
    return log.exists() ? log.size() : 0;
}

qint64 stepLogBudget(qint64 available)
{
    if (available < 0)
        return kStepLogBytes;
    const qint64 spare = available - DatabaseUpkeep::kRoomMargin - kStepSlack;
    return std::clamp(spare / 2, kStepLogBytes, kMaxStepLogBytes);
}

// The rows a step may take with `available` bytes free when each writes `logPerRow`
// bytes of log; 0 when not even one fits.
qint64 deleteStepRows(qint64 available, qint64 logPerRow)
{
    logPerRow = std::max<qint64>(1, logPerRow);
    const qint64 rows = std::clamp(stepLogBudget(available) / logPerRow, kMinDeleteStepRows, kMaxDeleteStepRows);
    if (available < 0)
        return rows;
    // Never more than the disk can take beside its margin; below it, never more than
    // half of what is free.
    const qint64 spare = available - DatabaseUpkeep::kRoomMargin - kStepSlack - kStepFixedLog;
    if (spare >= kMinDeleteStepRows * logPerRow)
        return std::min(rows, spare / logPerRow);
    const qint64 low = DatabaseUpkeep::lowRoomBudget(available) - kStepFixedLog;
    return low > 0 ? std::min(low / logPerRow, kMaxDeleteStepRows) : 0;
}

struct RemovalStep {
    bool done = false;
    // No step fitted the room left, or the disk filled during one: the rest waits.
    bool blocked = false;
    // Whether the step deleted items, and the log one row wrote: a guide programme
    // sits on fewer indexes than an item, so only a step over the same rows sizes
    // the next one by it.
    bool items = false;
    bool indexesDropped = false;
    qint64 logPerRow = kFirstLogPerRow;
    // Free pages the disk had no room to take back after the step.
    qint64 pagesLeft = 0;
};

// One step of a source's deletion: its guide programmes, or when none is left its
// indexes, then its items, or when none is left its row. The first step that writes
// also hides the source from every later start. The step's own log is counted
// before it runs: it is sized to what the disk can spare (from the log a row wrote in
// the last step), and no step runs when not even one row fits.
RemovalStep removalStep(SqlConnection& c, const QString& id, const RemovalStep& last, AppDatabase& database)
{
    const QString path = database.path();
    DatabaseUpkeep::foldLog(c);
    const qint64 available = database.roomForWrites();
    RemovalStep result = last;
    const qint64 rows = deleteStepRows(available, last.logPerRow);
    if (rows == 0) {
        result.blocked = true;
        return result;
    }
    int removed = 0;
    try {
        SqlTransaction transaction(c);
        c.execute(QStringLiteral("UPDATE sources SET origin_type = ?1 WHERE id = ?2 AND origin_type <> ?1"),
                  {kDeletingOrigin, id});
        if (!last.items)
            removed = c.execute(QStringLiteral("DELETE FROM epg_programs WHERE id IN (SELECT id FROM epg_programs "
                                               "WHERE source_id = ?1 LIMIT ?2)"),
                                {id, rows});
        if (removed == 0 && !last.indexesDropped) {
            // Its indexes go whole, in a step of their own before its rows, so no row
            // is taken out of them.
            sourceIndexes::drop(c, id);
            result.items = true;
            result.indexesDropped = true;
            result.logPerRow = kFirstLogPerRow;
        } else if (removed == 0) {
            removed = c.execute(QStringLiteral("DELETE FROM channels WHERE id IN (SELECT id FROM channels "
                                               "WHERE source_id = ?1 LIMIT ?2)"),
                                {id, rows});
            if (removed == 0) {
                c.execute(QStringLiteral("DELETE FROM sources WHERE id = ?1"), {id});
                result.done = true;
            }
        }
        transaction.commit();
    } catch (const DatabaseError& error) {
        if (!DatabaseUpkeep::ranOutOfRoom(error, path))
            throw;
        // Rolled back whole; its frames go with the log, and the rest waits for room.
        DatabaseUpkeep::foldLog(c);
        result = last;
        result.blocked = true;
        return result;
    }
    // What this step wrote sizes the next one.
    const qint64 written = logBytesOf(path);
    if (removed > 0 && written > 0)
        result.logPerRow = std::max<qint64>(1, written / removed);
    // The rows' pages go back to the disk before the next step, with room counted.
    result.pagesLeft =
        DatabaseUpkeep::giveBackFreePages(c, path, [&database](const QString&) { return database.roomForWrites(); });
    if (!DatabaseUpkeep::givesPagesBack(c))
        result.pagesLeft = 0; // an older file gives nothing back in steps: the reclaim rebuilds it
    DatabaseUpkeep::foldLog(c);
    return result;
}

// The rows a source holds, as the sources list counts them.
qint64 rowsOfSource(SqlConnection& c, const QString& id)
{
    return c.scalar(QStringLiteral("SELECT COUNT(*) FROM channels WHERE source_id = ?1"), {id}).value_or(Value(0)).toInt();
}

const QString kUpdateSource = QStringLiteral(
    "UPDATE sources SET id = ?1, name = ?2, origin_type = ?3, content_hash = ?4, version = ?5, updated_at = ?6, "
    "epg_url = ?7, epg_updated_at = ?8 WHERE id = ?9");
const QString kUpdateStagedSource = kUpdateSource + QStringLiteral(" AND origin_type = 'staging'");
const QString kSourceColumns = QStringLiteral(
    " INTO sources (id, name, origin_type, content_hash, version, updated_at, epg_url, epg_updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
const QString kInsertSource = QStringLiteral("INSERT") + kSourceColumns;
const QString kInsertOrIgnoreSource = QStringLiteral("INSERT OR IGNORE") + kSourceColumns;
const QString kInsertOrReplaceSource = QStringLiteral("INSERT OR REPLACE") + kSourceColumns;

// The source's stored columns in the order of the statements above.
ValueList sourceValues(const PlaylistSource& source)
{
    const ValueMap map = source.toMap();
    return ValueList{map.value(u"id"),         map.value(u"name"),    map.value(u"origin_type"),
                     map.value(u"content_hash"), map.value(u"version"), map.value(u"updated_at"),
                     map.value(u"epg_url"),    map.value(u"epg_updated_at")};
}

// The held transaction of one staged import's batches.
QString heldImportOwner(const PlaylistImportSession& staged)
{
    return QStringLiteral("import:") + staged.sourceId;
}

ValueList withKey(ValueList values, const QString& id)
{
    values.append(Value(id));
    return values;
}

void updateOrInsertSource(SqlConnection& c, const PlaylistSource& source, bool ignoreConflict)
{
    const ValueList values = sourceValues(source);
    if (c.execute(kUpdateSource, withKey(values, source.id)) > 0)
        return;
    c.execute(ignoreConflict ? kInsertOrIgnoreSource : kInsertSource, values);
}

// Folding a commit of an import in grows the file by up to what the log holds. A
// commit made on a disk without that room would stay in the log for good, holding
// the room its fold needs, and every later write (the removal of the import's rows
// too) would find the disk full: such a commit fails the import instead, and its
// rows go with their transaction.
void refuseCommitWithoutRoomToFold(SqlConnection& c, const AppDatabase& database)
{
    c.flushCache();
    const qint64 available = database.roomForWrites();
    if (available >= 0 && available < logBytesOf(database.path()) + kStepSlack)
        throw DatabaseError(QStringLiteral("Falha no banco de dados: não há espaço para gravar a importação."),
                            SQLITE_FULL);
}

// Commits what an import holds so far and folds the log back into the file: the log
// of one long transaction can only grow, committed in pieces it stays near its bound
// however large the list. Only for what no reader is shown yet (a new source's rows
// and indexes, a re-import's staged rows).
//
// Emptying the log waits for the reads that still use it, but only a moment (a
// screen's read takes milliseconds): the import never stalls behind a long read,
// which would otherwise hold it for up to the connection's whole busy timeout at each
// piece. A log a read kept is emptied at the next piece, or when the thread is idle.
void commitHeldAndFoldLog(SqlConnection& c, const AppDatabase& database)
{
    refuseCommitWithoutRoomToFold(c, database);
    c.settleHeldWrite();
    c.checkpointLog(0);
}

QStringList idsOfOrigin(SqlConnection& c, const QString& origin)
{
    QStringList ids;
    for (const ValueMap& row : c.query(QStringLiteral("SELECT id FROM sources WHERE origin_type = ?1"), {origin}))
        ids.append(row.value(u"id").toString());
    return ids;
}

// Marks the staging row of one staged import, or of every one, when it is still
// one, as a source whose rows go in steps: one small write, however many rows the
// import wrote. Gives the ids marked.
QStringList markStagedForRemoval(SqlConnection& c, const std::optional<QString>& stagingId)
{
    SqlTransaction transaction(c);
    QStringList ids;
    const QList<ValueMap> staging =
        stagingId ? c.query(QStringLiteral("SELECT id FROM sources WHERE id = ?1 AND origin_type = ?2"),
                            {*stagingId, kStagingOrigin})
                  : c.query(QStringLiteral("SELECT id FROM sources WHERE origin_type = ?1"), {kStagingOrigin});
    for (const ValueMap& row : staging)
        ids.append(row.value(u"id").toString());
    for (const QString& id : std::as_const(ids))
        c.execute(QStringLiteral("UPDATE sources SET origin_type = ?1 WHERE id = ?2"), {kDeletingOrigin, id});
    transaction.commit();
    return ids;
}

// Forgets what the connection keeps of one staged import, or of every one (the
// indexes it set aside, its staged rows), then marks its staging row for removal.
QStringList forgetAndMarkStaged(SqlConnection& c, const std::optional<QString>& stagingId)
{
    catalogIndexes::forget(c);
    importStage::clear(c, stagingId);
    return markStagedForRemoval(c, stagingId);
}

// Runs `mark` on the connection; nothing when the disk had no room for it. The log
// is folded in first: a failed import's last commit may still be in it, and the mark
// then starts it again from its beginning instead of growing it.
template <typename Fn>
std::optional<QStringList> markUnlessOutOfRoom(SqlConnection& c, const QString& path, Fn mark)
{
    DatabaseUpkeep::foldLog(c);
    try {
        return mark(c);
    } catch (const DatabaseError& error) {
        if (DatabaseUpkeep::ranOutOfRoom(error, path))
            return std::nullopt;
        throw;
    }
}

// Builds the indexes an import set aside, one job each so the end of a large import
// shows its progress (`onStep` hears each step, the last one too), each committed on
// its own when `commitEach` (the source is not shown yet).
QCoro::Task<> buildIndexesAside(AppDatabase& database, QString owner, int aside, PlaylistRepository::CommitSteps onStep,
                                bool commitEach)
{
    for (int left = aside; left > 0;) {
        if (onStep)
            onStep(aside - left, aside);
        AppDatabase* shared = &database;
        auto building = database.runHeld(owner, [commitEach, shared](SqlConnection& c) {
            const int remaining = catalogIndexes::restoreNext(c);
            if (commitEach)
                commitHeldAndFoldLog(c, *shared);
            return remaining;
        });
        left = co_await building;
    }
    if (aside > 0 && onStep)
        onStep(aside, aside);
}

} // namespace

PlaylistRepository::PlaylistRepository(AppDatabase& database)
    : m_database(database), m_resumeJournal(database.path() + QStringLiteral("-resume"))
{
}

QCoro::Task<QList<PlaylistSource>> PlaylistRepository::sources()
{
    // Each source's rows are counted by a sub-query of their own rather than by a
    // join grouped per source: SQLite then only steps the source's run of its
    // narrowest index, without carrying a joined row into the grouping for each one,
    // which takes less than half the time on a source of hundreds of thousands of
    // rows (and a source without rows still counts 0).
    //
    // A count already known (see SourceRowCounts) is not read again: those sources
    // are named in one bound list that the statement skips.
    AppDatabase* database = &m_database;
    auto job = m_database.read([database, counts = m_sourceRows](SqlConnection& c) {
        const quint64 epoch = counts->epoch();
        const quint64 generation = database->openGeneration();
        const QJsonArray known = QJsonArray::fromStringList(counts->known(generation));
        QList<ValueMap> rows = c.query(
            QStringLiteral(
                "SELECT s.id, s.name, s.origin_type, s.content_hash, s.version, s.updated_at, s.epg_url, "
                "s.epg_updated_at, CASE WHEN s.id IN (SELECT value FROM json_each(?1)) THEN NULL ELSE "
                "(SELECT COUNT(*) FROM channels c WHERE c.source_id = s.id) END AS channel_count "
                "FROM sources s WHERE s.origin_type NOT IN ('staging', 'deleting') ORDER BY s.updated_at DESC"),
            {QString::fromUtf8(QJsonDocument(known).toJson(QJsonDocument::Compact))});
        for (ValueMap& row : rows) {
            const QString id = row.value(u"id").toString();
            if (row.value(u"channel_count").isNull()) {
                // Known when the list began; a write since may have set it anew.
                row.insert(QStringLiteral("channel_count"), Value(counts->find(generation, id).value_or(0)));
            } else {
                counts->keepRead(epoch, generation, id, row.value(u"channel_count").toInt());
            }
        }
        return rows;
    });
    const QList<ValueMap> rows = co_await job;
    QList<PlaylistSource> sources;
    for (const ValueMap& row : rows) {
        // A deletion that found no room to begin is hidden all the same.
        PlaylistSource source = PlaylistSource::fromMap(row);
        if (!m_hiddenSources.contains(source.id))
            sources.append(std::move(source));
    }
    co_return sources;
}

QCoro::Task<> PlaylistRepository::deleteSource(QString id)
{
    // Hidden at once: from here on no listing shows it and no page shows its rows,
    // while they go in steps; the first step hides it from later starts too, so a
    // kill leaves it hidden, and the next start finishes it. A disk with no room for
    // a step keeps it hidden and finishes it once room is there.
    hideSource(id);
    auto removing = removeHiddenSource(id);
    if (co_await removing) {
        // A file made before pages went back as they were freed is rebuilt when it can be.
        auto reclaiming = m_database.reclaimFreeSpace();
        co_await reclaiming;
    }
}

void PlaylistRepository::hideSource(const QString& id)
{
    if (!m_hiddenSources.contains(id))
        m_hiddenSources.append(id);
}

QCoro::Task<bool> PlaylistRepository::removeHiddenSource(QString id)
{
    // A deletion's own log is what would fill a nearly full disk: one statement over a
    // large source writes every page it frees into the log before any goes back. In
    // steps, each one's rows go with their pages given back and the log folded away,
    // so the log holds one step at a time and the disk gains room as it goes. The
    // steps wait behind an import's held write rather than end it.
    RemovalStep last;
    AppDatabase* database = &m_database;
    const std::weak_ptr<bool> alive = m_alive;
    while (!last.done) {
        auto step = m_database.runBehindHeldWrite(
            [id, last, database](SqlConnection& c) { return removalStep(c, id, last, *database); });
        last = co_await step;
        if (alive.expired())
            co_return false;
        if (last.blocked) {
            m_cleanUpWaiting = true;
            co_return false;
        }
    }
    m_hiddenSources.removeAll(id);
    m_sourceRows->forget(id);
    if (last.pagesLeft > 0)
        m_cleanUpWaiting = true;
    co_return true;
}

QCoro::Task<QStringList> PlaylistRepository::hideInterruptedDeletes()
{
    auto reading = m_database.read([](SqlConnection& c) { return idsOfOrigin(c, kDeletingOrigin); });
    const QStringList ids = co_await reading;
    for (const QString& id : ids)
        hideSource(id);
    co_return ids;
}

QCoro::Task<> PlaylistRepository::finishInterruptedDeletes(QStringList ids)
{
    for (const QString& id : ids) {
        auto removing = removeHiddenSource(id);
        co_await removing;
    }
    // Pages a killed reclaim left free go back now, when there is room.
    auto reclaiming = reclaimOrWaitForRoom();
    co_await reclaiming;
}

QCoro::Task<> PlaylistRepository::reclaimOrWaitForRoom()
{
    const std::weak_ptr<bool> alive = m_alive;
    auto reclaiming = m_database.reclaimFreeSpace();
    co_await reclaiming;
    auto checking = m_database.run([](SqlConnection& c) { return DatabaseUpkeep::worthGivingBack(c); });
    const bool left = co_await checking;
    if (left && !alive.expired())
        m_cleanUpWaiting = true;
}

QCoro::Task<> PlaylistRepository::finishCleanUpWhenRoom()
{
    if (m_cleanUpLoopRunning)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    m_cleanUpLoopRunning = true;
    std::exception_ptr failure;
    try {
        while (m_cleanUpWaiting) {
            co_await QCoro::sleepFor(kRoomRecheck);
            if (alive.expired())
                co_return;
            auto idle = m_database.idle();
            co_await idle;
            if (alive.expired())
                co_return;
            m_cleanUpWaiting = false;
            auto cleaning = runWaitingCleanUp();
            co_await cleaning;
            if (alive.expired())
                co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive.expired())
        co_return;
    m_cleanUpLoopRunning = false;
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> PlaylistRepository::runWaitingCleanUp()
{
    const std::weak_ptr<bool> alive = m_alive;
    // Staged imports whose staging row could not even be marked yet.
    for (const QString& id : QStringList(m_unmarkedStaging)) {
        // Only its row: what the connection kept of the import went when it failed.
        const QString path = m_database.path();
        auto marking = m_database.runBehindHeldWrite([id, path](SqlConnection& c) {
            return markUnlessOutOfRoom(c, path, [&id](SqlConnection& connection) {
                return markStagedForRemoval(connection, id);
            });
        });
        const std::optional<QStringList> marked = co_await marking;
        if (alive.expired())
            co_return;
        if (!marked) {
            m_cleanUpWaiting = true;
            co_return;
        }
        m_unmarkedStaging.removeAll(id);
        // Committed meanwhile, or gone: nothing of it is left to remove.
        if (marked->isEmpty())
            m_hiddenSources.removeAll(id);
    }
    for (const QString& id : QStringList(m_hiddenSources)) {
        auto removing = removeHiddenSource(id);
        const bool done = co_await removing;
        if (alive.expired() || !done)
            co_return;
    }
    AppDatabase* database = &m_database;
    auto givingBack = m_database.runBehindHeldWrite([database](SqlConnection& c) {
        return DatabaseUpkeep::giveBackFreePages(c, database->path(),
                                                 [database](const QString&) { return database->roomForWrites(); });
    });
    const qint64 left = co_await givingBack;
    if (left > 0 && !alive.expired()) {
        auto checking = m_database.run([](SqlConnection& c) { return DatabaseUpkeep::givesPagesBack(c); });
        if (co_await checking && !alive.expired())
            m_cleanUpWaiting = true;
    }
}

bool PlaylistRepository::cleanUpWaitsForRoom() const
{
    return m_cleanUpWaiting;
}

QCoro::Task<bool> PlaylistRepository::writesGoThrough()
{
    AppDatabase* database = &m_database;
    auto probing = m_database.run([database](SqlConnection& c) {
        // Writes the file's first page as it is: a commit as small as any, that
        // changes nothing.
        try {
            const qint64 version = c.scalar(QStringLiteral("PRAGMA user_version")).value_or(Value(0)).toInt();
            c.execScript(QStringLiteral("PRAGMA user_version = %1").arg(version));
            return true;
        } catch (const DatabaseError& error) {
            if (DatabaseUpkeep::ranOutOfRoom(error, database->path()))
                return false;
            throw;
        }
    });
    co_return co_await probing;
}

QCoro::Task<> PlaylistRepository::upsertSourceMetadata(PlaylistSource source)
{
    auto job = m_database.run([source](SqlConnection& c) { updateOrInsertSource(c, source, true); });
    co_await job;
}

QCoro::Task<> PlaylistRepository::replaceSource(PlaylistSource source, QList<ChannelItem> items)
{
    AppDatabase* database = &m_database;
    auto job = m_database.run([source, items, database, counts = m_sourceRows](SqlConnection& c) {
        SqlTransaction transaction(c);
        const PlaylistImportSession favorites = catalogRows::favoritesOf(c, source.id);
        // Set aside before the old rows go (replacing the source row deletes them too),
        // so they leave no index entries to remove one by one either. It is all one
        // transaction: a failure or a kill brings the indexes back with the old rows.
        const qint64 otherRows =
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM channels WHERE source_id <> ?1"), {source.id})
                .value_or(Value(0))
                .toInt();
        // A small list goes to the shared indexes at the end, so it builds none of its own.
        const bool indexesAside = catalogIndexes::worthSettingAside(items.size(), otherRows);
        if (indexesAside)
            catalogIndexes::setAside(c, source.id);
        else if (items.size() >= sourceIndexes::kOwnIndexesFromRows)
            sourceIndexes::create(c, source.id);
        else
            sourceIndexes::drop(c, source.id);
        c.execute(kInsertOrReplaceSource, sourceValues(source));
        c.execute(QStringLiteral("DELETE FROM channels WHERE source_id = ?1"), {source.id});
        for (qsizetype start = 0; start < items.size(); start += kReplaceBatchRows)
            catalogRows::insertImportRows(c, items, favorites, std::nullopt, start, kReplaceBatchRows);
        if (indexesAside)
            catalogIndexes::restore(c);
        sourceIndexes::place(c, source.id);
        const qint64 rows = rowsOfSource(c, source.id);
        transaction.commit();
        counts->setWritten(database->openGeneration(), source.id, rows);
    });
    co_await job;
    // Deleted catalogs leave their pages free in the file; large ones go back to the disk.
    auto reclaiming = m_database.reclaimFreeSpace();
    co_await reclaiming;
}

QCoro::Task<PlaylistImportSession> PlaylistRepository::beginSourceImport(PlaylistSource source)
{
    auto cleanup = cleanupStagedImports();
    co_await cleanup;
    const qint64 micros = Instant::now().micros();
    auto job = m_database.run([source, micros](SqlConnection& c) {
        const bool exists =
            c.scalar(QStringLiteral("SELECT 1 FROM sources WHERE id = ?1 LIMIT 1"), {source.id}).has_value();
        PlaylistImportSession session = catalogRows::favoritesOf(c, source.id);
        session.isNew = !exists;
        session.sourceId =
            exists ? QStringLiteral("__import__:%1:%2").arg(source.id).arg(micros) : source.id;
        session.targetId = source.id;
        c.dropHeldWrite(heldImportOwner(session));
        PlaylistSource staging = source;
        staging.id = session.sourceId;
        staging.originType = kStagingOrigin;
        staging.channelCount = 0;
        c.execute(kInsertSource, sourceValues(staging));
        return session;
    });
    co_return co_await job;
}

QCoro::Task<> PlaylistRepository::appendSourceImport(PlaylistImportSession staged, QList<ChannelItem> items,
                                                    qint64 expectedRows)
{
    if (items.isEmpty())
        co_return;
    // The batches share one transaction that stays open until another job or the
    // commit needs the database; a failed batch takes the rows held since then with
    // it, and the import can then only fail.
    AppDatabase* database = &m_database;
    auto job = m_database.runHeld(heldImportOwner(staged), [staged, items, expectedRows, database](SqlConnection& c) {
        importStage::append(c, staged, items, expectedRows);
        if (importStage::dueForSettle(c, staged))
            commitHeldAndFoldLog(c, *database);
    });
    co_await job;
}

QCoro::Task<> PlaylistRepository::commitSourceImport(PlaylistImportSession staged, PlaylistSource source,
                                                    CommitSteps onStep)
{
    const QString owner = heldImportOwner(staged);
    // A large new source's indexes are built while it is still hidden, each one
    // committed on its own so the log never holds more than one of them; the swap
    // then only shows it.
    if (staged.isNew) {
        auto counting = m_database.runHeld(owner, [](SqlConnection& c) { return catalogIndexes::asideCount(c); });
        const int aside = co_await counting;
        auto building = buildIndexesAside(m_database, owner, aside, onStep, true);
        co_await building;
    }
    // The swap joins the transaction that holds the batches since the last settle, so
    // the rows and the swap are committed together or not at all. Batches whose
    // held rows were lost fail it: swapping in a partial catalog would lose items
    // without a word.
    AppDatabase* database = &m_database;
    auto swapping = m_database.runHeld(owner, [staged, source, owner, database, counts = m_sourceRows](SqlConnection& c) {
        c.takeHeldFlush();
        // Whether new or not, the staging row must still be there: another import's
        // clean-up may have removed it with every staged row, and swapping in nothing
        // would empty the real source.
        const ValueList values = sourceValues(source);
        if (staged.isNew) {
            if (c.execute(kUpdateStagedSource, withKey(values, staged.sourceId)) != 1)
                throw DatabaseError(QStringLiteral("A importação temporária não foi encontrada."));
        } else {
            if (!c.scalar(QStringLiteral("SELECT 1 FROM sources WHERE id = ?1 AND origin_type = 'staging'"),
                          {staged.sourceId}))
                throw DatabaseError(QStringLiteral("A importação temporária não foi encontrada."));
            updateOrInsertSource(c, source, false);
            importStage::swapIn(c, staged);
            c.execute(QStringLiteral("DELETE FROM sources WHERE id = ?1"), {staged.sourceId});
        }
        const int aside = catalogIndexes::asideCount(c);
        if (aside == 0) {
            importStage::finish(c, staged);
            const qint64 rows = rowsOfSource(c, staged.targetId);
            // The rows since the last piece come with the swap: the same room rule.
            refuseCommitWithoutRoomToFold(c, *database);
            c.finishHeldWrite(owner);
            counts->setWritten(database->openGeneration(), staged.targetId, rows);
            return 0;
        }
        // The indexes set aside are built again one job at a time, each some seconds
        // over a catalog of a million rows, so the end of the import shows its
        // progress. Whoever settles the held write meanwhile builds the rest first.
        c.setHeldFlush([staged](SqlConnection& connection) { importStage::placeTarget(connection, staged); });
        return aside;
    });
    const int aside = co_await swapping;
    if (aside > 0) {
        auto building = buildIndexesAside(m_database, owner, aside, onStep, false);
        co_await building;
        auto finishing = m_database.runHeld(owner, [staged, owner, database, counts = m_sourceRows](SqlConnection& c) {
            c.takeHeldFlush();
            importStage::finish(c, staged);
            const qint64 rows = rowsOfSource(c, staged.targetId);
            refuseCommitWithoutRoomToFold(c, *database);
            c.finishHeldWrite(owner);
            counts->setWritten(database->openGeneration(), staged.targetId, rows);
        });
        co_await finishing;
    }
    // Deleted catalogs leave their pages free in the file; large ones go back to the disk.
    auto reclaiming = m_database.reclaimFreeSpace();
    co_await reclaiming;
}

QCoro::Task<> PlaylistRepository::discardSourceImport(PlaylistImportSession staged)
{
    // What the import held since its last commit goes with its transaction; what it
    // committed goes in steps that fit the room left, as a deletion's rows do.
    hideSource(staged.sourceId);
    const QString path = m_database.path();
    auto discarding = m_database.runDropping(heldImportOwner(staged), [staged, path](SqlConnection& c) {
        return markUnlessOutOfRoom(c, path, [&staged](SqlConnection& connection) {
            return forgetAndMarkStaged(connection, staged.sourceId);
        });
    });
    const std::optional<QStringList> marked = co_await discarding;
    if (!marked) {
        m_unmarkedStaging.append(staged.sourceId);
        m_cleanUpWaiting = true;
        co_return;
    }
    if (marked->isEmpty()) {
        m_hiddenSources.removeAll(staged.sourceId);
        co_return;
    }
    auto removing = removeHiddenSource(staged.sourceId);
    if (co_await removing) {
        auto reclaiming = m_database.reclaimFreeSpace();
        co_await reclaiming;
    }
}

QCoro::Task<QStringList> PlaylistRepository::setStagedImportsAside()
{
    // Hidden before anything is written: a disk with no room for the mark still shows
    // none of their rows.
    auto reading = m_database.run([](SqlConnection& c) { return idsOfOrigin(c, kStagingOrigin); });
    const QStringList ids = co_await reading;
    for (const QString& id : ids)
        hideSource(id);
    const QString path = m_database.path();
    auto marking = m_database.run([path](SqlConnection& c) {
        return markUnlessOutOfRoom(c, path, [](SqlConnection& connection) {
            return forgetAndMarkStaged(connection, std::nullopt);
        });
    });
    const std::optional<QStringList> marked = co_await marking;
    if (!marked) {
        for (const QString& id : ids) {
            if (!m_unmarkedStaging.contains(id))
                m_unmarkedStaging.append(id);
        }
        m_cleanUpWaiting = true;
        co_return QStringList();
    }
    co_return ids;
}

QCoro::Task<> PlaylistRepository::cleanupStagedImports()
{
    auto settingAside = setStagedImportsAside();
    const QStringList ids = co_await settingAside;
    for (const QString& id : ids) {
        auto removing = removeHiddenSource(id);
        co_await removing;
    }
}

QCoro::Task<std::optional<QString>> PlaylistRepository::setting(QString key)
{
    // Read beside the writer, as the pages are: the details page and the player read
    // settings while a large import holds its write, which a writer's job would end.
    auto job = m_database.read([key](SqlConnection& c) -> std::optional<QString> {
        const auto value = c.scalar(QStringLiteral("SELECT value FROM app_settings WHERE key = ?1 LIMIT 1"), {key});
        if (!value)
            return std::nullopt;
        return value->toString();
    });
    co_return co_await job;
}

QCoro::Task<> PlaylistRepository::setSetting(QString key, std::optional<QString> value)
{
    auto job = m_database.run([key, value](SqlConnection& c) {
        // Storing what is stored already would still commit, and every commit makes
        // the catalog answers kept for the screens (CatalogMemo) stale: opening a
        // section stores the last one opened.
        const std::optional<Value> stored =
            c.scalar(QStringLiteral("SELECT value FROM app_settings WHERE key = ?1"), {key});
        if (value ? stored && stored->toString() == *value : !stored)
            return;
        if (value)
            c.execute(QStringLiteral("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?1, ?2)"),
                      {key, *value});
        else
            c.execute(QStringLiteral("DELETE FROM app_settings WHERE key = ?1"), {key});
    });
    co_await job;
}

QCoro::Task<std::optional<QString>> PlaylistRepository::selectedSourceId()
{
    auto read = setting(QStringLiteral("selected_source_id"));
    co_return co_await read;
}

QCoro::Task<> PlaylistRepository::setSelectedSourceId(std::optional<QString> id)
{
    auto write = setSetting(QStringLiteral("selected_source_id"), std::move(id));
    co_await write;
}

} // namespace orvik
