#pragma once

#include "data/database/database_error.h"
#include "data/database/database_upkeep.h"
#include "data/database/database_worker.h"
#include "data/database/idle_checkpoint.h"
#include "data/database/sql_connection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QString>
#include <atomic>
#include <coroutine>
#include <deque>
#include <exception>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

namespace orvik {

namespace detail {

// Hands a finished job's continuation back to the thread that awaited it. Once the
// application object is going away nothing is posted any more: a job that ends
// during shutdown must not touch an event dispatcher that is being destroyed (the
// awaiting coroutine is abandoned with the rest of the process).
void postResume(QObject* target, std::coroutine_handle<> handle);
void closeResumeGate();

// Suspends the calling coroutine while one job runs on the database thread, and
// resumes it on the caller's own thread with the job's result or exception.
template <typename R>
class DatabaseJobAwaiter {
public:
    // Hands the job, wrapped with the caller's resumption, to a database thread.
    using Submit = std::function<void(DatabaseWorker::Job)>;

    DatabaseJobAwaiter(Submit submit, std::function<R()> job) : m_submit(std::move(submit)), m_job(std::move(job)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        QObject* resumeOn = QAbstractEventDispatcher::instance();
        if (!resumeOn)
            resumeOn = QCoreApplication::instance();
        m_submit([this, handle, resumeOn] {
            try {
                if constexpr (std::is_void_v<R>)
                    m_job();
                else
                    m_value.emplace(m_job());
            } catch (...) {
                m_error = std::current_exception();
            }
            postResume(resumeOn, handle);
        });
    }

    R await_resume()
    {
        if (m_error)
            std::rethrow_exception(m_error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*m_value);
    }

private:
    struct Empty {};
    Submit m_submit;
    std::function<R()> m_job;
    std::conditional_t<std::is_void_v<R>, Empty, std::optional<R>> m_value;
    std::exception_ptr m_error;
};

// Suspends the calling coroutine until a database thread has nothing left to do.
class DatabaseIdleAwaiter {
public:
    explicit DatabaseIdleAwaiter(DatabaseWorker& worker) : m_worker(worker) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        QObject* resumeOn = QAbstractEventDispatcher::instance();
        if (!resumeOn)
            resumeOn = QCoreApplication::instance();
        m_worker.whenIdle([handle, resumeOn] { postResume(resumeOn, handle); });
    }

    void await_resume() const noexcept {}

private:
    DatabaseWorker& m_worker;
};

} // namespace detail

// The one database of the process. Its writing connection lives on a thread of its
// own; every call queues a job there and resumes the caller on the UI thread when
// the job is done. The file is opened by the first job that needs it (so callers
// that race on start-up share one connection), configured and brought to the
// current schema; a failed open leaves nothing held and the next job tries again.
//
// Reads that the screens wait for (catalog pages and counts, the sources, the
// guide) go through a second connection on a thread of its own instead. The
// write-ahead log lets it read beside the writer, so a page or a schedule never
// queues behind a long write: a large import holds its rows in one open transaction
// across its batches, and settling that transaction for a reader cost seconds and
// the import's set-aside indexes. A read sees the file as last committed: never a
// write half-way, and the batches of an import only once it commits (or once
// another write has settled them).
class AppDatabase {
public:
    static constexpr const char* kFileName = "orvik-free.db";

    explicit AppDatabase(QString databasesFolder, QString fileName = QString::fromLatin1(kFileName));
    ~AppDatabase();
    AppDatabase(const AppDatabase&) = delete;
    AppDatabase& operator=(const AppDatabase&) = delete;

    QString path() const;

    // Opens the file when it is not open yet. A damaged or foreign file found there is
    // set aside and a new library started (see DatabaseFile); one that its
    // permissions keep closed fails with LibraryAccessError.
    QCoro::Task<> instance();
    // The sentence for the user when the file found at the open was set aside, once.
    std::optional<QString> takeOpenNotice();
    // Closes the file after the jobs queued before it, its log folded in and
    // truncated; a later call opens it again.
    QCoro::Task<> close();
    // For the end of the process: closes the file as close does and waits for it, at
    // most `limit`, on the calling thread; no later job opens it again. Whether it
    // closed in time (when not, the log is folded in at the next open).
    bool closeForExit(std::chrono::milliseconds limit);

