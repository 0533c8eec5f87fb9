/*
 * Compiles one SQL text, binds values to its numbered parameters, steps through the rows and reads
 * their columns. A run goes in a fixed order: bind, step until it gives false, then reset, because
 * SQLite refuses new bindings on a statement that is still under way. Failures from preparing,
 * binding and stepping leave as a DatabaseError carrying SQLite's code. Parameters count from 1
 * and columns from 0.
 */
#include "data/database/sql_statement.h"

#include "core/base/text.h"
#include "data/database/database_error.h"
#include "data/database/memory_rows.h"

#include <sqlite3.h>

namespace orvik {

namespace {

QString sqliteMessage(sqlite3* db, int code)
{
    // The connection's message describes its latest call, so it has to be read before anything
    // else runs on that connection. Without a connection only the general text for the code is
    // left.
    const char* text = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return QStringLiteral("Falha no banco de dados: %1.").arg(QString::fromUtf8(text));
}

} // namespace

SqlStatement::SqlStatement(sqlite3* db, const QString& sql) : m_db(db), m_sql(sql)
{
    const QByteArray utf8 = sql.toUtf8();
    // The persistent flag tells SQLite that the statement will be kept for long. The null tail
    // pointer means that anything after the first statement in the text is ignored. On failure
    // SQLite leaves m_stmt null, so the throw from the constructor, which skips the destructor,
    // leaks nothing.
    const int code = sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                        &m_stmt, nullptr);
    if (code != SQLITE_OK)
        fail(code);
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqlStatement::fail(int code) const
{
    throw DatabaseError(sqliteMessage(m_db, code), code);
}

void SqlStatement::bindAll(const ValueList& values)
{
    // A list shorter than the parameters leaves the rest NULL: with ?1 to ?3 and two values, ?3 is
    // NULL and not what the previous run bound there.
    clearBindings();
    for (qsizetype i = 0; i < values.size(); ++i)
        bind(int(i) + 1, values[i]);
}

void SqlStatement::bind(int index, const Value& value)
{
    int code = SQLITE_OK;
    switch (value.type()) {
    case Value::Type::Null:
        code = sqlite3_bind_null(m_stmt, index);
        break;
    case Value::Type::Bool:
        code = sqlite3_bind_int64(m_stmt, index, value.toBool() ? 1 : 0);
        break;
    case Value::Type::Int:
        code = sqlite3_bind_int64(m_stmt, index, value.toInt());
        break;
    case Value::Type::Double:
        code = sqlite3_bind_double(m_stmt, index, value.toDouble());
        break;
    case Value::Type::String:
        // bindText checks its own result, so there is no code left to test below.
        bindText(index, value.toString());
        return;
    case Value::Type::List:
    case Value::Type::Map:
        throw DatabaseError(QStringLiteral("Falha no banco de dados: valor não suportado."));
    }
    if (code != SQLITE_OK)
        fail(code);
}

void SqlStatement::bindText(int index, QStringView text)
{
    // A long text (a stored document, a large setting) is copied by SQLite, so the
    // statement does not keep its memory for as long as it stays cached; so is a
    // parameter the statement does not have, which SQLite then refuses.
    constexpr qsizetype kLongestKept = 2048;
    int code = SQLITE_OK;
    // The limit counts UTF-16 units, not bytes: 2048 units still use the kept buffer, 2049 are
    // copied. The range test also protects the buffer's index, since index 0 would turn into a
    // huge unsigned position.
    if (text.size() > kLongestKept || index < 1 || index > sqlite3_bind_parameter_count(m_stmt)) {
        const QByteArray utf8 = text.toUtf8();
        code = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    } else {
        // Growing the vector moves the QByteArray objects but not their heap bytes, so the
        // pointers SQLite already holds for other parameters stay valid.
        if (m_boundText.size() < size_t(index))
            m_boundText.resize(size_t(index));
        QByteArray& utf8 = m_boundText[size_t(index) - 1];
        // This overwrites the bytes that the previous binding of the same parameter points to, so
        // the statement must be reset before the next row is bound. SQLITE_STATIC makes no copy,
        // and the buffer may not change again until the run is over.
        text::toUtf8Into(text, utf8);
        code = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    }
    if (code != SQLITE_OK)
        fail(code);
}

void SqlStatement::bindText(int index, const std::optional<QString>& text)
{
    if (text)
        bindText(index, *text);
    else if (const int code = sqlite3_bind_null(m_stmt, index); code != SQLITE_OK)
        fail(code);
}

void SqlStatement::bindInt(int index, std::optional<qint64> value)
{
    const int code = value ? sqlite3_bind_int64(m_stmt, index, *value) : sqlite3_bind_null(m_stmt, index);
    if (code != SQLITE_OK)
        fail(code);
}

void SqlStatement::bindRows(int index, const MemoryRows& rows)
{
    // SQLite hands the pointer only to a reader that asks for this type by name.
    if (const int code = sqlite3_bind_pointer(m_stmt, index, const_cast<MemoryRows*>(&rows), MemoryRows::pointerType(),
                                              nullptr);
        code != SQLITE_OK)
        fail(code);
}

void SqlStatement::clearBindings()
{
    sqlite3_clear_bindings(m_stmt);
}

bool SqlStatement::step()
{
    const int code = sqlite3_step(m_stmt);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // Resetting after an error ends the failed run, so the cached statement can be bound again.
    // The code was taken beforehand, so the exception still reports the step's failure.
    sqlite3_reset(m_stmt);
    fail(code);
}

void SqlStatement::reset()
{
    // Bindings survive a reset; only clearBindings drops them. The result is ignored because it
    // merely repeats an error that step has already thrown.
    sqlite3_reset(m_stmt);
}

int SqlStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqlStatement::columnName(int index) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, index));
}

