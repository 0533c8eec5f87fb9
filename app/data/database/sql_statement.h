#pragma once

#include "core/base/value.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace orvik {

class MemoryRows;

// One prepared statement. Owned by the connection's cache and shared with the code
// that is running it, so evicting it from the cache never pulls it from under a
// reader. Only the database thread touches it.
class SqlStatement {
public:
    SqlStatement(sqlite3* db, const QString& sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // Clears earlier bindings and binds the values to ?1, ?2, ...
    void bindAll(const ValueList& values);
    void bind(int index, const Value& value);
    // Direct binds for hot loops that write straight from a record.
    void bindText(int index, QStringView text);
    void bindText(int index, const QString& text) { bindText(index, QStringView(text)); }
    void bindText(int index, const std::optional<QString>& text);
    void bindInt(int index, std::optional<qint64> value);
    // Rows for memory_rows(?index) to read; they must live until the statement is reset.
    void bindRows(int index, const MemoryRows& rows);
    void clearBindings();
    // True while a row is available; false once the statement is done.
    bool step();
    // Resets for the next run; the statement stays prepared.
    void reset();

    int columnCount() const;
    QString columnName(int index) const;
    Value column(int index) const;
    qint64 columnInt(int index) const;
    // The current row keyed by column name, as the records' fromMap expect.
    ValueMap row() const;
    // The index of the result column of that name, or -1. The names are read once per
    // statement, and asking for the columns in their order finds each one at once.
    int columnIndex(QStringView name) const;

private:
    [[noreturn]] void fail(int code) const;

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_sql;
    // The UTF-8 of each parameter's text, bound in place: SQLite reads it during the
    // step, and the memory is reused by the next row's text. Destroyed after the
    // statement is finalized, which is the last that could read it.
    std::vector<QByteArray> m_boundText;
    mutable std::vector<QString> m_columnNames;
    mutable int m_nextColumn = 0;
};

using SqlStatementPtr = std::shared_ptr<SqlStatement>;

} // namespace orvik
