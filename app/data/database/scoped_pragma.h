#pragma once

#include "data/database/database_error.h"
#include "data/database/sql_connection.h"

#include <QString>

namespace orvik {

// A connection setting changed for as long as this lives, then set back to what it
// was. SQLite ignores some of these switches inside a transaction: those are made
// before it and gone after it. `name` and `value` are the code's own constants, and
// the setting reads as a number.
class ScopedPragma {
public:
    ScopedPragma(SqlConnection& c, const QString& name, const QString& value)
        : m_connection(c), m_name(name),
          m_previous(QString::number(c.scalar(QStringLiteral("PRAGMA ") + name).value_or(Value(0)).toInt()))
    {
        m_connection.execScript(QStringLiteral("PRAGMA %1 = %2").arg(m_name, value));
    }
    ~ScopedPragma()
    {
        try {
            m_connection.execScript(QStringLiteral("PRAGMA %1 = %2").arg(m_name, m_previous));
        } catch (const DatabaseError&) {
            // Outside a transaction these switches do not fail; nothing is left to undo.
        }
    }
    ScopedPragma(const ScopedPragma&) = delete;
    ScopedPragma& operator=(const ScopedPragma&) = delete;

private:
    SqlConnection& m_connection;
    QString m_name;
    QString m_previous;
};

} // namespace orvik
