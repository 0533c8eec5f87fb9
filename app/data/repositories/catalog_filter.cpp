#include "data/repositories/catalog_filter.h"


namespace orvik {

void CatalogFilter::add(const QString& condition, const ValueList& values)
{
    m_conditions.append(condition);
    m_values.append(values);
}

void CatalogFilter::hideSources(const QStringList& sourceIds)
{
    if (sourceIds.isEmpty())
        return;
    QStringList marks;
    ValueList values;
    for (const QString& id : sourceIds) {
        marks.append(QStringLiteral("?"));
        values.append(id);
    }
    add(QStringLiteral("source_id NOT IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'), values);
}

QString CatalogFilter::where() const
{
    if (m_conditions.isEmpty())
        return QString();
    return QStringLiteral(" WHERE ") + m_conditions.join(QStringLiteral(" AND "));
}

} // namespace orvik
