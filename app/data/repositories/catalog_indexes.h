#pragma once

#include <QtGlobal>

namespace orvik {

class SqlConnection;

// The catalog's secondary indexes set aside while a large import writes its rows,
// and built again from the finished table before anything else can see it.
//
// Each imported row lands at a random place in every one of the fifteen indexes (its
// name, group, series and year orders have nothing to do with the playlist's), so
// keeping them up to date row by row touches pages all over every index, and the
// cost of a row grows with the table: past the caches a large import spent most of
// its time waiting for index pages. Built afresh, an index is one sort and one
// sequential write: a 400,000-row import takes about half the database time, and
// each doubling of its size costs about twice as much instead of two and a half.
//
// Only the rows' own table and its (source, key) uniqueness are kept up while the
// indexes are aside. The definitions wait in a table of the connection, in their
// order in the schema, so a rollback (a failure, a discard, a kill) brings back the
// dropped indexes and forgets them together, and nothing of it outlives the process.
// A held write that is settled for another job builds them again first (see the
// import's held flush), so no reader and no commit ever sees the catalog without them.
// A whole replacement (a playlist file read into memory) sets them aside and builds
// them again inside its one transaction.
//
// Database thread only, inside a transaction.
namespace catalogIndexes {

// Whether an import that writes `rows` rows into the catalog, beside `otherRows` rows
// of the other sources, is large enough for setting the indexes aside to pay: at
// least 20,000 rows, and at least as many as the other sources hold.
bool worthSettingAside(qint64 rows, qint64 otherRows);

// The same for an import that is expected to write `expectedRows` rows in all, told
// before it has written them: at least 20,000 rows, and at least a fifth of what the
// other sources hold. Past the caches the row-by-row upkeep of a library of a
// million rows ran at a fifth of the rebuild's pace per row, or slower, so an import
// that is sure to be that large pays less for building every row again than for
// keeping the indexes up; one that only becomes large has paid the upkeep already.
bool worthSettingAsideFor(qint64 expectedRows, qint64 otherRows);

// Drops the secondary indexes of the channels table, keeping their definitions.
void setAside(SqlConnection& connection);

// Whether indexes are set aside and not yet built again.
bool areAside(SqlConnection& connection);

// Builds the indexes set aside again, in their order; nothing when none are.
void restore(SqlConnection& connection);

// How many indexes are set aside and not yet built again.
int asideCount(SqlConnection& connection);

// Builds the first index still set aside again, so that a long rebuild can be done
// (and its progress shown) one index at a time; gives how many are left aside.
int restoreNext(SqlConnection& connection);

} // namespace catalogIndexes

} // namespace orvik
