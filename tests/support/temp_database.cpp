/*
 * Opens the application's database in a temporary folder and lets tests reach a database file
 * through a short-lived raw SQLite connection, where a failed write throws but a read without a
 * row gives an empty string.
 */
#include "support/temp_database.h"

#include <QDir>
#include <sqlite3.h>
#include <stdexcept>

namespace orvik::testing {

// The folder is declared first in the class, so its path exists when the database is built on it.
TempDatabase::TempDatabase() : m_database(std::make_unique<AppDatabase>(m_dir.path())) {}

void writeRawSql(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open fixture file");
    // The application's own connection may still be closing (a checkpoint holds the
    // lock for a moment): wait for it as the application's connections do.
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (code != SQLITE_OK)
        throw std::runtime_error("fixture SQL failed: " + message);
}

QString rawScalar(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open fixture file");
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    QString result;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        result = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    // Finalize comes before close because sqlite3_close refuses a connection that still has a
    // statement. A null statement, left when preparing failed, is a no-op here.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

} // namespace orvik::testing
