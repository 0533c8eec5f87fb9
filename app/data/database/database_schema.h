#pragma once

#include <QString>

namespace orvik {

class SqlConnection;

// The file's layout and how older files reach it.
namespace DatabaseSchema {

inline constexpr int kVersion = 9;

// Pragmas run on every open, before any transaction.
void configure(SqlConnection& connection);
// Creates a new file or upgrades an older one to the current version, in one
// exclusive transaction; a file written by a newer release is left untouched.
void migrate(SqlConnection& connection);

} // namespace DatabaseSchema

} // namespace orvik
