#pragma once

#include "data/models/channel_item.h"
#include "data/models/playlist_import_session.h"

#include <QList>
#include <QString>

namespace orvik {

class SqlConnection;

// Where a re-import of a stored source keeps its rows until the commit: an
// unindexed table of the connection (so nothing of it outlives the process), each
// row beside the id of the stored row with the same stable key. A re-import mostly
// repeats what the source holds, and writing those rows through the source's
// indexes only to swap them for identical ones cost several times the import
// itself; held aside, the commit writes only what differs.
//
// The rows stay aside only while the catalog cannot tell: the first row whose key
// the source does not hold, and any job that reads the database meanwhile (through
// the held write's flush), move every row staged so far into the catalog under the
// staging id, and from then on the import writes straight into the catalog as a new
// source's import does. So readers see every acknowledged batch as before, and the
// rows keep the playlist's order in their ids.
//
// A new source's import that writes many rows builds its source's indexes at the
// commit instead of keeping them up; a large re-import sets its target's indexes
// aside at the swap and builds them again (see catalogIndexes). It decides from the rows it is expected to write, as soon as it
// knows them: one that kept the indexes up until it had written as many rows as the
// library holds paid for both ways, a row-by-row upkeep grown slow with the library
// and then the rebuild of every row.
//
// Database thread only; every call runs inside the import's held transaction.
namespace importStage {

// Writes one batch of a staged import; `expectedRows` (0 when unknown) is how many
// rows the whole import is expected to write.
void append(SqlConnection& connection, const PlaylistImportSession& staged, const QList<ChannelItem>& items,
            qint64 expectedRows = 0);

// Moves the staged rows of the staging id into the catalog, in the order they came.
void moveIntoCatalog(SqlConnection& connection, const QString& stagingId);

// Makes the staged rows the rows of `targetId`, replacing its old ones: only the
// difference when the old rows are few to change and in the same order, otherwise
// every old row out and the new ones in with one statement.
void swapIn(SqlConnection& connection, const PlaylistImportSession& staged);

// Whether the import has written enough rows into the catalog since its writes were
// last committed for it to commit them now, so the log stays small; counts from
// nothing again when it has. The rows committed are still the staging source's, or a
// new source's that is not yet shown, so a kill leaves them to the clean-up of staged
// imports as before.
bool dueForSettle(SqlConnection& connection, const PlaylistImportSession& staged);

// Builds again the catalog indexes the import set aside, then puts the target's rows
// where they are read from (sourceIndexes::place): its own indexes or the shared ones.
void placeTarget(SqlConnection& connection, const PlaylistImportSession& staged);

// Ends a committed import inside its transaction: places its target (placeTarget) and
// forgets what it kept.
void finish(SqlConnection& connection, const PlaylistImportSession& staged);

// Forgets the rows staged under the staging id, or under any id.
void clear(SqlConnection& connection, const std::optional<QString>& stagingId);

} // namespace importStage

} // namespace orvik
