#include "data/repositories/catalog_arms.h"

#include "data/database/sql_connection.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace orvik {

namespace {

// A source's rows are read through its own indexes when it has them; the others'
// through the shared ones, which a running import's rows join only when its end
// places them.
bool readApart(const ValueMap& row)
{
    return row.value(u"own_indexes").toInt() != 0;
}

} // namespace

CatalogArm CatalogArm::ofSource(const QString& sourceId)
{
    return CatalogArm(QStringLiteral("source_id = ?"), {sourceId});
}

CatalogArm CatalogArm::ofSharedSource(const QString& sourceId)
{
    return CatalogArm(QStringLiteral("shared_index = 1 AND source_id = ?"), {sourceId});
}

CatalogArm CatalogArm::ofShared(const QStringList& leftOut)
{
    if (leftOut.isEmpty())
        return CatalogArm(QStringLiteral("shared_index = 1"), {});
    // One bound list however many are left out.
    const QString ids = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(leftOut)).toJson(QJsonDocument::Compact));
    return CatalogArm(QStringLiteral("shared_index = 1 AND source_id NOT IN (SELECT value FROM json_each(?))"), {ids});
}

CatalogArms CatalogArms::covering(SqlConnection& c, const std::optional<QString>& selected, const QStringList& hidden)
{
    const QString columns = QStringLiteral("SELECT id, own_indexes, origin_type FROM sources");
    if (selected) {
        if (hidden.contains(*selected))
            return CatalogArms({}, {});
        const QList<ValueMap> rows = c.query(columns + QStringLiteral(" WHERE id = ?1"), {*selected});
        // A source that is not stored has no rows; its own part finds none.
        const bool shared = !rows.isEmpty() && !readApart(rows.first());
        return CatalogArms({shared ? CatalogArm::ofSharedSource(*selected) : CatalogArm::ofSource(*selected)},
                           {*selected});
    }
    // A running import's rows wait for its commit, as its source does in the listing:
    // they are written without indexes (built once, at the end), so a part over them
    // would read every row it has written so far, and a re-import's would show its
    // rows twice beside the stored ones. A source being deleted is gone already.
    QList<CatalogArm> arms;
    QStringList ids;
    QStringList leftOut;
    bool sharing = false;
    for (const ValueMap& row : c.query(columns + QStringLiteral(" ORDER BY id"))) {
        const QString id = row.value(u"id").toString();
        const bool apart = readApart(row);
        const QString origin = row.value(u"origin_type").toString();
        const bool staging = origin == u"staging";
        if (hidden.contains(id) || staging || origin == u"deleting") {
            // A staged source's rows join the shared indexes only at its end.
            if (!apart && !staging)
                leftOut.append(id);
            continue;
        }
        ids.append(id);
        if (apart)
            arms.append(CatalogArm::ofSource(id));
        else
            sharing = true;
    }
    if (sharing)
        arms.prepend(CatalogArm::ofShared(leftOut));
    return CatalogArms(std::move(arms), std::move(ids));
}

BoundSql CatalogArms::joined(const Arm& arm, QStringView join) const
{
    BoundSql statement;
    for (const CatalogArm& part : m_arms) {
        BoundSql one = arm(part);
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
    for (const CatalogArm& part : m_arms) {
        const BoundSql one = arm(part);
        sum += c.scalar(one.sql, one.values).value_or(Value(0)).toInt();
    }
    return sum;
}

} // namespace orvik
