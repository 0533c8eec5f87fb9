#include "data/repositories/catalog_indexes.h"

#include "data/database/sql_connection.h"

namespace orvik::catalogIndexes {

namespace {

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

} // namespace orvik::catalogIndexes
