#include "data/database/app_database.h"

#include "data/database/database_schema.h"

#include <QDir>

namespace orvik {

AppDatabase::AppDatabase(QString databasesFolder, QString fileName)
    : m_folder(std::move(databasesFolder)), m_fileName(std::move(fileName)),
      m_worker(std::make_unique<DatabaseWorker>())
{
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
    auto closed = runJob<void>([this] { m_connection.reset(); });
    co_await closed;
}

SqlConnection& AppDatabase::connection()
{
    if (!m_connection) {
        QDir().mkpath(m_folder);
        auto opened = std::make_unique<SqlConnection>(path());
        DatabaseSchema::configure(*opened);
        DatabaseSchema::migrate(*opened);
        m_connection = std::move(opened);
    }
    return *m_connection;
}

} // namespace orvik
