#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orvik {

class SqlConnection;

// The catalog's sort and filter indexes: a large source's own, and one set that the
// small sources share.
//
// Over the whole table, every index of a library had to be built again over all of
// its rows whenever a large playlist was imported beside it (or kept up row by row,
// each row landing at a random place in every index): a second list of a million
// entries cost twice the first. So a large source has indexes of its own, partial
// over its rows (WHERE source_id = that source): building them sorts only what the
// import wrote, the other sources' indexes are not touched (an insert only tests each
// of their conditions), and deleting the source drops them instead of taking each of
// its rows out of them. SQLite uses such an index for a statement whose WHERE says
// `source_id = ?` with that source bound; each ends with source_id so that, holding
// the column, it still answers a count or a page alone.
//
// A read over every source needs a part of its statement for each set of indexes,
// and the planner weighs every index of the table for each part: with an own set per
// source, hundreds of small playlists made every read slow and past 500 sources
// broke SQLite's limit on the parts of one statement. A source below
// kOwnIndexesFromRows rows (and every source past the first kMostOwners large ones)
// therefore keeps its rows in the shared set instead: its rows carry
// `shared_index = 1`, which the shared indexes' condition reads, and the source is
// read through them (those led by the kind for every such source at once, those led
// by the source for one of them). Its rows are few, so keeping the shared indexes up
// as they are written costs little. `sources.own_indexes` says which sources have
// their own. Every row of a source is in one of the two places, never in both: a
// write of a source's rows ends with `place`.
//
// The indexes of a source are named after a digest of its id, never after the id
// itself, and the id enters their condition as an SQL literal quoted by SQLite.
//
// Database thread only.
namespace sourceIndexes {

// From this many rows a source is read through indexes of its own: below it the
// shared indexes hold its rows as cheaply as its own would (they fit in the caches).
inline constexpr qint64 kOwnIndexesFromRows = 20000;
// The most sources with indexes of their own: a read over every source is one part
// per such source beside one for the shared rows, far below SQLite's 500.
inline constexpr int kMostOwners = 64;

struct Definition {
    QString name;
    QString sql; // CREATE INDEX IF NOT EXISTS ..., so running it twice is harmless
};

// The indexes of a source's own, in the order they are built.
QList<Definition> definitionsFor(SqlConnection& connection, const QString& sourceId);

// Builds whichever of the source's own indexes are missing.
void create(SqlConnection& connection, const QString& sourceId);

// Drops the source's own indexes; nothing when it has none.
void drop(SqlConnection& connection, const QString& sourceId);

// The names of the source's own indexes that exist.
QStringList existing(SqlConnection& connection, const QString& sourceId);

// Puts a source's rows where they are read from, after a write of them: a large
// source keeps (or gets) its own indexes and its rows leave the shared ones; a small
// one loses its own and its rows join the shared ones. Cheap when they are already
// in place.
void place(SqlConnection& connection, const QString& sourceId);

// Brings the file to this layout: the shared indexes exist, every source with own
// indexes has all of them, indexes left by sources that are gone are dropped, and a
// source that a reader not knowing the shared indexes wrote (it gave the source own
// indexes) is placed again. Reads the schema only when nothing is out of place.
void ensureAll(SqlConnection& connection);

// Places every stored source's rows (an upgrade from a layout without the shared
// indexes), then builds the shared indexes over them.
void placeAll(SqlConnection& connection);

// Drops every index of the catalog's rows, own and shared (before a change of many
// rows of every source); ensureAll builds them again.
void dropAll(SqlConnection& connection);

// The whole-table indexes of earlier layouts that these replace, dropped when a file
// reaches this layout.
void dropWholeTableIndexes(SqlConnection& connection);

} // namespace sourceIndexes

} // namespace orvik
