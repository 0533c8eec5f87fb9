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

AppDatabase::AppDatabase(QString databasesFolder, QString fileName)
    : m_folder(std::move(databasesFolder)), m_fileName(std::move(fileName)),
      m_worker(std::make_unique<DatabaseWorker>())
{
    static const bool gateClosesWithTheApplication = [] {
        qAddPostRoutine(detail::closeResumeGate);
        return true;
    }();
    Q_UNUSED(gateClosesWithTheApplication)
}

AppDatabase::~AppDatabase()
{
    // Drains the queue first, so the connection is never closed under a running job.
    m_worker.reset();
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

QCoro::Task<> AppDatabase::close()
{
    auto closed = runJob<void>([this] {
        if (m_connection)
            m_connection->settleHeldWrite();
        m_connection.reset();
    });
    co_await closed;
}

SqlConnection& AppDatabase::connection()
{
    if (!m_connection) {
        // SQLite gives its WAL and shared-memory files the database file's mode, so an
        // owner-only database keeps all three private.
        makePrivateFolder(m_folder);
        createPrivateFile(path());
        auto opened = std::make_unique<SqlConnection>(path());
        DatabaseSchema::configure(*opened);
        DatabaseSchema::migrate(*opened);
        m_connection = std::move(opened);
    }
    return *m_connection;
}

} // namespace orvik
