#pragma once

#include "data/database/app_database.h"

#include <QTemporaryDir>
#include <QString>
#include <memory>

namespace orvik::testing {

// A real database file in a fresh temporary folder, removed with the fixture.
class TempDatabase {
public:
    TempDatabase();
    QString folder() const { return m_dir.path(); }
    QString path() const { return m_database->path(); }
    AppDatabase& database() { return *m_database; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<AppDatabase> m_database;
};

// Writes SQL straight into a file with its own connection, bypassing the schema
// steps: fixtures of files left by older releases are made this way.
void writeRawSql(const QString& path, const QString& sql);
// The first column of the first row of a query, read with its own connection.
QString rawScalar(const QString& path, const QString& sql);

} // namespace orvik::testing
