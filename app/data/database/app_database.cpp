#include "data/database/app_database.h"
#include "core/base/private_files.h"

#include "data/database/database_schema.h"

#include <QCoreApplication>
#include <QDir>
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

} // namespace

AppDatabase::AppDatabase(QString databasesFolder, QString fileName)
    : m_folder(std::move(databasesFolder)), m_fileName(std::move(fileName)),
      m_worker(std::make_unique<DatabaseWorker>(
          QStringLiteral("database"),
          DatabaseWorker::IdleWork{[this] { return m_connection && m_checkpoint.due(); },
                                   [this] {
                                       if (m_connection)
                                           m_checkpoint.run(*m_connection);
                                   },
                                   kCheckpointQuiet})),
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
    auto closed = runJob<void>([this] {
        if (m_connection)
            m_connection->settleHeldWrite();
        m_connection.reset();
        m_writerGeneration.store(0);
    });
    co_await closed;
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
        // SQLite gives its WAL and shared-memory files the database file's mode, so an
        // owner-only database keeps all three private.
        makePrivateFolder(m_folder);
        createPrivateFile(path());
        auto opened = openConnection();
        DatabaseSchema::migrate(*opened);
        m_checkpoint.watch(*opened);
        m_connection = std::move(opened);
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
