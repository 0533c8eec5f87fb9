#pragma once

#include <QString>
#include <QtGlobal>

namespace orvik {

class SqlConnection;

// The indexes of the source an import writes (sourceIndexes) set aside while a large
// import writes its rows, and built again from the finished rows before anything
// else can see them.
//
// Each imported row lands at a random place in every one of the source's indexes
// (its name, group, series and year orders have nothing to do with the playlist's),
// so keeping them up to date row by row touches pages all over every index: past the
// caches a large import spent most of its time waiting for index pages. Built
// afresh, an index is one sort and one sequential write. The other sources' indexes
// are never touched: each holds only its own source's rows.
//
// The definitions wait in a table of the connection, in the order they are built, so
// a rollback (a failure, a discard, a kill) brings back the dropped indexes and
// forgets them together, and nothing of it outlives the process. A held write that is
// settled for another job builds them again first (see the import's held flush), so
// no reader and no commit ever sees the source without them. A whole replacement (a
// playlist file read into memory) sets them aside and builds them again inside its
// one transaction.
//
// Database thread only, inside a transaction.
namespace catalogIndexes {

// Whether an import that writes, or is expected to write, `rows` rows of its source,
// beside `otherRows` rows of the other sources, is large enough for setting the
// source's indexes aside to pay: at least 20,000 rows, and at least a twelfth of what
// the other sources hold (the rebuild reads their rows too).
bool worthSettingAside(qint64 rows, qint64 otherRows);

// Drops the indexes of the source, keeping the definitions of all of them (those it
// does not have yet too) to build at the end.
void setAside(SqlConnection& connection, const QString& sourceId);

// Whether indexes are set aside and not yet built again.
bool areAside(SqlConnection& connection);

// Builds the indexes set aside again, in their order; nothing when none are.
void restore(SqlConnection& connection);

// How many indexes are set aside and not yet built again.
int asideCount(SqlConnection& connection);

// Builds the first index still set aside again, so that a long rebuild can be done
// (and its progress shown) one index at a time; gives how many are left aside.
int restoreNext(SqlConnection& connection);

// Forgets the indexes set aside without building them: those of a new source whose
// import was dropped, whose rows go with it.
void forget(SqlConnection& connection);

} // namespace catalogIndexes

} // namespace orvik
