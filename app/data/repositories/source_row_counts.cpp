/*
 * Holds row counts for one generation at a time behind a mutex, with an epoch that writes raise so
 * that a count read across a write is turned away.
 */
#include "data/repositories/source_row_counts.h"

namespace orvik {

quint64 SourceRowCounts::epoch() const
{
    const std::lock_guard lock(m_mutex);
    return m_epoch;
}

std::optional<qint64> SourceRowCounts::find(quint64 generation, const QString& sourceId) const
{
    const std::lock_guard lock(m_mutex);
    if (generation != m_generation)
        return std::nullopt;
    const auto found = m_rows.constFind(sourceId);
    return found == m_rows.constEnd() ? std::nullopt : std::optional<qint64>(*found);
}

QStringList SourceRowCounts::known(quint64 generation) const
{
    const std::lock_guard lock(m_mutex);
    return generation == m_generation ? m_rows.keys() : QStringList();
}

void SourceRowCounts::keepRead(quint64 epoch, quint64 generation, const QString& sourceId, qint64 rows)
{
    const std::lock_guard lock(m_mutex);
    // A write committed since the read began may have changed what it counted.
    if (epoch != m_epoch || generation == 0)
        return;
    useGeneration(generation);
    m_rows.insert(sourceId, rows);
}

void SourceRowCounts::setWritten(quint64 generation, const QString& sourceId, qint64 rows)
{
    const std::lock_guard lock(m_mutex);
    // Raised under the same lock as the new count: a read that took epoch 4 before this write
    // finds 5 in keepRead, and its older count is dropped.
    ++m_epoch;
    useGeneration(generation);
    m_rows.insert(sourceId, rows);
}

void SourceRowCounts::forget(const QString& sourceId)
{
    const std::lock_guard lock(m_mutex);
    // Raised even when the source had no count, since a read still running may have counted the
    // rows as they were.
    ++m_epoch;
    m_rows.remove(sourceId);
}

void SourceRowCounts::useGeneration(quint64 generation)
{
    if (generation == m_generation)
        return;
    m_generation = generation;
    m_rows.clear();
}

} // namespace orvik
