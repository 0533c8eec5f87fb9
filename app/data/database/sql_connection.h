#pragma once

#include "data/database/sql_statement.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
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
    // Runs a query and hands `read` the statement standing on each row in turn, for
    // readers that build their records straight from the columns.
    void eachRow(const QString& sql, const ValueList& values, const std::function<void(const SqlStatement&)>& read);
    // The first column of the first row, or nothing when there is no row.
    std::optional<Value> scalar(const QString& sql, const ValueList& values = {});
    // A cached statement for the caller to bind and step; reset it when done.
    SqlStatementPtr prepare(const QString& sql);

    int userVersion();
    int changes() const;
    // Whether a transaction is open (a held write between its jobs, for one).
    bool inTransaction() const;
    // Tells this connection from every other one the process opened, even one opened
    // later at the same address.
    quint64 serial() const { return m_serial; }

    // Calls `watcher` after every commit with the number of frames the write-ahead
    // log then holds; when it gives true, the log is checkpointed passively there and
    // then. This takes the place of SQLite's own checkpoint at a set log size.
    void watchLog(std::function<bool(int frames)> watcher);
    // Copies what it can of the log back into the file without waiting for readers
    // or writers. A log of more than `keptFrames` frames is then copied whole and
    // emptied, waiting a moment for readers; gives whether the log now holds at most
    // `keptFrames` frames.
    bool checkpointLog(int keptFrames);
    // Writes the pages the open write holds changed in memory into the log, so the
    // log's size tells what its commit will leave there.
    void flushCache();

    // A long write (the batches of a staged import, the chunks of a guide
    // replacement) keeps one transaction open across its jobs instead of committing
    // each one: a commit per batch rewrites index pages all over the table, and the
    // rows need no durability before the write ends. Any other job settles (commits)
    // the held transaction before it runs, so it sees every row written so far and
    // its own transaction stands alone.
    //
    // Opens the owner's held transaction, or goes on with it; settles another
    // owner's first. Fails with the error of an earlier job of this owner whose held
    // rows were lost, so a write that lost rows can never end as a success.
    void continueHeldWrite(const QString& owner);
    // Rolls the owner's held transaction back after one of its jobs failed half-way,
    // and remembers the failure for the owner's later jobs.
    void abandonHeldWrite(const QString& owner, const QString& message, int code);
    // Commits whatever transaction is held. A failed commit rolls it back and is
    // remembered for its owner; the job that settles goes on unharmed.
    void settleHeldWrite();
    // Whether a long write holds its transaction open between its jobs.
    bool holdsWrite() const { return m_heldOwner.has_value(); }
    // Settles, then fails when the owner's held rows were lost; forgets the owner.
    void finishHeldWrite(const QString& owner);
    // Rolls the owner's held transaction back (when it holds one) and forgets it:
    // for a write that is being thrown away anyway.
    void dropHeldWrite(const QString& owner);
    // Work the held owner still owes before its rows may be committed: a staged
    // import keeps rows aside that must be in the catalog whenever another job
    // looks. It runs inside the held transaction when that is settled; a failure
    // there loses the owner's write like a failed commit. The owner's own jobs take
    // it back when they finish the work themselves.
    void setHeldFlush(std::function<void(SqlConnection&)> flush);
    void takeHeldFlush();

private:
    struct LostWrite {
        QString message;
        int code = 0;
    };
    void throwIfLost(const QString& owner);

    sqlite3* m_db = nullptr;
    quint64 m_serial = 0;
    std::function<bool(int)> m_logWatcher;
    std::optional<QString> m_heldOwner;
    std::function<void(SqlConnection&)> m_heldFlush;
    QHash<QString, LostWrite> m_lostWrites;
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
