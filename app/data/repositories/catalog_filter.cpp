/*
 * Gathers conditions and their values in call order, so each added condition must list its values
 * in mark order.
 */
#include "data/repositories/catalog_filter.h"


namespace orvik {

void CatalogFilter::add(const QString& condition, const ValueList& values)
{
    m_conditions.append(condition);
    m_values.append(values);
}

QString CatalogFilter::where() const
{
    if (m_conditions.isEmpty())
        return QString();
    return QStringLiteral(" WHERE ") + m_conditions.join(QStringLiteral(" AND "));
}

} // namespace orvik
