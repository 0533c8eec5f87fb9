#include "data/database/database_upkeep.h"

#include "data/database/database_error.h"
#include "data/database/sql_connection.h"

namespace orvik::DatabaseUpkeep {

namespace {

qint64 pragmaNumber(SqlConnection& c, const char* name)
{
    return c.scalar(QStringLiteral("PRAGMA %1").arg(QString::fromLatin1(name))).value_or(Value(0)).toInt();
}

// A rebuild with the temporary store in memory would hold a copy of the whole
// library in memory; on disk it needs only room. Changing the store drops the
// connection's temporary tables, so it waits while a guide is being staged.
bool guideStageInUse(SqlConnection& c)
{
    if (!c.scalar(QStringLiteral("SELECT 1 FROM temp.sqlite_schema WHERE name = 'epg_programs_stage'")))
        return false;
    return c.scalar(QStringLiteral("SELECT 1 FROM temp.epg_programs_stage LIMIT 1")).has_value();
}

} // namespace

Reclaimed reclaimFreeSpace(SqlConnection& c, const QString& path, const RoomProbe& room)
{
    try {
        const qint64 pages = pragmaNumber(c, "page_count");
        const qint64 freePages = pragmaNumber(c, "freelist_count");
        if (freePages < kMinFreePages || freePages * kFreeShareDivisor < pages)
            return Reclaimed::nothing;
        const qint64 pageSize = pragmaNumber(c, "page_size");
        const qint64 held = (pages - freePages) * pageSize;
        const qint64 available = room ? room(path) : -1;
        Reclaimed done = Reclaimed::nothing;
        if (pragmaNumber(c, "auto_vacuum") == 2) {
            // The pages that move to the front pass through the log.
            if (available >= 0 && available < held + kRoomMargin)
                return Reclaimed::nothing;
            c.execute(QStringLiteral("PRAGMA incremental_vacuum"));
            done = Reclaimed::incremental;
        } else {
            // The copy goes to a temporary file and then, page by page, through the log.
            if (available < 0 || available < 2 * held + kRoomMargin || guideStageInUse(c))
                return Reclaimed::nothing;
            c.execScript(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"));
            c.execScript(QStringLiteral("PRAGMA temp_store = FILE"));
            try {
                c.execScript(QStringLiteral("VACUUM"));
            } catch (const DatabaseError&) {
                c.execScript(QStringLiteral("PRAGMA temp_store = MEMORY"));
                throw;
            }
            c.execScript(QStringLiteral("PRAGMA temp_store = MEMORY"));
            done = Reclaimed::vacuumed;
        }
        c.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return done;
    } catch (const DatabaseError&) {
        // A disk that filled meanwhile, a reader holding the log: the file stays
        // whole as it was, and the next large deletion tries again.
        return Reclaimed::nothing;
    }
}

void checkpointForClose(SqlConnection& c)
{
    try {
        c.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    } catch (const DatabaseError&) {
        // The log stays and is folded in at the next open.
    }
}

} // namespace orvik::DatabaseUpkeep
