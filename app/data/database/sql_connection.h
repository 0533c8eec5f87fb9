#pragma once

#include "data/database/sql_statement.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace orvik {

// The one SQLite connection, used only on the database thread. Statements are
// prepared once per SQL text and kept, so the hot paths (item inserts, page reads)
// never re-parse their SQL.
class SqlConnection {
public:
    explicit SqlConnection(const QString& path);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // Runs one or more statements without values (schema, pragmas, BEGIN/COMMIT).
    void execScript(const QString& sql);
    // Runs one statement with bound values; gives the number of rows changed.
    int execute(const QString& sql, const ValueList& values = {});
    // Runs one statement once per list of values (the rows of a batch).
    void executeEach(const QString& sql, const QList<ValueList>& rows);
    // Every row of a query, keyed by column name.
    QList<ValueMap> query(const QString& sql, const ValueList& values = {});
    // The first column of the first row, or nothing when there is no row.
    std::optional<Value> scalar(const QString& sql, const ValueList& values = {});
    // A cached statement for the caller to bind and step; reset it when done.
    SqlStatementPtr prepare(const QString& sql);

    int userVersion();
    int changes() const;

private:
    sqlite3* m_db = nullptr;
    QHash<QString, SqlStatementPtr> m_statements;
    QList<QString> m_statementOrder;
};

// A transaction that rolls back unless committed, so a failure half-way leaves the
// file as it was.
class SqlTransaction {
public:
    explicit SqlTransaction(SqlConnection& connection, const char* begin = "BEGIN");
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    void commit();

private:
    SqlConnection& m_connection;
    bool m_open = true;
};

} // namespace orvik
