#include "data/repositories/catalog_arms.h"

#include "data/database/sql_connection.h"

namespace orvik {

namespace {

QStringList idsOf(const QList<ValueMap>& rows, const QStringList& hidden)
{
    QStringList ids;
    ids.reserve(rows.size());
    for (const ValueMap& row : rows) {
        const QString id = row.value(u"id").toString();
        if (!hidden.contains(id))
            ids.append(id);
    }
    return ids;
}

} // namespace

CatalogArms CatalogArms::covering(SqlConnection& c, const std::optional<QString>& selected, const QStringList& hidden)
{
    if (selected)
        return CatalogArms(hidden.contains(*selected) ? QStringList() : QStringList{*selected});
    // A running import's rows wait for its commit, as its source does in the listing:
    // they are written without indexes (built once, at the end), so an arm over them
    // would read every row it has written so far, and a re-import's would show its
    // rows twice beside the stored ones. A source being deleted is gone already.
    return CatalogArms(idsOf(c.query(QStringLiteral("SELECT id FROM sources WHERE origin_type NOT IN "
                                                    "('staging', 'deleting') ORDER BY id")),
                             hidden));
}

BoundSql CatalogArms::joined(const Arm& arm, QStringView join) const
{
    BoundSql statement;
    for (const QString& id : m_sourceIds) {
        BoundSql one = arm(id);
        if (!statement.sql.isEmpty())
            statement.sql += QLatin1Char(' ') + join.toString() + QLatin1Char(' ');
        statement.sql += one.sql;
        statement.values += one.values;
    }
    return statement;
}

qint64 CatalogArms::total(SqlConnection& c, const Arm& arm) const
{
    qint64 sum = 0;
    for (const QString& id : m_sourceIds) {
        const BoundSql one = arm(id);
        sum += c.scalar(one.sql, one.values).value_or(Value(0)).toInt();
    }
    return sum;
}

} // namespace orvik
