#include "data/database/app_database.h"

#include "core/base/disk_space.h"
#include "data/database/database_file.h"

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

AppDatabase::AppDatabase(QString databasesFolder, QString fileName)
    : m_folder(std::move(databasesFolder)), m_fileName(std::move(fileName)),
      m_worker(std::make_unique<DatabaseWorker>()), m_room(&disk::freeBytes)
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

std::optional<QString> AppDatabase::takeOpenNotice()
{
    const std::lock_guard lock(m_noticeMutex);
    return std::exchange(m_openNotice, std::nullopt);
}

QCoro::Task<> AppDatabase::close()
{
    auto closed = runJob<void>([this] { closeConnection(); });
    co_await closed;
}

bool AppDatabase::closeForExit(std::chrono::milliseconds limit)
{
    // Shared with the job, which may outlive this wait when it runs late.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> closed = done->get_future();
    m_worker->enqueue([this, done] {
        m_closedForExit = true;
        closeConnection();
        done->set_value();
    });
    return closed.wait_for(limit) == std::future_status::ready;
}

void AppDatabase::closeConnection()
{
    if (!m_connection)
        return;
    m_connection->settleHeldWrite();
    DatabaseUpkeep::checkpointForClose(*m_connection);
    m_connection.reset();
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
        m_connection = std::move(opened.connection);
    }
    return *m_connection;
}

} // namespace orvik
