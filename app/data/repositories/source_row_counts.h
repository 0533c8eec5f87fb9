#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>
#include <optional>

namespace orvik {

// The number of rows of each source, kept so the sources list does not count every
// row of the library each time it is read: over a large source that count took from
// fifty milliseconds to several hundred on a busy machine, and the list is read beside
// imports that keep the database threads busy.
//
// The writes that change a source's rows set its count once they are committed; a
// read keeps what it counted only when no such write has been made since it began,
// since it reads the file as it was then. Every count belongs to one open of the file
// (AppDatabase::openGeneration): a file set aside and started again, or reopened, is
// counted again.
//
// Database threads only (read jobs and the writer's), hence the lock.
class SourceRowCounts {
public:
    // Taken by a read before its first statement, for keepRead.
    quint64 epoch() const;
    std::optional<qint64> find(quint64 generation, const QString& sourceId) const;
    // The sources whose counts are known.
    QStringList known(quint64 generation) const;
    // A count read in a job that took `epoch` before it began.
    void keepRead(quint64 epoch, quint64 generation, const QString& sourceId, qint64 rows);
    // A count the writer committed.
    void setWritten(quint64 generation, const QString& sourceId, qint64 rows);
    // A source whose rows went, or whose count is not known any more.
    void forget(const QString& sourceId);

private:
    void useGeneration(quint64 generation);

    mutable std::mutex m_mutex;
    quint64 m_epoch = 0;
    quint64 m_generation = 0;
    QHash<QString, qint64> m_rows;
};

} // namespace orvik
