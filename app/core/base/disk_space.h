#pragma once

#include <QString>
#include <QtGlobal>

namespace orvik::disk {

// The room of the file system that holds `path`: what may still be written and its
// whole size, in bytes.
struct Room {
    qint64 free = -1;
    qint64 total = -1;
};
// Either field is -1 when it cannot be told.
Room roomAt(const QString& path);

// Bytes a program may still write on the file system that holds `path` (or, when
// `path` does not exist yet, its nearest existing folder); -1 when it cannot be told.
qint64 freeBytes(const QString& path);

// Whether a write of `wanted` bytes at `path` failed for lack of room: what is left
// there is less than it (with a little slack for the file system's own blocks).
// A failure with room to spare (no permission, a path in use) is not this.
bool lacksRoom(const QString& path, qint64 wanted = 0);

} // namespace orvik::disk
