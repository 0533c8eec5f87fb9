#include "data/database/app_database.h"

#include "core/base/disk_space.h"
#include "data/database/database_file.h"
#include "data/database/database_schema.h"

#include <QCoreApplication>
#include <QDir>
#include <future>
#include <mutex>

namespace orvik {

namespace detail {

namespace {
struct ResumeGate {
    std::mutex mutex;
    bool open = true;
};

// Never destroyed: a database thread may still be finishing a job while the
// process's statics are torn down.
ResumeGate& resumeGate()
{
    static ResumeGate* const gate = new ResumeGate;
    return *gate;
}

} // namespace

void closeResumeGate()
{
    ResumeGate& gate = resumeGate();
    const std::lock_guard lock(gate.mutex);
    gate.open = false;
}

void postResume(QObject* target, std::coroutine_handle<> handle)
{
    ResumeGate& gate = resumeGate();
    const std::lock_guard lock(gate.mutex);
    if (!gate.open)
        return;
    // The gate is closed by the application object's destructor before it deletes the
    // main thread's dispatcher, and the post happens under the gate's lock, so the
    // target is alive here.
    QMetaObject::invokeMethod(target, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

} // namespace detail

namespace {

// How long the database thread stays without a job before it checkpoints: longer
// than the gaps between the jobs of one long write (a guide replacement yields to the
// UI loop between its chunks), short beside the pauses between a user's actions.
constexpr std::chrono::milliseconds kCheckpointQuiet{500};
// How long a held write may go without a job before the writes waiting behind it go
// anyway: its owner has stopped, or will not go on before they are written.
constexpr std::chrono::milliseconds kWritesBehindQuiet{2000};

} // namespace

AppDatabase::AppDatabase(QString databasesFolder, QString fileName)
    : m_folder(std::move(databasesFolder)), m_fileName(std::move(fileName)),
      m_room(&disk::freeBytes),
      m_worker(std::make_unique<DatabaseWorker>(
          QStringLiteral("database"),
          DatabaseWorker::IdleWork{[this] { return !m_writesBehind.empty() || (m_connection && m_checkpoint.due()); },
                                   [this] {
                                       if (!m_connection)
                                           return;
                                       // A held write that no job has gone on with
                                       // for a while may never go on: the writes
                                       // behind it go.
                                       if (!m_writesBehind.empty()) {
                                           m_connection->settleHeldWrite();
                                           runWritesBehind();
                                       }
                                       if (m_checkpoint.due())
                                           m_checkpoint.run(*m_connection);
                                   },
                                   [this] { return m_writesBehind.empty() ? kCheckpointQuiet : kWritesBehindQuiet; }})),
      m_reads(std::make_unique<DatabaseWorker>(QStringLiteral("database-reads")))
{
    static const bool gateClosesWithTheApplication = [] {
        qAddPostRoutine(detail::closeResumeGate);
        return true;
    }();
    Q_UNUSED(gateClosesWithTheApplication)
}

AppDatabase::~AppDatabase()
{
    // Writes still waiting behind a held write are written with it, as a close does.
    m_worker->enqueue([this] {
        if (m_connection) {
            m_connection->settleHeldWrite();
            runWritesBehind();
        }
    });
    // Drains the queues first, so no connection is closed under a running job; the
    // writer closes last, as the connection that folds the log back.
    m_reads.reset();
    m_worker.reset();
    m_reader.reset();
    m_connection.reset();
}

QString AppDatabase::path() const
{
    return QDir(m_folder).filePath(m_fileName);
}

QCoro::Task<> AppDatabase::instance()
{
    auto opened = run([](SqlConnection&) {});
    co_await opened;
}

std::optional<QString> AppDatabase::takeOpenNotice()
{
    const std::lock_guard lock(m_noticeMutex);
    return std::exchange(m_openNotice, std::nullopt);
}

QCoro::Task<> AppDatabase::idle()
{
    detail::DatabaseIdleAwaiter awaiter(*m_worker);
    co_await awaiter;
}

QCoro::Task<> AppDatabase::close()
{
    // The reader goes first, so the writer is the last connection to the file.
    auto closedReads = runOn<void>(*m_reads, [this] { m_reader.reset(); });
    co_await closedReads;
    auto closed = runJob<void>([this] { closeConnection(); });
    co_await closed;
}

bool AppDatabase::closeForExit(std::chrono::milliseconds limit)
{
    // Shared with the jobs, which may outlive this wait when they run late. The reader
    // lets go first, then the writer folds the log in as the last connection.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> closed = done->get_future();
    m_reads->enqueue([this, done] {
        m_reader.reset();
        m_worker->enqueue([this, done] {
            m_closedForExit = true;
            closeConnection();
            done->set_value();
        });
    });
    return closed.wait_for(limit) == std::future_status::ready;
}

void AppDatabase::runWritesBehind()
{
    while (!m_writesBehind.empty() && !(m_connection && m_connection->holdsWrite())) {
        const DatabaseWorker::Job next = std::move(m_writesBehind.front());
        m_writesBehind.pop_front();
        // Runs the write and resumes its caller; its failure is the caller's.
        next();
    }
}

void AppDatabase::closeConnection()
{
    if (!m_connection)
        return;
    m_connection->settleHeldWrite();
    runWritesBehind();
    const bool folded = DatabaseUpkeep::checkpointForClose(*m_connection);
    m_connection.reset();
    m_writerGeneration.store(0);
    // A disk that ran out of room mid-write keeps the log from being folded in; with
    // the file closed the write's uncommitted frames can go, and the log with them.
    if (!folded)
        DatabaseUpkeep::foldLogLeftByAFullDisk(path());
}

QCoro::Task<DatabaseUpkeep::Reclaimed> AppDatabase::reclaimFreeSpace()
{
    auto reclaiming = run([this](SqlConnection& c) { return DatabaseUpkeep::reclaimFreeSpace(c, path(), m_room); });
    co_return co_await std::move(reclaiming);
}

void AppDatabase::setRoomProbe(DatabaseUpkeep::RoomProbe probe)
{
    // Handed to the database thread like any job, so the reclaim never reads it half-set.
    m_worker->enqueue([this, probe = std::move(probe)]() mutable { m_room = std::move(probe); });
}

qint64 AppDatabase::roomForWrites() const
{
    return m_room ? m_room(path()) : -1;
}

std::unique_ptr<SqlConnection> AppDatabase::openConnection() const
{
    auto opened = std::make_unique<SqlConnection>(path());
    DatabaseSchema::configure(*opened);
    return opened;
}

SqlConnection& AppDatabase::connection()
{
    if (!m_connection) {
        if (m_closedForExit)
            throw DatabaseError(QStringLiteral("Falha no banco de dados: o aplicativo está sendo encerrado."));
        DatabaseFile::Opened opened = DatabaseFile::open(m_folder, path());
        if (opened.notice) {
            const std::lock_guard lock(m_noticeMutex);
            m_openNotice = opened.notice;
        }
        m_checkpoint.watch(*opened.connection);
        m_readsThroughWriter.store(opened.withoutSharedIndex);
        m_connection = std::move(opened.connection);
        m_writerGeneration.store(++m_opens);
    }
    return *m_connection;
}

SqlConnection& AppDatabase::readConnection()
{
    const quint64 writer = m_writerGeneration.load();
    if (!m_reader || (writer != 0 && writer != m_readerGeneration)) {
        m_reader.reset();
        auto opened = openConnection();
        // Whatever a read job runs, it cannot change the file.
        opened->execScript(QStringLiteral("PRAGMA query_only = ON"));
        m_reader = std::move(opened);
        m_readerGeneration = writer;
    }
    return *m_reader;
}

} // namespace orvik
