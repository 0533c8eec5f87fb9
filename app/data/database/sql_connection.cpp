#include "data/database/sql_connection.h"

#include "core/base/text.h"
#include "data/catalog_ordering.h"
#include "data/database/database_error.h"
#include "data/database/memory_rows.h"

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace orvik {

namespace {

// Statements whose SQL text varies (IN lists of different lengths) would otherwise
// grow the cache without end.
constexpr int kStatementCacheSize = 256;
// How long emptying an oversized log waits for a read that still uses it.
constexpr int kLogCutWaitMs = 200;

// Resets a statement however the caller leaves, so its read lock never lingers.
struct StatementReset {
    SqlStatement& statement;
    ~StatementReset() { statement.reset(); }
};

std::string_view textOf(sqlite3_value* value)
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return data ? std::string_view(data, size_t(sqlite3_value_bytes(value))) : std::string_view();
}

// catalog_sort_key(text): the sort key of a text (CatalogOrdering::sortKey), which
// rows store for their names: for filling the keys of rows written without them, and
// for testing each group name once in a search. Only statements run by the program
// use it; no index, view or trigger of the file does, so the file stays whole for
// any other SQLite reader (PRAGMA integrity_check and VACUUM in the sqlite3 shell).
void catalogSortKey(sqlite3_context* context, int, sqlite3_value** values)
{
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const std::string_view utf8 = textOf(values[0]);
    const QByteArray key =
        CatalogOrdering::sortKey(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))).toUtf8();
    sqlite3_result_text(context, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

// catalog_lower(text): the text lower-cased in full Unicode (text::lower), for a
// search without words, which looks for the typed text itself.
void catalogLower(sqlite3_context* context, int, sqlite3_value** values)
{
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    std::string lowered;
    text::lowerUtf8(textOf(values[0]), lowered);
    sqlite3_result_text(context, lowered.data(), int(lowered.size()), SQLITE_TRANSIENT);
}

} // namespace

SqlConnection::SqlConnection(const QString& path)
{
    static std::atomic<quint64> opened{0};
    m_serial = ++opened;
    // SQLite counts every allocation under a process-wide mutex unless told not to;
    // nothing here reads the counts. Only possible before SQLite's first use, and a
    // refusal after it changes nothing.
    static const bool uncounted = [] { return sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK; }();
    Q_UNUSED(uncounted);
    const int code = sqlite3_open_v2(path.toUtf8().constData(), &m_db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        const QString message = QStringLiteral("Não foi possível abrir o banco de dados: %1.")
                                    .arg(QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code)));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw DatabaseError(message, code);
    }
    sqlite3_extended_result_codes(m_db, 1);
    // Every connection gets the program's functions here, whatever it is opened for.
    sqlite3_create_function_v2(m_db, "catalog_sort_key", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, catalogSortKey, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(m_db, "catalog_lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                               nullptr, catalogLower, nullptr, nullptr, nullptr);
    MemoryRows::installOn(m_db);
}

SqlConnection::~SqlConnection()
{
    try {
        settleHeldWrite();
    } catch (...) {
        // Closing never throws; an unsettled write is rolled back by the close.
    }
    m_statements.clear();
    m_statementOrder.clear();
    sqlite3_close_v2(m_db);
}

void SqlConnection::execScript(const QString& sql)
{
    char* error = nullptr;
    const int code = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        const QString message = QStringLiteral("Falha no banco de dados: %1.").arg(QString::fromUtf8(error));
        sqlite3_free(error);
        throw DatabaseError(message, code);
    }
}

void SqlConnection::flushCache()
{
    const int code = sqlite3_db_cacheflush(m_db);
    if (code != SQLITE_OK)
        throw DatabaseError(QStringLiteral("Falha no banco de dados: %1.").arg(QString::fromUtf8(sqlite3_errstr(code))),
                            code);
}

SqlStatementPtr SqlConnection::prepare(const QString& sql)
{
    if (auto found = m_statements.constFind(sql); found != m_statements.constEnd())
        return *found;
    auto statement = std::make_shared<SqlStatement>(m_db, sql);
    if (m_statementOrder.size() >= kStatementCacheSize)
        m_statements.remove(m_statementOrder.takeFirst());
    m_statements.insert(sql, statement);
    m_statementOrder.append(sql);
    return statement;
}

int SqlConnection::execute(const QString& sql, const ValueList& values)
{
    const SqlStatementPtr statement = prepare(sql);
    StatementReset reset{*statement};
    statement->bindAll(values);
    while (statement->step()) {
    }
    return changes();
}

void SqlConnection::executeEach(const QString& sql, const QList<ValueList>& rows)
{
    const SqlStatementPtr statement = prepare(sql);
    for (const ValueList& row : rows) {
        StatementReset reset{*statement};
        statement->bindAll(row);
        statement->step();
    }
}

QList<ValueMap> SqlConnection::query(const QString& sql, const ValueList& values)
{
    const SqlStatementPtr statement = prepare(sql);
    StatementReset reset{*statement};
    statement->bindAll(values);
    QList<ValueMap> rows;
    while (statement->step())
        rows.append(statement->row());
    return rows;
}

