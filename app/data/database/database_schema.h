#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace orvik {

class SqlConnection;

// The file's layout and how older files reach it.
namespace DatabaseSchema {

inline constexpr int kVersion = 14;
// The last version whose upgrade changed the tables: version 10 only rebuilt the
// sort keys of names in scripts other than Latin, versions 11 and 12 only changed
// indexes, version 13 only rebuilt the keys of Latin letters beyond Portuguese.
// Version 14 added two columns with defaults (which indexes a source's rows are read
// through); the upgrade adds them to a file that lacks them, one read as version 9 too.
inline constexpr int kLastTablesVersion = 9;

// The layout of a file made by this open, before its first table: freed pages can be
// given back to the disk without rewriting the whole file. A file that has tables
// keeps its layout (changing it takes a VACUUM, see DatabaseUpkeep).
void chooseFileLayout(SqlConnection& connection);
// The tables of the current version, each with the columns every file of that version
// has (a newer release may have added more).
const QList<std::pair<QString, QStringList>>& currentColumns();
// Pragmas run on every open, before any transaction. Each holds for one connection,
// so every connection to the file (a reader's too) runs them.
void configure(SqlConnection& connection);
// Creates a new file or upgrades an older one to the current version, in one
// exclusive transaction; a file written by a newer release is left untouched.
void migrate(SqlConnection& connection);

} // namespace DatabaseSchema

} // namespace orvik
