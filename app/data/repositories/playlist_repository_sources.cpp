// Sources, staged imports and the settings store.
#include "data/repositories/playlist_repository.h"

#include "data/database/app_database.h"
#include "data/database/database_error.h"
#include "data/database/database_upkeep.h"
#include "data/database/source_indexes.h"
#include "data/repositories/catalog_indexes.h"
#include "data/repositories/catalog_rows.h"
#include "data/repositories/import_stage.h"

#include <QFileInfo>
#include <algorithm>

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
// told, steps of kStepLogBytes, and on a disk below the margin the smallest steps,
// which give back more than they write.
constexpr qint64 kStepLogBytes = 8 * 1024 * 1024;
constexpr qint64 kMaxStepLogBytes = 512 * 1024 * 1024;
constexpr qint64 kStepSlack = 1024 * 1024;
// What the first step expects one row to write, before a step has shown it.
constexpr qint64 kFirstLogPerRow = 2048;
// A step holds the writer for about a second at most, so other writes wait little
// behind it; steps of 20,000 rows already cost a third more in all.
constexpr qint64 kMinDeleteStepRows = 100;
constexpr qint64 kMaxDeleteStepRows = 50000;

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

struct RemovalStep {
    bool done = false;
    // Whether the step deleted items, and the log one row wrote: a guide programme
    // sits on fewer indexes than an item, so only a step over the same rows sizes
    // the next one by it.
    bool items = false;
    qint64 logPerRow = kFirstLogPerRow;
};