Value SqlStatement::column(int index) const
{
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_INTEGER:
        return Value(qint64(sqlite3_column_int64(m_stmt, index)));
    case SQLITE_FLOAT:
        return Value(sqlite3_column_double(m_stmt, index));
    case SQLITE_NULL:
        return Value();
    default: {
        // The text must be asked for before its size, since the first call may convert the value
        // to UTF-16 and the second then measures that form. The size is in bytes: "abc" gives 6,
        // hence 3 units. Blobs also land here and are read as text.
        const auto* data = static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, index));
        const int bytes = sqlite3_column_bytes16(m_stmt, index);
        return Value(QString::fromUtf16(data, bytes / 2));
    }
    }
}

qint64 SqlStatement::columnInt(int index) const
{
    // SQLite gives 0 for NULL, so a caller that must tell the two apart needs column instead.
    return sqlite3_column_int64(m_stmt, index);
}

ValueMap SqlStatement::row() const
{
    ValueMap map;
    const int count = columnCount();
    for (int i = 0; i < count; ++i)
        map.insert(columnName(i), column(i));
    return map;
}

int SqlStatement::columnIndex(QStringView name) const
{
    const int count = columnCount();
    // The first call fills the list; later ones reuse it while the column count stays the same.
    if (m_columnNames.size() != size_t(count)) {
        m_columnNames.clear();
        for (int i = 0; i < count; ++i)
            m_columnNames.push_back(columnName(i));
    }
    for (int step = 0; step < count; ++step) {
        // The search starts after the last hit and wraps round. With 4 columns and a last hit at
        // 2, it tries 3, 0, 1, 2; a hit at 3 sets the next start to 0, ready for the next row. A
        // miss leaves the start where it was, and with no columns the loop never reaches the
        // modulo.
        const int index = (m_nextColumn + step) % count;
        if (m_columnNames[size_t(index)] == name) {
            m_nextColumn = (index + 1) % count;
            return index;
        }
    }
    return -1;
}

} // namespace orvik
