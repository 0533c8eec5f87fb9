// Sources, staged imports and the settings store.
#include "data/repositories/playlist_repository.h"

#include "data/database/app_database.h"
#include "data/database/database_error.h"
#include "data/repositories/catalog_indexes.h"
#include "data/repositories/catalog_rows.h"
#include "data/repositories/import_stage.h"

namespace orvik {

namespace {

constexpr qsizetype kReplaceBatchRows = 1000;

const QString kStagingOrigin = QStringLiteral("staging");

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

} // namespace

PlaylistRepository::PlaylistRepository(AppDatabase& database) : m_database(database) {}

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
            "FROM sources s WHERE s.origin_type != 'staging' ORDER BY s.updated_at DESC"));
    });
    const QList<ValueMap> rows = co_await job;
    QList<PlaylistSource> sources;
    for (const ValueMap& row : rows)
        sources.append(PlaylistSource::fromMap(row));
    co_return sources;
}

QCoro::Task<> PlaylistRepository::deleteSource(QString id)
{
    auto job = m_database.run(
        [id](SqlConnection& c) { c.execute(QStringLiteral("DELETE FROM sources WHERE id = ?1"), {id}); });
    co_await job;
    // Deleted catalogs leave their pages free in the file; large ones go back to the disk.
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
        const bool indexesAside = catalogIndexes::worthSettingAside(items.size(), otherRows);
        if (indexesAside)
            catalogIndexes::setAside(c);
        c.execute(kInsertOrReplaceSource, sourceValues(source));
        c.execute(QStringLiteral("DELETE FROM channels WHERE source_id = ?1"), {source.id});
        for (qsizetype start = 0; start < items.size(); start += kReplaceBatchRows)
            catalogRows::insertImportRows(c, items, favorites, std::nullopt, start, kReplaceBatchRows);
        if (indexesAside)
            catalogIndexes::restore(c);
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
    });
    co_await job;
}

QCoro::Task<> PlaylistRepository::commitSourceImport(PlaylistImportSession staged, PlaylistSource source,
                                                    CommitSteps onStep)
{
    const QString owner = heldImportOwner(staged);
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
        c.setHeldFlush([](SqlConnection& connection) { catalogIndexes::restore(connection); });
        return aside;
    });
    const int aside = co_await swapping;
    if (aside > 0) {
        for (int left = aside; left > 0;) {
            if (onStep)
                onStep(aside - left, aside);
            auto building = m_database.runHeld(owner, [](SqlConnection& c) { return catalogIndexes::restoreNext(c); });
            left = co_await building;
        }
        if (onStep)
            onStep(aside, aside);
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
    auto job = m_database.runDropping(heldImportOwner(staged), [staged](SqlConnection& c) {
        importStage::clear(c, staged.sourceId);
        c.execute(QStringLiteral("DELETE FROM sources WHERE id = ?1 AND origin_type = 'staging'"), {staged.sourceId});
    });
    co_await job;
    // Deleted catalogs leave their pages free in the file; large ones go back to the disk.
    auto reclaiming = m_database.reclaimFreeSpace();
    co_await reclaiming;
}

QCoro::Task<> PlaylistRepository::cleanupStagedImports()
{
    auto job = m_database.run([](SqlConnection& c) {
        importStage::clear(c, std::nullopt);
        c.execute(QStringLiteral("DELETE FROM sources WHERE origin_type = 'staging'"));
    });
    co_await job;
}

QCoro::Task<std::optional<QString>> PlaylistRepository::setting(QString key)
{
    auto job = m_database.run([key](SqlConnection& c) -> std::optional<QString> {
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
