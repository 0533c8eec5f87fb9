#include "data/database/database_file.h"

#include "core/base/private_files.h"
#include "data/database/database_error.h"
#include "data/database/database_schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

namespace orvik {

namespace {

// What SQLite says of a file that is no database, or a broken one.
bool isDamage(const DatabaseError& error)
{
    const int primary = error.code() & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// What it says when the system refused the file.
bool isRefusal(const DatabaseError& error)
{
    const int primary = error.code() & 0xff;
    return primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || primary == SQLITE_READONLY
        || primary == SQLITE_AUTH;
}

quint32 bigEndian32(const QByteArray& bytes, int at)
{
    return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16)
        | (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
}

// A file cut short of the pages its header counts. Only told when no log is beside
// it: pages a log still holds may be missing from the file for good reason.
void refuseCutShortFile(const QString& path)
{
    const QFileInfo log(path + QStringLiteral("-wal"));
    if (log.exists() && log.size() > 0)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray header = file.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3")))
        return; // SQLite itself tells a file that is no database
    const quint32 rawPageSize = (quint32(quint8(header[16])) << 8) | quint32(quint8(header[17]));
    const qint64 pageSize = rawPageSize == 1 ? 65536 : rawPageSize;
    const quint32 pages = bigEndian32(header, 28);
    // The count is valid only when the change counter and the version it was valid
    // for agree.
    if (pages == 0 || bigEndian32(header, 24) != bigEndian32(header, 92))
        return;
    if (file.size() < pageSize * qint64(pages))
        throw DatabaseError(QStringLiteral("Falha no banco de dados: o arquivo está incompleto."), SQLITE_CORRUPT);
}

// A look at the file through a read-only connection of its own: SQLite never writes
// the file, its log or its shared memory's pages back through it, and never removes
// the log when it closes, so whatever this finds leaves the file as it came.
class ReadOnlyLook {
public:
    explicit ReadOnlyLook(const QString& path)
    {
        const int code = sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        if (code != SQLITE_OK)
            fail(code);
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~ReadOnlyLook() { sqlite3_close_v2(m_db); }
    ReadOnlyLook(const ReadOnlyLook&) = delete;
    ReadOnlyLook& operator=(const ReadOnlyLook&) = delete;

    // The first column of every row.
    QStringList column(const QString& sql)
    {
        sqlite3_stmt* statement = nullptr;
        int code = sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr);
        if (code != SQLITE_OK)
            fail(code);
        QStringList values;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW)
            values.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        sqlite3_finalize(statement);
        if (code != SQLITE_DONE)
            fail(code);
        return values;
    }

private:
    [[noreturn]] void fail(int code) const
    {
        throw DatabaseError(QStringLiteral("Falha no banco de dados: %1.")
                                .arg(QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code))),
                            m_db ? sqlite3_extended_errcode(m_db) : code);
    }

    sqlite3* m_db = nullptr;
};

// A database that has tables but not the catalog's own is another program's (a file
// that claims a newer schema than this release knows is left to that release); a
// broken root page shows now rather than under the first screen that reads it.
void lookAtFile(const QString& path)
{
    ReadOnlyLook look(path);
    const QStringList tables = look.column(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table'"));
    const QStringList version = look.column(QStringLiteral("PRAGMA user_version"));
    const bool newer = !version.isEmpty() && version.first().toInt() > DatabaseSchema::kVersion;
    const bool catalog = tables.contains(QStringLiteral("sources")) && tables.contains(QStringLiteral("channels"));
    QStringList own = tables;
    own.removeAll(QStringLiteral("sqlite_sequence"));
    if (!newer && !own.isEmpty() && !catalog)
        throw DatabaseError(QStringLiteral("Falha no banco de dados: o arquivo não é desta biblioteca."), SQLITE_NOTADB);
    for (const QString& table : tables)
        look.column(QStringLiteral("SELECT 1 FROM \"%1\" LIMIT 1").arg(QString(table).replace(u'"', QStringLiteral("\"\""))));
}

bool ownerMayReadAndWrite(const QFileInfo& info)
{
    const auto needed = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    return (info.permissions() & needed) == needed;
}

} // namespace

DatabaseFile::Opened DatabaseFile::open(const QString& folder, const QString& path)
{
    // SQLite gives its WAL and shared-memory files the database file's mode, so an
    // owner-only database keeps all three private.
    makePrivateFolder(folder);
    Opened opened;
    const QFileInfo found(path);
    if (found.exists() && !found.isDir() && !ownerMayReadAndWrite(found))
        throw LibraryAccessError(permissionMessage);
    try {
        if (found.isDir())
            throw DatabaseError(QStringLiteral("Falha no banco de dados: há uma pasta no lugar do arquivo."),
                                SQLITE_NOTADB);
        opened.connection = openChecked(path);
        return opened;
    } catch (const DatabaseError& error) {
        if (isRefusal(error))
            throw LibraryAccessError(permissionMessage);
        if (!isDamage(error))
            throw;
    }
    opened.setAsidePath = setAside(path);
    opened.notice = setAsideMessage;
    opened.connection = openChecked(path);
    return opened;
}

std::unique_ptr<SqlConnection> DatabaseFile::openChecked(const QString& path)
{
    createPrivateFile(path);
    refuseCutShortFile(path);
    // Everything that could find the file unfit only reads it: a damaged or foreign
    // file leaves here as it came.
    lookAtFile(path);
    auto connection = std::make_unique<SqlConnection>(path);
    DatabaseSchema::chooseFileLayout(*connection);
    DatabaseSchema::configure(*connection);
    DatabaseSchema::migrate(*connection);
    return connection;
}

QString DatabaseFile::setAside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    QString aside = path + QStringLiteral(".damaged-") + stamp;
    // Never over an earlier one.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo::exists(aside + QStringLiteral("-wal")); ++n)
        aside = path + QStringLiteral(".damaged-") + stamp + u'-' + QString::number(n);
    const bool folder = QFileInfo(path).isDir();
    if (!QFile::rename(path, aside))
        throw DatabaseError(QStringLiteral("Falha no banco de dados: o arquivo danificado não pôde ser guardado à parte."),
                            SQLITE_CANTOPEN);
    QFile::setPermissions(aside, folder ? privateFolderPermissions : privateFilePermissions);
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (!QFileInfo::exists(path + suffix))
            continue;
        // A log left behind would be replayed into the new library.
        if (!QFile::rename(path + suffix, aside + suffix) && !QFile::remove(path + suffix))
            throw DatabaseError(QStringLiteral("Falha no banco de dados: o registro do arquivo danificado não pôde ser "
                                               "guardado à parte."),
                                SQLITE_CANTOPEN);
        QFile::setPermissions(aside + suffix, privateFilePermissions);
    }
    return aside;
}

} // namespace orvik
