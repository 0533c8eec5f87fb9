#pragma once

#include "core/base/value.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace orvik {

class SqlConnection;

// SQL text with the values it binds, in the order of its marks.
struct BoundSql {
    QString sql;
    ValueList values;
};

// The sources a catalog statement covers, and the statement read one source at a
// time. The catalog's sort and filter indexes are kept per source, and SQLite takes
// such an index only for a statement bound to that very source: a read over the
// whole library runs one arm per source, each with its own `source_id = ?`, joined
// into one compound statement (SQLite merges the arms in their index order) or
// summed. A source id is always bound, never written into the text.
class CatalogArms {
public:
    // The selected source alone (none when it is hidden), or without a selection
    // every source the listing shows but the `hidden` ones.
    static CatalogArms covering(SqlConnection& c, const std::optional<QString>& selected, const QStringList& hidden);

    const QStringList& sourceIds() const { return m_sourceIds; }
    bool isEmpty() const { return m_sourceIds.isEmpty(); }
    bool isSingle() const { return m_sourceIds.size() == 1; }

    // A statement of one source: its SQL holds a bound `source_id = ?` for it.
    using Arm = std::function<BoundSql(const QString& sourceId)>;

    // Each source's arm, joined by `join` ("UNION ALL" or "UNION"); one source's arm
    // as it is. Callers add an ORDER BY naming result columns, or read it as a
    // sub-query. Empty text for no source.
    BoundSql joined(const Arm& arm, QStringView join) const;
    // The sum of the count each source's arm gives.
    qint64 total(SqlConnection& c, const Arm& arm) const;

private:
    explicit CatalogArms(QStringList sourceIds) : m_sourceIds(std::move(sourceIds)) {}

    QStringList m_sourceIds;
};

} // namespace orvik
