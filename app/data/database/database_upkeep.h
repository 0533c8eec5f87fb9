#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace orvik {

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

// Database thread only, outside any transaction. A file made with incremental
// vacuum gives its free pages back at once; an older file is rebuilt by one VACUUM,
// which also switches it to incremental vacuum, and only when the disk has room for
// its copy and log (twice what the file holds). Both end with the log truncated.
// Never throws: a reclaim that fails leaves the file as it was.
Reclaimed reclaimFreeSpace(SqlConnection& c, const QString& path, const RoomProbe& room);

// Folds the log into the file and truncates it, before the connection closes.
// Never throws.
void checkpointForClose(SqlConnection& c);

} // namespace DatabaseUpkeep

} // namespace orvik
