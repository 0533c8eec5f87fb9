/*
 * Stamps the catalog's state from two SQLite counters; without a stamp, the memo reads afresh and
 * keeps nothing.
 */
#include "data/repositories/catalog_memo.h"

#include "data/database/sql_connection.h"

namespace orvik {

std::optional<CatalogState> CatalogState::of(SqlConnection& c)
{
    if (c.inTransaction())
        return std::nullopt;
    const QList<ValueMap> rows = c.query(
        QStringLiteral("SELECT total_changes() AS changes, (SELECT data_version FROM pragma_data_version) AS version"));
    if (rows.isEmpty())
        return std::nullopt;
    CatalogState state;
    // Both counters are relative to one connection, so they compare only together with its serial.
    state.connection = c.serial();
    state.dataVersion = rows.first().value(u"version").toInt();
    state.changes = rows.first().value(u"changes").toInt();
    return state;
}

} // namespace orvik