void SqlConnection::eachRow(const QString& sql, const ValueList& values,
                            const std::function<void(const SqlStatement&)>& read)
{
    const SqlStatementPtr statement = prepare(sql);
    StatementReset reset{*statement};
    statement->bindAll(values);
    while (statement->step())
        read(*statement);
}

std::optional<Value> SqlConnection::scalar(const QString& sql, const ValueList& values)
{
    const SqlStatementPtr statement = prepare(sql);
    StatementReset reset{*statement};
    statement->bindAll(values);
    if (!statement->step())
        return std::nullopt;
    return statement->column(0);
}

int SqlConnection::userVersion()
{
    return int(scalar(QStringLiteral("PRAGMA user_version")).value_or(Value(0)).toInt());
}

int SqlConnection::changes() const
{
    return sqlite3_changes(m_db);
}

bool SqlConnection::inTransaction() const
{
    return !sqlite3_get_autocommit(m_db);
}

void SqlConnection::watchLog(std::function<bool(int frames)> watcher)
{
    m_logWatcher = std::move(watcher);
    sqlite3_wal_hook(
        m_db,
        [](void* self, sqlite3* db, const char* name, int frames) {
            if (static_cast<SqlConnection*>(self)->m_logWatcher(frames))
                sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            return SQLITE_OK;
        },
        this);
}

bool SqlConnection::checkpointLog(int keptFrames)
{
    int logFrames = 0;
    int copiedFrames = 0;
    const int code = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames);
    if (code != SQLITE_OK)
        return false;
    if (logFrames <= keptFrames)
        return true;
    // SQLite cuts the log back to its size limit only at the first commit after the
    // log starts over, so a long write's log keeps its largest size on the disk until
    // the next write. The log is emptied here instead, waiting a moment for a read
    // that still uses it (a screen's page takes milliseconds); a longer one leaves
    // the cut to the next time.
    const int timeout = int(scalar(QStringLiteral("PRAGMA busy_timeout")).value_or(Value(0)).toInt());
    sqlite3_busy_timeout(m_db, kLogCutWaitMs);
    const int cut = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_timeout(m_db, timeout);
    return cut == SQLITE_OK;
}

void SqlConnection::throwIfLost(const QString& owner)
{
    if (const auto lost = m_lostWrites.constFind(owner); lost != m_lostWrites.constEnd())
        throw DatabaseError(lost->message, lost->code);
}

void SqlConnection::continueHeldWrite(const QString& owner)
{
    if (m_heldOwner && *m_heldOwner != owner)
        settleHeldWrite();
    throwIfLost(owner);
    if (m_heldOwner)
        return;
    execScript(QStringLiteral("BEGIN"));
    m_heldOwner = owner;
}

void SqlConnection::setHeldFlush(std::function<void(SqlConnection&)> flush)
{
    m_heldFlush = std::move(flush);
}

void SqlConnection::takeHeldFlush()
{
    m_heldFlush = nullptr;
}

void SqlConnection::abandonHeldWrite(const QString& owner, const QString& message, int code)
{
    if (m_heldOwner == owner) {
        m_heldOwner.reset();
        m_heldFlush = nullptr;
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    m_lostWrites.insert(owner, LostWrite{message, code});
}

void SqlConnection::settleHeldWrite()
{
    if (!m_heldOwner)
        return;
    const QString owner = *std::exchange(m_heldOwner, std::nullopt);
    const auto flush = std::exchange(m_heldFlush, nullptr);
    if (sqlite3_get_autocommit(m_db)) {
        // SQLite rolled the transaction back by itself (a full disk, a broken file).
        m_lostWrites.insert(owner, LostWrite{QStringLiteral("Falha no banco de dados: a gravação foi desfeita."),
                                             SQLITE_ABORT});
        return;
    }
    try {
        if (flush)
            flush(*this);
        execScript(QStringLiteral("COMMIT"));
    } catch (const DatabaseError& error) {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_lostWrites.insert(owner, LostWrite{error.message(), error.code()});
    }
}

void SqlConnection::finishHeldWrite(const QString& owner)
{
    settleHeldWrite();
    const auto lost = m_lostWrites.take(owner);
    if (!lost.message.isEmpty())
        throw DatabaseError(lost.message, lost.code);
}

void SqlConnection::dropHeldWrite(const QString& owner)
{
    if (m_heldOwner == owner) {
        m_heldOwner.reset();
        m_heldFlush = nullptr;
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    m_lostWrites.remove(owner);
}

SqlTransaction::SqlTransaction(SqlConnection& connection, const char* begin) : m_connection(connection)
{
    m_connection.execScript(QString::fromLatin1(begin));
}

SqlTransaction::~SqlTransaction()
{
    if (m_open) {
        try {
            m_connection.execScript(QStringLiteral("ROLLBACK"));
        } catch (const DatabaseError&) {
            // SQLite already rolled back on its own (a full disk, an interrupt).
        }
    }
}

void SqlTransaction::commit()
{
    m_connection.execScript(QStringLiteral("COMMIT"));
    m_open = false;
}

} // namespace orvik