    // Gives freed pages back to the disk once enough of the file is free (see
    // DatabaseUpkeep), after a large deletion. Never fails.
    QCoro::Task<DatabaseUpkeep::Reclaimed> reclaimFreeSpace();
    // How the reclaim learns the disk's room; the file system's by default.
    void setRoomProbe(DatabaseUpkeep::RoomProbe probe);
    // Database thread only (inside a job): what the disk holding the file can still
    // take, by that probe; -1 when it cannot be told.
    qint64 roomForWrites() const;

    // The number of the file's current open, from any thread: each open (after a
    // close, or of a library started again) takes the next; 0 while it is closed.
    // What a job read or wrote belongs to the open it ran in.
    quint64 openGeneration() const { return m_writerGeneration.load(); }

    // Completes once the database thread has run every job queued so far and the work
    // it does when idle (folding the log back into the file after a large write).
    QCoro::Task<> idle();

    // Runs `job` on the read connection, on its own thread, beside whatever the
    // writer is doing. The job must only read (the connection refuses writes); it
    // sees what was committed before it began. Captures by value, as for run.
    template <typename Fn>
    auto read(Fn job) -> QCoro::Task<std::invoke_result_t<Fn&, SqlConnection&>>
    {
        using R = std::invoke_result_t<Fn&, SqlConnection&>;
        return readJob<R>(std::function<R(SqlConnection&)>(std::move(job)));
    }

    // Runs `job` with the open connection on the database thread. Everything the job
    // touches must be captured by value: the caller may be gone when it runs. A write
    // transaction held by a long write is committed before the job starts.
    template <typename Fn>
    auto run(Fn job) -> QCoro::Task<std::invoke_result_t<Fn&, SqlConnection&>>
    {
        using R = std::invoke_result_t<Fn&, SqlConnection&>;
        return runJob<R>([this, job = std::move(job)]() mutable -> R {
            SqlConnection& c = connection();
            c.settleHeldWrite();
            runWritesBehind();
            return job(c);
        });
    }

    // Runs `job` as run does, unless a long write holds its transaction open: then it
    // waits until that write ends, another job settles it, or no job has gone on with
    // it for a moment, and runs before anything queued after it; its caller resumes
    // once it is committed. For small writes whose callers can wait, such as a
    // download's progress: settling a large import's held write for them costs the
    // import its set-aside indexes, built again over the rows so far and then kept up
    // row by row.
    template <typename Fn>
    auto runBehindHeldWrite(Fn job) -> QCoro::Task<std::invoke_result_t<Fn&, SqlConnection&>>
    {
        using R = std::invoke_result_t<Fn&, SqlConnection&>;
        std::function<R()> work = [this, job = std::move(job)]() mutable -> R {
            SqlConnection& c = connection();
            c.settleHeldWrite();
            return job(c);
        };
        return runOn<R>(
            [this](DatabaseWorker::Job submitted) {
                m_worker->enqueue([this, submitted = std::move(submitted)] {
                    if (m_connection && m_connection->holdsWrite())
                        m_writesBehind.push_back(submitted);
                    else
                        submitted();
                });
            },
            std::move(work));
    }

    // Runs `job` as run does, after throwing away what `owner` holds open: for a
    // write that is being discarded, whose held rows need not be committed first.
    template <typename Fn>
    auto runDropping(QString owner, Fn job) -> QCoro::Task<std::invoke_result_t<Fn&, SqlConnection&>>
    {
        using R = std::invoke_result_t<Fn&, SqlConnection&>;
        return runJob<R>([this, owner = std::move(owner), job = std::move(job)]() mutable -> R {
            SqlConnection& c = connection();
            c.dropHeldWrite(owner);
            c.settleHeldWrite();
            runWritesBehind();
            return job(c);
        });
    }

