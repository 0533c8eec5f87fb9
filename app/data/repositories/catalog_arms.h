#pragma once

#include "core/base/value.h"

#include <QList>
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

// One part of a catalog statement and the rows it covers: one source's, read through
// its own indexes (a large source, or a running import's rows), or rows read through
// the shared indexes (sourceIndexes), those of one small source or of every one but
// the hidden ones. Its condition is what makes SQLite take those indexes; a source id
// is always bound, never written into the text.
class CatalogArm {
public:
    static CatalogArm ofSource(const QString& sourceId);
    static CatalogArm ofSharedSource(const QString& sourceId);
    static CatalogArm ofShared(const QStringList& leftOut);

    // "source_id = ?", "shared_index = 1 AND source_id = ?" or "shared_index = 1"
    // (with "AND source_id NOT IN (...)" for the sources left out).
    const QString& condition() const { return m_condition; }
    const ValueList& values() const { return m_values; }

private:
    CatalogArm(QString condition, ValueList values) : m_condition(std::move(condition)), m_values(std::move(values)) {}

    QString m_condition;
    ValueList m_values;
};

// The parts a catalog read over the sources it covers is made of: one per source
// with its own indexes, and one for the sources that share theirs, joined into one
// compound statement (SQLite merges the parts in their index order) or summed.
class CatalogArms {
public:
    // The selected source alone (none when it is hidden), or without a selection
    // every source the listing shows but the `hidden` ones.
    static CatalogArms covering(SqlConnection& c, const std::optional<QString>& selected, const QStringList& hidden);

    const QList<CatalogArm>& arms() const { return m_arms; }
    // Every source covered, each by its id.
    const QStringList& sourceIds() const { return m_sourceIds; }
    bool isEmpty() const { return m_arms.isEmpty(); }
    bool isSingle() const { return m_arms.size() == 1; }

    // A statement of one part: its SQL holds the part's condition.
    using Arm = std::function<BoundSql(const CatalogArm& arm)>;

    // Each part's statement, joined by `join` ("UNION ALL" or "UNION"); one part's
    // as it is. Callers add an ORDER BY naming result columns, or read it as a
    // sub-query. Empty text for none.
    BoundSql joined(const Arm& arm, QStringView join) const;
    // The sum of the count each part's statement gives.
    qint64 total(SqlConnection& c, const Arm& arm) const;

private:
    CatalogArms(QList<CatalogArm> arms, QStringList sourceIds)
        : m_arms(std::move(arms)), m_sourceIds(std::move(sourceIds))
    {
    }

    QList<CatalogArm> m_arms;
    QStringList m_sourceIds;
};

} // namespace orvik
