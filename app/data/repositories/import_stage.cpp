#include "data/repositories/import_stage.h"

#include "data/database/database_error.h"
#include "data/database/source_indexes.h"
#include "data/database/sql_connection.h"
#include "data/repositories/catalog_indexes.h"
#include "data/repositories/catalog_rows.h"

#include <QStringList>
#include <algorithm>

namespace orvik::importStage {

namespace {

// The commit rewrites only the difference while the rows that change, vanish or
// come back changed are at most this share of the source. Rewriting a row in place
// costs about as much as the delete and insert of every row costs per row, so past
// about half the one statement pair wins; the margin covers the analysis pass.
constexpr double kDifferenceShare = 0.35;

const QString kCreate = QStringLiteral(
    "CREATE TEMP TABLE IF NOT EXISTS channels_stage (source_id TEXT, stable_key TEXT, name TEXT, group_name TEXT, "
    "stream_url TEXT, kind TEXT, logo_url TEXT, tvg_id TEXT, description TEXT, genre TEXT, year INTEGER, "
    "rating TEXT, backdrop_url TEXT, duration INTEGER, season INTEGER, episode INTEGER, series_title TEXT, "
    "series_key TEXT, is_favorite INTEGER, name_sort_key TEXT, series_sort_key TEXT, old_id INTEGER);"
    "CREATE TEMP TABLE IF NOT EXISTS channels_stage_changes (stage_row INTEGER);");

// What each import has written into the catalog so far: the rows of every other
// source when it began writing, its own rows since, whether it is large enough for
// its source's indexes to be built at the end instead of kept up (decided once per
// import), and its rows since its writes were last committed.
const QString kCreateTally = QStringLiteral(
    "CREATE TEMP TABLE IF NOT EXISTS channels_import_tally (source_id TEXT PRIMARY KEY, other_rows INTEGER, "
    "written INTEGER, set_aside INTEGER, unsettled INTEGER NOT NULL DEFAULT 0)");

// The rows an import writes between two commits of its own: at about a kilobyte of
// log a row for a playlist with logos and descriptions, the log stays near the size
// it is cut back to, and the commit and the fold of the log cost a few milliseconds
// each time.
constexpr qint64 kSettleRows = 50000;

// Every stored column but the id and the key pair, which match by construction. The
// sort keys follow from the names, but a row written without them (or by a reader
// that changed a name and not its key) is mended by a re-import this way.
const char* const kComparedColumns[] = {"name",        "group_name", "stream_url",   "kind",     "logo_url",
                                        "tvg_id",      "description", "genre",       "year",     "rating",
                                        "backdrop_url", "duration",   "season",       "episode",  "series_title",
                                        "series_key",  "is_favorite", "name_sort_key", "series_sort_key"};

// "a.name IS NOT b.name OR ..." over the compared columns.
QString anyColumnDiffers(const QString& a, const QString& b)
{
    QStringList parts;
    for (const char* column : kComparedColumns)
        parts << QStringLiteral("%1.%3 IS NOT %2.%3").arg(a, b, QString::fromLatin1(column));
    return parts.join(QStringLiteral(" OR "));
}

QString updatedColumns()
{
    QStringList parts;
    for (const char* column : kComparedColumns)
        parts << QStringLiteral("%1 = excluded.%1").arg(QString::fromLatin1(column));
    return parts.join(QStringLiteral(", "));
}

// importColumns without its leading source_id, each name after `prefix`.
QString columnsAfterSource(const QString& prefix = QString())
{
    const QString columns = catalogRows::importColumns().mid(QStringLiteral("source_id, ").size());
    return prefix + QString(columns).replace(QStringLiteral(", "), QStringLiteral(", ") + prefix);
}

qint64 count(SqlConnection& c, const QString& sql, const ValueList& values)
{
    return c.scalar(sql, values).value_or(Value(0)).toInt();
}

bool stageExists(SqlConnection& c)
{
    return c.scalar(QStringLiteral("SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = 'channels_stage'"))
        .has_value();
}

bool catalogHoldsStagedRows(SqlConnection& c, const QString& stagingId)
{
    return c.scalar(QStringLiteral("SELECT 1 FROM channels WHERE source_id = ?1 LIMIT 1"), {stagingId}).has_value();
}

// Counts the rows about to go into the catalog under the staging id, and sets the
// indexes aside when the import has become, or is expected to become, large enough
// for that to pay.
void countCatalogWrite(SqlConnection& c, const PlaylistImportSession& staged, qint64 rows, qint64 expectedRows = 0)
{
    c.execScript(kCreateTally);
    const QList<ValueMap> tally =
        c.query(QStringLiteral("SELECT other_rows, written, set_aside FROM channels_import_tally WHERE source_id = ?1"),
                {staged.sourceId});
    qint64 others = 0;
    qint64 written = 0;
    bool setAside = false;
    const bool first = tally.isEmpty();
    if (first) {
        // Counted once per import. The rows of the source it replaces go at the
        // commit, so an index build never has to redo them.
        const auto rowsOf = [&c](const QString& id) {
            return count(c, QStringLiteral("SELECT COUNT(*) FROM channels WHERE source_id = ?1"), {id});
        };
        written = rowsOf(staged.sourceId);
        others = count(c, QStringLiteral("SELECT COUNT(*) FROM channels"), {}) - written -
                 (staged.isNew ? 0 : rowsOf(staged.targetId));
        c.execute(QStringLiteral("INSERT INTO channels_import_tally (source_id, other_rows, written, set_aside) "
                                 "VALUES (?1, ?2, 0, 0)"),
                  {staged.sourceId, others});
    } else {
        others = tally.first().value(u"other_rows").toInt();
        written = tally.first().value(u"written").toInt();
        setAside = tally.first().value(u"set_aside").toInt() != 0;
    }
    written += rows;
    const bool setAsideNow =
        !setAside && catalogIndexes::worthSettingAside(std::max(written, expectedRows), others);
    c.execute(QStringLiteral("UPDATE channels_import_tally SET written = ?2, set_aside = ?3, "
                             "unsettled = unsettled + ?4 WHERE source_id = ?1"),
              {staged.sourceId, written, setAside || setAsideNow ? 1 : 0, rows});
    // A re-import writes under its staging id, which no index covers: the target's
    // indexes stay as they are for its readers until the swap. A new source's rows
    // are its own, seen by nobody before the commit: a large import builds its
    // indexes at the end, a small one keeps them up.
    if (!staged.isNew)
        return;
    if (setAsideNow)
        catalogIndexes::setAside(c, staged.targetId);
    else if (first)
        sourceIndexes::create(c, staged.targetId);
}

// A large re-import's swap rewrites every row of its target: the target's indexes
// go aside first, to be built again over its new rows.
void setTargetAsideWhenLarge(SqlConnection& c, const PlaylistImportSession& staged)
{
    if (staged.isNew)
        return;
    c.execScript(kCreateTally);
    const auto large = c.scalar(QStringLiteral("SELECT set_aside FROM channels_import_tally WHERE source_id = ?1"),
                                {staged.sourceId});
    if (large && large->toInt() != 0)
        catalogIndexes::setAside(c, staged.targetId);
}

// The rows now in the catalog under the staging id become the target's.
void moveCatalogRows(SqlConnection& c, const PlaylistImportSession& staged)
{
    c.execute(QStringLiteral("DELETE FROM channels WHERE source_id = ?1"), {staged.targetId});
    c.execute(QStringLiteral("UPDATE channels SET source_id = ?1 WHERE source_id = ?2"),
              {staged.targetId, staged.sourceId});
}

// Every old row out, every staged row in, in the order staged. A key staged twice
// keeps its later row, as the catalog's own insert does.
void replaceAll(SqlConnection& c, const PlaylistImportSession& staged, qint64 stagedRows)
{
    countCatalogWrite(c, staged, stagedRows);
    setTargetAsideWhenLarge(c, staged);
    c.execute(QStringLiteral("DELETE FROM channels WHERE source_id = ?1"), {staged.targetId});
    const QString columns = columnsAfterSource();
    c.execute(QStringLiteral("INSERT OR REPLACE INTO channels (source_id, %1) SELECT ?1, %1 FROM channels_stage "
                             "WHERE source_id = ?2 ORDER BY rowid")
                  .arg(columns),
              {staged.targetId, staged.sourceId});
}

// Writes only what differs, when that leaves the same rows in the same order as
// replaceAll would: every staged row matches a distinct old row of the target, the
// old rows' ids rise in the staged order (so ordering by id still gives the
// playlist's order) and not too many of them change. Gives false, having changed
// nothing, otherwise.
bool writeDifference(SqlConnection& c, const PlaylistImportSession& staged, qint64 stagedRows)
{
    const qint64 outOfOrder =
        count(c,
              QStringLiteral("SELECT COUNT(*) FROM (SELECT old_id - lag(old_id, 1, 0) OVER (ORDER BY rowid) AS step "
                             "FROM channels_stage WHERE source_id = ?1) WHERE step IS NULL OR step <= 0"),
              {staged.sourceId});
    if (outOfOrder > 0)
        return false;
    const qint64 oldRows = count(c, QStringLiteral("SELECT COUNT(*) FROM channels WHERE source_id = ?1"),
                                 {staged.targetId});
    // With the ids rising, distinct staged rows match distinct old rows; the rest vanished.
    const qint64 vanished = oldRows - stagedRows;
    const double allowed = kDifferenceShare * double(std::max(oldRows, stagedRows));
    if (vanished < 0 || double(vanished) > allowed)
        return false;

    // A staged row whose old row was deleted or replaced behind the import's back
    // since it was staged counts as changed, and then fails the check below.
    const auto unmatched = [](const char* target) {
        return QStringLiteral("c.id IS NULL OR c.source_id IS NOT %1 OR c.stable_key IS NOT s.stable_key")
            .arg(QString::fromLatin1(target));
    };
    c.execute(QStringLiteral("DELETE FROM channels_stage_changes"));
    const qint64 changed = c.execute(
        QStringLiteral("INSERT INTO channels_stage_changes SELECT s.rowid FROM channels_stage s "
                       "LEFT JOIN channels c ON c.id = s.old_id WHERE s.source_id = ?1 AND (%1 OR %2)")
            .arg(unmatched("?2"), anyColumnDiffers(QStringLiteral("c"), QStringLiteral("s"))),
        {staged.sourceId, staged.targetId});
    if (double(changed + vanished) > allowed)
        return false;
    const qint64 lost = count(c,
                              QStringLiteral("SELECT COUNT(*) FROM channels_stage_changes x "
                                             "JOIN channels_stage s ON s.rowid = x.stage_row "
                                             "LEFT JOIN channels c ON c.id = s.old_id WHERE %1")
                                  .arg(unmatched("?1")),
                              {staged.targetId});
    if (lost > 0)
        return false;

    if (changed > 0) {
        c.execute(QStringLiteral("INSERT INTO channels (source_id, %1) SELECT ?1, %2 FROM channels_stage_changes x "
                                 "JOIN channels_stage s ON s.rowid = x.stage_row WHERE true ORDER BY x.stage_row "
                                 "ON CONFLICT(source_id, stable_key) DO UPDATE SET %3 WHERE %4")
                      .arg(columnsAfterSource(), columnsAfterSource(QStringLiteral("s.")), updatedColumns(), anyColumnDiffers(QStringLiteral("channels"), QStringLiteral("excluded"))),
                  {staged.targetId});
    }
    if (vanished > 0) {
        c.execute(QStringLiteral("DELETE FROM channels WHERE source_id = ?1 AND id NOT IN "
                                 "(SELECT old_id FROM channels_stage WHERE source_id = ?2)"),
                  {staged.targetId, staged.sourceId});
    }
    return true;
}

// What a settled held write of the import still owes: its rows held aside go into
// the catalog. The indexes set aside while the rows are written are those of a new
// source, which no reader sees before the commit, so they wait for it.
std::function<void(SqlConnection&)> heldFlushFor(const QString& stagingId)
{
    return [stagingId](SqlConnection& connection) { moveIntoCatalog(connection, stagingId); };
}

// Writes the items from `from` on straight into the catalog under the staging id.
void writeIntoCatalog(SqlConnection& c, const PlaylistImportSession& staged, const QList<ChannelItem>& items,
                      qsizetype from, qint64 expectedRows)
{
    countCatalogWrite(c, staged, items.size() - from, expectedRows);
    catalogRows::insertImportRows(c, items, staged, staged.sourceId, from);
    if (catalogIndexes::areAside(c))
        c.setHeldFlush(heldFlushFor(staged.sourceId));
    else
        c.takeHeldFlush();
}

} // namespace

void append(SqlConnection& c, const PlaylistImportSession& staged, const QList<ChannelItem>& items,
            qint64 expectedRows)
{
    // A new source has no rows to compare with: its rows go straight in, under its own id.
    if (staged.isNew) {
        writeIntoCatalog(c, staged, items, 0, expectedRows);
        return;
    }
    if (!c.scalar(QStringLiteral("SELECT 1 FROM sources WHERE id = ?1 AND origin_type = 'staging'"), {staged.sourceId}))
        throw DatabaseError(QStringLiteral("A importação temporária não foi encontrada."));
    c.execScript(kCreate);
    if (catalogHoldsStagedRows(c, staged.sourceId)) {
        writeIntoCatalog(c, staged, items, 0, expectedRows);
        return;
    }
    const SqlStatementPtr lookup =
        c.prepare(QStringLiteral("SELECT id FROM channels WHERE source_id = ?1 AND stable_key = ?2"));
    const SqlStatementPtr insert =
        c.prepare(QStringLiteral("INSERT INTO channels_stage (%1, old_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                                 "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22)")
                      .arg(catalogRows::importColumns()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ChannelItem& item = items[i];
        lookup->bindText(1, staged.targetId);
        lookup->bindText(2, item.stableKey);
        const bool found = lookup->step();
        const qint64 oldId = found ? lookup->columnInt(0) : 0;
        lookup->reset();
        if (!found) {
            // A row the source does not hold: from here on the import is a new one's.
            const qint64 held =
                count(c, QStringLiteral("SELECT COUNT(*) FROM channels_stage WHERE source_id = ?1"), {staged.sourceId});
            countCatalogWrite(c, staged, held, expectedRows);
            moveIntoCatalog(c, staged.sourceId);
            writeIntoCatalog(c, staged, items, i, expectedRows);
            return;
        }
        catalogRows::bindImportRow(*insert, item, staged, staged.sourceId);
        insert->bindInt(22, oldId);
        insert->step();
        insert->reset();
    }
    c.setHeldFlush(heldFlushFor(staged.sourceId));
}

void moveIntoCatalog(SqlConnection& c, const QString& stagingId)
{
    if (!stageExists(c))
        return;
    c.execute(QStringLiteral("INSERT OR REPLACE INTO channels (%1) SELECT %1 FROM channels_stage WHERE source_id = ?1 "
                             "ORDER BY rowid")
                  .arg(catalogRows::importColumns()),
              {stagingId});
    c.execute(QStringLiteral("DELETE FROM channels_stage WHERE source_id = ?1"), {stagingId});
}

void swapIn(SqlConnection& c, const PlaylistImportSession& staged)
{
    const qint64 stagedRows =
        stageExists(c) ? count(c, QStringLiteral("SELECT COUNT(*) FROM channels_stage WHERE source_id = ?1"),
                               {staged.sourceId})
                       : 0;
    if (stagedRows == 0 || catalogHoldsStagedRows(c, staged.sourceId)) {
        moveIntoCatalog(c, staged.sourceId);
        setTargetAsideWhenLarge(c, staged);
        moveCatalogRows(c, staged);
        return;
    }
    if (!writeDifference(c, staged, stagedRows))
        replaceAll(c, staged, stagedRows);
    clear(c, staged.sourceId);
}

bool dueForSettle(SqlConnection& c, const PlaylistImportSession& staged)
{
    c.execScript(kCreateTally);
    return c.execute(QStringLiteral("UPDATE channels_import_tally SET unsettled = 0 WHERE source_id = ?1 AND "
                                    "unsettled >= ?2"),
                     {staged.sourceId, kSettleRows}) > 0;
}

void placeTarget(SqlConnection& c, const PlaylistImportSession& staged)
{
    catalogIndexes::restore(c);
    sourceIndexes::place(c, staged.targetId);
}

void finish(SqlConnection& c, const PlaylistImportSession& staged)
{
    // An import whose rows all matched the stored ones wrote none into the catalog, and
    // its source stays where it was.
    placeTarget(c, staged);
    clear(c, staged.sourceId);
}

void clear(SqlConnection& c, const std::optional<QString>& stagingId)
{
    c.execScript(kCreateTally);
    if (stagingId)
        c.execute(QStringLiteral("DELETE FROM channels_import_tally WHERE source_id = ?1"), {*stagingId});
    else
        c.execute(QStringLiteral("DELETE FROM channels_import_tally"));
    if (!stageExists(c))
        return;
    if (stagingId)
        c.execute(QStringLiteral("DELETE FROM channels_stage WHERE source_id = ?1"), {*stagingId});
    else
        c.execute(QStringLiteral("DELETE FROM channels_stage"));
    c.execute(QStringLiteral("DELETE FROM channels_stage_changes"));
}

} // namespace orvik::importStage
