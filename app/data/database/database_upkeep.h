#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace orvik {

class DatabaseError;
class SqlConnection;

// Keeps the file's size near what it holds: pages freed by large deletions go back
// to the disk, and the log does not outlive the work that grew it.
namespace DatabaseUpkeep {

// Freed pages are given back once they pass this share of the file and this count
// (8 MiB of 4 KiB pages): a guide replaced every few hours reuses its own pages, and
// giving them back each time would only grow the file again.
inline constexpr int kFreeShareDivisor = 4;
inline constexpr qint64 kMinFreePages = 2048;
// Room the disk must keep beyond what the work itself writes.
inline constexpr qint64 kRoomMargin = 64 * 1024 * 1024;

// What the file system holding `path` can still take, in bytes (-1: unknown).
using RoomProbe = std::function<qint64(const QString& path)>;

enum class Reclaimed {
    nothing,     // too few free pages to be worth it, or no room for the work
    incremental, // the free pages were given back
    vacuumed,    // the file was rebuilt, and now gives pages back as they are freed
};

// Whether the file gives its free pages back in steps, and whether it holds enough
// of them for a reclaim (see kFreeShareDivisor) that still has them to give back.
bool givesPagesBack(SqlConnection& c);
bool worthGivingBack(SqlConnection& c);

// Database thread only, outside any transaction. A file made with incremental
// vacuum gives its free pages back at once; an older file is rebuilt by one VACUUM,
// which also switches it to incremental vacuum, and only when the disk has room for
// its copy and log (twice what the file holds). Both end with the log truncated.
// Never throws: a reclaim that fails leaves the file as it was.
Reclaimed reclaimFreeSpace(SqlConnection& c, const QString& path, const RoomProbe& room);

// Database thread only, outside any transaction, on a file that gives pages back as
// they are freed: gives its free pages back to the disk in steps, the log folded in
// and truncated after each, so the log never holds more than one step. Each step's
// room check counts what it adds to the log; a step never takes the disk below the
// margin, and on a disk already below it a step writes at most half of what is free
// and gives back more than it wrote, so the steps grow as the room does. Stops when
// there is no room for the smallest, or when the disk fills meanwhile (the step is
// rolled back whole). Gives the pages still free. Other database errors reach the
// caller.
qint64 giveBackFreePages(SqlConnection& c, const QString& path, const RoomProbe& room);
// How many pages one step may give back with `available` bytes free; 0 when not one.
qint64 stepPages(qint64 available, qint64 pageSize);
// The most log a step that gives back `pages` pages writes.
qint64 stepLogBytes(qint64 pages, qint64 pageSize);
// Room below the margin that no clean-up step ever writes into: the log's shared
// index and the file system's own blocks need some.
inline constexpr qint64 kLowRoomSlack = 256 * 1024;
// What a clean-up step may write into the log on a disk below the margin with
// `available` bytes free: half of what is free beyond the slack.
qint64 lowRoomBudget(qint64 available);
// Whether a write failed because the disk holding `path` has no room for it.
bool ranOutOfRoom(const DatabaseError& error, const QString& path);
// Folds the log into the file and truncates it; whether it did.
bool foldLog(SqlConnection& c);

// Folds the log into the file and truncates it, before the connection closes.
// Never throws; gives whether it did.
bool checkpointForClose(SqlConnection& c);

// For a log that a close could not fold in, with no connection to the file left: a
// write that ran the disk out of room leaves its frames in the log after its last
// commit, and folding in the committed ones then needs room that those frames hold.
// Cuts them off (they belong to no commit: SQLite's own recovery would ignore them),
// then folds the log in and truncates it. Only while no other connection has the
// file open; never touches a committed frame. Never throws; gives whether the log
// is empty now.
bool foldLogLeftByAFullDisk(const QString& path);

} // namespace DatabaseUpkeep

} // namespace orvik