// One step of a source's deletion: its guide programmes, or when none is left its
// items, or when none is left its row. The step's own log is counted before it runs:
// it is sized to what the disk can spare (from the log a row wrote in the last step),
// and at least the smallest step is tried: a disk with no room for even that fails
// it as a full disk does.
RemovalStep removalStep(SqlConnection& c, const QString& id, const RemovalStep& last, AppDatabase& database)
{
    const QString path = database.path();
    DatabaseUpkeep::foldLog(c);
    const qint64 available = database.roomForWrites();
    // The rows a step may take when each writes `logPerRow` bytes of log.
    const auto stepRows = [available](qint64 logPerRow) {
        logPerRow = std::max<qint64>(1, logPerRow);
        qint64 rows = std::clamp(stepLogBudget(available) / logPerRow, kMinDeleteStepRows, kMaxDeleteStepRows);
        if (available >= 0) {
            // Never more than the disk can take beside its margin.
            const qint64 spare = available - DatabaseUpkeep::kRoomMargin - kStepSlack;
            if (spare < rows * logPerRow)
                rows = std::max(kMinDeleteStepRows, spare / logPerRow);
        }
        return rows;
    };
    RemovalStep result;
    qint64 rows = stepRows(last.logPerRow);
    int removed = 0;
    {
        SqlTransaction transaction(c);
        if (!last.items)
            removed = c.execute(QStringLiteral("DELETE FROM epg_programs WHERE id IN (SELECT id FROM epg_programs "
                                               "WHERE source_id = ?1 LIMIT ?2)"),
                                {id, rows});
        if (removed == 0) {
            result.items = true;
            // Its indexes go whole, before its rows, so no row is taken out of them.
            if (!last.items) {
                sourceIndexes::drop(c, id);
                rows = stepRows(kFirstLogPerRow);
            }
            removed = c.execute(QStringLiteral("DELETE FROM channels WHERE id IN (SELECT id FROM channels "
                                               "WHERE source_id = ?1 LIMIT ?2)"),
                                {id, rows});
        }
        if (removed == 0) {
            c.execute(QStringLiteral("DELETE FROM sources WHERE id = ?1"), {id});
            result.done = true;
        }
        transaction.commit();
    }
    // What this step wrote sizes the next one.
    const qint64 written = logBytesOf(path);
    result.logPerRow = removed > 0 && written > 0 ? std::max<qint64>(1, written / removed) : last.logPerRow;
    // The rows' pages go back to the disk before the next step, with room counted.
    DatabaseUpkeep::giveBackFreePages(c, path, [&database](const QString&) { return database.roomForWrites(); });
    DatabaseUpkeep::foldLog(c);
    return result;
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

// Commits what an import holds so far and folds the log back into the file: the log
// of one long transaction can only grow, committed in pieces it stays near its bound
// however large the list. Only for what no reader is shown yet (a new source's rows
// and indexes, a re-import's staged rows).
void commitHeldAndFoldLog(SqlConnection& c)
{
    c.settleHeldWrite();
    DatabaseUpkeep::foldLog(c);
}

// Forgets one staged import, or every one: the indexes it set aside and those it
// built for a new source, its staged rows and its staging row (its catalog rows go
// with it through the cascade).
void forgetStagedImports(SqlConnection& c, const std::optional<QString>& stagingId)
{
    catalogIndexes::forget(c);
    const QList<ValueMap> staging =
        stagingId ? QList<ValueMap>{ValueMap{{QStringLiteral("id"), Value(*stagingId)}}}
                  : c.query(QStringLiteral("SELECT id FROM sources WHERE origin_type = 'staging'"));
    for (const ValueMap& row : staging)
        sourceIndexes::drop(c, row.value(u"id").toString());
    importStage::clear(c, stagingId);
    if (stagingId)
        c.execute(QStringLiteral("DELETE FROM sources WHERE id = ?1 AND origin_type = 'staging'"), {*stagingId});
    else
        c.execute(QStringLiteral("DELETE FROM sources WHERE origin_type = 'staging'"));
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
        auto building = database.runHeld(owner, [commitEach](SqlConnection& c) {
            const int remaining = catalogIndexes::restoreNext(c);
            if (commitEach)
                commitHeldAndFoldLog(c);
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
    auto job = m_database.read([](SqlConnection& c) {
        return c.query(QStringLiteral(
            "SELECT s.id, s.name, s.origin_type, s.content_hash, s.version, s.updated_at, s.epg_url, "
            "s.epg_updated_at, (SELECT COUNT(*) FROM channels c WHERE c.source_id = s.id) AS channel_count "
            "FROM sources s WHERE s.origin_type NOT IN ('staging', 'deleting') ORDER BY s.updated_at DESC"));
    });
    const QList<ValueMap> rows = co_await job;
    QList<PlaylistSource> sources;
    for (const ValueMap& row : rows)
        sources.append(PlaylistSource::fromMap(row));
    co_return sources;
}

QCoro::Task<> PlaylistRepository::deleteSource(QString id)
{
    // Hidden first, in one small write: from here on no listing shows it and no page
    // shows its rows, while they go in steps; a kill leaves it hidden, and the next
    // start finishes it.
    auto hiding = m_database.run([id](SqlConnection& c) {
        c.execute(QStringLiteral("UPDATE sources SET origin_type = ?1 WHERE id = ?2"), {kDeletingOrigin, id});
    });
    co_await hiding;
    hideSource(id);
    auto removing = removeHiddenSource(id);
    co_await removing;
}

void PlaylistRepository::hideSource(const QString& id)
{
    if (!m_hiddenSources.contains(id))
        m_hiddenSources.append(id);
}

QCoro::Task<> PlaylistRepository::removeHiddenSource(QString id)
{
    // A deletion's own log is what would fill a nearly full disk: one statement over a
    // large source writes every page it frees into the log before any goes back. In
    // steps, each one's rows go with their pages given back and the log folded away,
    // so the log holds one step at a time and the disk gains room as it goes.
    RemovalStep last;
    AppDatabase* database = &m_database;
    while (!last.done) {
        auto step = m_database.run([id, last, database](SqlConnection& c) { return removalStep(c, id, last, *database); });
        last = co_await step;
    }
    m_hiddenSources.removeAll(id);
    // A file made before pages went back as they were freed is rebuilt when it can be.
    auto reclaiming = m_database.reclaimFreeSpace();
    co_await reclaiming;
}

QCoro::Task<QStringList> PlaylistRepository::hideInterruptedDeletes()
{
    auto reading = m_database.read([](SqlConnection& c) {
        QStringList ids;
        for (const ValueMap& row :
             c.query(QStringLiteral("SELECT id FROM sources WHERE origin_type = ?1"), {kDeletingOrigin}))
            ids.append(row.value(u"id").toString());
        return ids;
    });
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
    auto reclaiming = m_database.reclaimFreeSpace();
    co_await reclaiming;
}

QCoro::Task<> PlaylistRepository::upsertSourceMetadata(PlaylistSource source)
{
    auto job = m_database.run([source](SqlConnection& c) { updateOrInsertSource(c, source, true); });
    co_await job;
}

QCoro::Task<> PlaylistRepository::replaceSource(PlaylistSource source, QList<ChannelItem> items)
{
    auto job = m_database.run([source, items](SqlConnection& c) {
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
        transaction.commit();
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
    auto job = m_database.runHeld(heldImportOwner(staged), [staged, items, expectedRows](SqlConnection& c) {
        importStage::append(c, staged, items, expectedRows);
        if (importStage::dueForSettle(c, staged))
            commitHeldAndFoldLog(c);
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
    auto swapping = m_database.runHeld(owner, [staged, source, owner](SqlConnection& c) {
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
            c.finishHeldWrite(owner);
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
        auto finishing = m_database.runHeld(owner, [staged, owner](SqlConnection& c) {
            c.takeHeldFlush();
            importStage::finish(c, staged);
            c.finishHeldWrite(owner);
        });
        co_await finishing;
    }
    // Deleted catalogs leave their pages free in the file; large ones go back to the disk.
    auto reclaiming = m_database.reclaimFreeSpace();
    co_await reclaiming;
}

QCoro::Task<> PlaylistRepository::discardSourceImport(PlaylistImportSession staged)
{
    auto job = m_database.runDropping(heldImportOwner(staged),
                                      [staged](SqlConnection& c) { forgetStagedImports(c, staged.sourceId); });
    co_await job;
    // Deleted catalogs leave their pages free in the file; large ones go back to the disk.
    auto reclaiming = m_database.reclaimFreeSpace();
    co_await reclaiming;
}

QCoro::Task<> PlaylistRepository::cleanupStagedImports()
{
    auto job = m_database.run([](SqlConnection& c) { forgetStagedImports(c, std::nullopt); });
    co_await job;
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