    // Runs one step of a long write inside the transaction that `owner` holds open
    // across its steps (see SqlConnection::continueHeldWrite). The job must not open
    // a transaction of its own. When it fails, everything the owner wrote since the
    // last settle is rolled back and the owner's later steps fail with the same error.
    template <typename Fn>
    auto runHeld(QString owner, Fn job) -> QCoro::Task<std::invoke_result_t<Fn&, SqlConnection&>>
    {
        using R = std::invoke_result_t<Fn&, SqlConnection&>;
        return runJob<R>([this, owner = std::move(owner), job = std::move(job)]() mutable -> R {
            SqlConnection& c = connection();
            // The write that ends here (committed, or lost with a failed step) lets
            // the writes waiting behind it go, after this step and before any later job.
            const WritesBehindRun afterwards(*this);
            c.continueHeldWrite(owner);
            try {
                return job(c);
            } catch (const DatabaseError& error) {
                c.abandonHeldWrite(owner, error.message(), error.code());
                throw;
            } catch (...) {
                c.abandonHeldWrite(owner, QStringLiteral("Falha no banco de dados: a gravação foi desfeita."), 1);
                throw;
            }
        });
    }

private:
    // The awaiter is a named local: GCC 12 destroys temporaries inside a co_await
    // expression twice, so coroutines here never hold one across a suspension.
    template <typename R>
    static QCoro::Task<R> runOn(typename detail::DatabaseJobAwaiter<R>::Submit submit, std::function<R()> job)
    {
        detail::DatabaseJobAwaiter<R> awaiter(std::move(submit), std::move(job));
        co_return co_await awaiter;
    }
    template <typename R>
    static QCoro::Task<R> runOn(DatabaseWorker& worker, std::function<R()> job)
    {
        return runOn<R>([&worker](DatabaseWorker::Job submitted) { worker.enqueue(std::move(submitted)); },
                        std::move(job));
    }

    // Database thread only: runs the writes that wait behind a held write, in the
    // order they came, once no write is held any more.
    void runWritesBehind();
    struct WritesBehindRun {
        explicit WritesBehindRun(AppDatabase& database) : database(database) {}
        ~WritesBehindRun() { database.runWritesBehind(); }
        WritesBehindRun(const WritesBehindRun&) = delete;
        WritesBehindRun& operator=(const WritesBehindRun&) = delete;
        AppDatabase& database;
    };
    template <typename R>
    QCoro::Task<R> runJob(std::function<R()> job)
    {
        return runOn<R>(*m_worker, std::move(job));
    }
    template <typename R>
    QCoro::Task<R> readJob(std::function<R(SqlConnection&)> job)
    {
        // The writer opens (creates, upgrades) the file; the reader only follows it.
        if (m_writerGeneration.load() == 0) {
            auto opening = instance();
            co_await opening;
        }
        // A writer that holds the file for itself (no room for a shared log index)
        // leaves no reader beside it: it reads too.
        if (m_readsThroughWriter.load()) {
            auto reading = runJob<R>([this, job = std::move(job)]() mutable -> R { return job(connection()); });
            co_return co_await reading;
        }
        auto reading = runOn<R>(*m_reads, [this, job = std::move(job)]() mutable -> R { return job(readConnection()); });
        co_return co_await reading;
    }

    // Every connection to the file is made here, so each gets the same setup.
    std::unique_ptr<SqlConnection> openConnection() const;
    // Database thread only.
    SqlConnection& connection();
    void closeConnection();
    // Read thread only.
    SqlConnection& readConnection();

    QString m_folder;
    QString m_fileName;
    std::unique_ptr<SqlConnection> m_connection;
    // Database thread only.
    DatabaseUpkeep::RoomProbe m_room;
    bool m_closedForExit = false;
    std::mutex m_noticeMutex;
    std::optional<QString> m_openNotice;
    std::unique_ptr<SqlConnection> m_reader;
    // The number of the writer's open connection (each open takes the next), 0 while
    // it holds none; the reader opens the file again when the writer did.
    std::atomic<quint64> m_writerGeneration{0};
    std::atomic<bool> m_readsThroughWriter{false};
    quint64 m_opens = 0;              // database thread only
    quint64 m_readerGeneration = 0;   // read thread only
    std::deque<DatabaseWorker::Job> m_writesBehind; // database thread only
    IdleCheckpoint m_checkpoint;
    std::unique_ptr<DatabaseWorker> m_worker;
    std::unique_ptr<DatabaseWorker> m_reads;
};

} // namespace orvik
