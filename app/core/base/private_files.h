#pragma once

#include <QFile>
#include <QFileDevice>
#include <QString>

namespace orvik {

// The application's folders and files are its user's alone: history, favourites and
// playlist addresses with credentials, offline copies, subtitles and the device key
// sit in them.
inline constexpr QFileDevice::Permissions privateFolderPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
inline constexpr QFileDevice::Permissions privateFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates `path` with its missing parents, each folder it creates owner-only from the
// start; folders that exist keep their permissions. Whether `path` is a folder now.
bool makePrivateFolder(const QString& path);

// Whether `path` is a folder itself (not a link to one) that belongs to this process's
// user and that nobody else may read, enter or write. Where a folder's permissions
// are not POSIX modes (Windows), whether it is a folder: there the per-user folders
// are their user's alone.
bool isPrivateFolder(const QString& path);

// QFile::open, where a file that the call creates is owner-only from the start (never
// readable by others between its creation and a later chmod).
bool openPrivateFile(QFile& file, QIODevice::OpenMode mode);

// Creates an empty owner-only file at `path` when nothing is there, so that a library
// which then creates its own files beside it (SQLite's WAL and shared memory take
// the database file's mode) starts private. Whether the file exists now.
bool createPrivateFile(const QString& path);

} // namespace orvik
