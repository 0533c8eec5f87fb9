#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orvik {

class SqlConnection;

// The catalog's sort and filter indexes, one set per source: partial indexes, each
// over the rows of one source (WHERE source_id = that source).
//
// Over the whole table, every index of a library had to be built again over all of
// its rows whenever a large playlist was imported beside it (or kept up row by row,
// each row landing at a random place in every index): a second list of a million
// entries cost twice the first. A source's own indexes cover only its rows, so
// building them sorts only what the import wrote, and the other sources' indexes are
// not touched (an insert only tests each of their conditions). Deleting a source drops
// its indexes instead of taking each of its rows out of them.
//
// SQLite uses such an index for a statement whose WHERE says `source_id = ?` with that
// source bound (it prepares the statement again once the value is known); each index
// ends with source_id so that, holding the column, it still answers a count or a
// page alone. A read over every source goes one source at a time.
//
// The indexes of a source are named after a digest of its id, never after the id
// itself, and the id enters their condition as an SQL literal quoted by SQLite.
//
// Database thread only.
namespace sourceIndexes {

struct Definition {
    QString name;
    QString sql; // CREATE INDEX IF NOT EXISTS ..., so running it twice is harmless
};

// The indexes a source's rows are read through, in the order they are built.
QList<Definition> definitionsFor(SqlConnection& connection, const QString& sourceId);

// Builds whichever of the source's indexes are missing.
void create(SqlConnection& connection, const QString& sourceId);

// Drops the source's indexes; nothing when it has none.
void drop(SqlConnection& connection, const QString& sourceId);

// The names of the source's indexes that exist.
QStringList existing(SqlConnection& connection, const QString& sourceId);

// Every source that holds catalog rows (none being imported) gets the indexes it
// lacks, and indexes left by sources that are gone are dropped: a file written by a
// reader that does not know them, or a library of an earlier layout, reaches the
// current one. Reads the schema only when nothing is missing.
void ensureAll(SqlConnection& connection);

// Drops every source's indexes (before a change of many rows of every source).
void dropAll(SqlConnection& connection);

// The whole-table indexes of earlier layouts that these replace, dropped when a file
// reaches this layout.
void dropWholeTableIndexes(SqlConnection& connection);

} // namespace sourceIndexes

} // namespace orvik
