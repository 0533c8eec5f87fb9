#include "data/repositories/catalog_indexes.h"

#include "data/database/source_indexes.h"
#include "data/database/sql_connection.h"

#include <algorithm>

namespace orvik::catalogIndexes {

namespace {

// An import sets its source's indexes aside once it writes this many rows, and at
// least a twelfth of what the other sources hold. Building an index again sorts only
// the source's rows but reads every row of the table to find them, about a
// fifteenth of the cost of sorting a row; keeping it up costs about twice the sort
// per row once the index no longer fits in the cache. Below this many rows the
// indexes fit in the caches and keeping them up is as cheap as building them.
constexpr qint64 kSetAsideFromRows = 20000;
constexpr qint64 kOtherRowsPerRow = 12;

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
    return rows >= std::max(kSetAsideFromRows, otherRows / kOtherRowsPerRow);
}

void setAside(SqlConnection& c, const QString& sourceId)
{
    c.execScript(kCreate);
    // Every index the source is read through is built at the end, the ones it lacks
    // (a new source has none yet) too; their order is the order they are built in.
    for (const sourceIndexes::Definition& definition : sourceIndexes::definitionsFor(c, sourceId))
        c.execute(QStringLiteral("INSERT INTO channels_indexes_aside (name, sql) VALUES (?1, ?2)"),
                  {definition.name, definition.sql});
    sourceIndexes::drop(c, sourceId);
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

void forget(SqlConnection& c)
{
    if (asideTableExists(c))
        c.execute(QStringLiteral("DELETE FROM channels_indexes_aside"));
}

} // namespace orvik::catalogIndexes
