#pragma once

#include "core/base/value.h"

#include <QString>
#include <QStringList>

namespace orvik {

// A WHERE clause built from conditions whose values are always bound, never
// written into the text.
class CatalogFilter {
public:
    void add(const QString& condition, const ValueList& values = {});
    QString where() const; // " WHERE a AND b", or "" with no condition
    const ValueList& values() const { return m_values; }

    // Empty texts count as not given.
    static bool given(const std::optional<QString>& text) { return text && !text->isEmpty(); }

private:
    QStringList m_conditions;
    ValueList m_values;
};

} // namespace orvik
