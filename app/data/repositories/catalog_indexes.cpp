#include "data/repositories/catalog_indexes.h"

#include "data/database/scoped_pragma.h"
#include "data/database/sql_connection.h"

#include <algorithm>

namespace orvik::catalogIndexes {

namespace {

// An import sets the indexes aside once it writes this many rows, and at least as
// many as the other sources hold. Building the indexes again costs a third to a half
// of what keeping them up costs per row, but over every row of the table: past the
// other sources' size every further row of the import pays for it, while a small
// import into a large library keeps them up row by row. Below this many rows the
// indexes fit in the caches and keeping them up is as cheap as building them.
constexpr qint64 kSetAsideFromRows = 20000;

const QString kCreate =
    QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS channels_indexes_aside (position INTEGER PRIMARY KEY, "
                   "name TEXT NOT NULL, sql TEXT NOT NULL)");

bool asideTableExists(SqlConnection& c)
{
    return c.scalar(QStringLiteral(
                        "SELECT 1 FROM sqlite_temp_master WHERE type = 'table' AND name = 'channels_indexes_aside'"))
        .has_value();
}

} // namespace

bool worthSettingAside(qint64 rows, qint64 otherRows)
{
    return rows >= std::max(kSetAsideFromRows, otherRows);
}

bool worthSettingAsideFor(qint64 expectedRows, qint64 otherRows)
{
    return expectedRows >= std::max(kSetAsideFromRows, otherRows / 5);
}

void setAside(SqlConnection& c)
{
    c.execScript(kCreate);
    // The stored text is the statement that made each index, so running it again
    // gives the same definition; the schema's order (rowid) is the order they are
    // built again in, which keeps the table's list of indexes as it was.
    c.execute(QStringLiteral("INSERT INTO channels_indexes_aside (name, sql) SELECT name, sql FROM sqlite_master "
                             "WHERE type = 'index' AND tbl_name = 'channels' AND sql IS NOT NULL ORDER BY rowid"));
    const QList<ValueMap> rows =
        c.query(QStringLiteral("SELECT name FROM channels_indexes_aside ORDER BY position"));
    // Debian's SQLite overwrites every freed page with zeros, which for the indexes
    // of a large library means writing each of their pages once more, into the log,
    // only for the build to write them again. The fast setting still clears what it
    // frees inside pages that are written anyway; the dropped pages hold nothing but
    // copies of the rows' own columns, which stay in the file.
    const ScopedPragma uncleaned(c, QStringLiteral("main.secure_delete"), QStringLiteral("FAST"));
    for (const ValueMap& row : rows)
        c.execScript(QStringLiteral("DROP INDEX \"%1\"").arg(row.value(u"name").toString()));
}

bool areAside(SqlConnection& c)
{
    return asideTableExists(c) && c.scalar(QStringLiteral("SELECT 1 FROM channels_indexes_aside LIMIT 1")).has_value();
}

void restore(SqlConnection& c)
{
    if (!asideTableExists(c))
        return;
    const QList<ValueMap> rows = c.query(QStringLiteral("SELECT sql FROM channels_indexes_aside ORDER BY position"));
    for (const ValueMap& row : rows)
        c.execScript(row.value(u"sql").toString());
    c.execute(QStringLiteral("DELETE FROM channels_indexes_aside"));
}

int asideCount(SqlConnection& c)
{
    if (!asideTableExists(c))
        return 0;
    return int(c.scalar(QStringLiteral("SELECT COUNT(*) FROM channels_indexes_aside")).value_or(Value(0)).toInt());
}

int restoreNext(SqlConnection& c)
{
    if (!asideTableExists(c))
        return 0;
    const QList<ValueMap> rows =
        c.query(QStringLiteral("SELECT position, sql FROM channels_indexes_aside ORDER BY position LIMIT 1"));
    if (rows.isEmpty())
        return 0;
    c.execScript(rows.first().value(u"sql").toString());
    c.execute(QStringLiteral("DELETE FROM channels_indexes_aside WHERE position = ?1"), {rows.first().value(u"position")});
    return asideCount(c);
}

} // namespace orvik::catalogIndexes
