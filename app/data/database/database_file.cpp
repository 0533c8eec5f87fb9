#include "data/database/database_file.h"

#include "core/base/disk_space.h"
#include "core/base/private_files.h"
#include "data/database/database_error.h"
#include "data/database/database_schema.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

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
//
// On a device without room for the log's shared index, it opens the file as one that
// nobody changes meanwhile (which holds: the writer opens after the look), so it
// needs no index at all.
class ReadOnlyLook {
public:
    explicit ReadOnlyLook(const QString& path, bool withoutSharedIndex = false)
    {
        int flags = SQLITE_OPEN_READONLY;
        QByteArray name = path.toUtf8();
        if (withoutSharedIndex) {
            flags |= SQLITE_OPEN_URI;
            name = QByteArrayLiteral("file:") + QUrl::fromLocalFile(path).path(QUrl::FullyEncoded).toUtf8() +
                   QByteArrayLiteral("?immutable=1");
        }
        const int code = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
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

// Whether every table of the current layout is there with every column of it: a file
// whose version was lost (written as 0 by a tool, or copied without its header's
// field) but whose tables say what it is.
bool holdsCurrentTables(ReadOnlyLook& look)
{
    for (const auto& [table, columns] : DatabaseSchema::currentColumns()) {
        const QStringList found = look.column(QStringLiteral("SELECT name FROM pragma_table_info('%1')").arg(table));
        for (const QString& column : columns)
            if (!found.contains(column))
                return false;
    }
    return true;
}

// A database that has tables but not the catalog's own is another program's (a file
// that claims a newer schema than this release knows is left to that release), and
// so is one that holds tables under no version, unless they are the current ones; a
// broken root page shows now rather than under the first screen that reads it.
void lookAtFile(const QString& path, bool withoutSharedIndex)
{
    ReadOnlyLook look(path, withoutSharedIndex);
    const QStringList tables = look.column(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table'"));
    const QStringList version = look.column(QStringLiteral("PRAGMA user_version"));
    const int number = version.isEmpty() ? 0 : version.first().toInt();
    const bool newer = number > DatabaseSchema::kVersion;
    const bool catalog = tables.contains(QStringLiteral("sources")) && tables.contains(QStringLiteral("channels"));
    QStringList own = tables;
    own.removeAll(QStringLiteral("sqlite_sequence"));
    if (!newer && !own.isEmpty() && !catalog)
        throw DatabaseError(QStringLiteral("Falha no banco de dados: o arquivo não é desta biblioteca."), SQLITE_NOTADB);
    if (number == 0 && !own.isEmpty() && !holdsCurrentTables(look))
        throw DatabaseError(QStringLiteral("Falha no banco de dados: o arquivo não diz a sua versão."), SQLITE_NOTADB);
    for (const QString& table : tables)
        look.column(QStringLiteral("SELECT 1 FROM \"%1\" LIMIT 1").arg(QString(table).replace(u'"', QStringLiteral("\"\""))));
}

// What SQLite says when the log's shared index could not be made or grown: on a full
// device, any open of a file in write-ahead mode whose index is not there yet.
bool isIoFailure(const DatabaseError& error)
{
    const int primary = error.code() & 0xff;
    return primary == SQLITE_IOERR || primary == SQLITE_FULL;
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
        // A full device is no damage: the library opens as it can, to be read.
        if (isIoFailure(error) && disk::lacksRoom(path)) {
            opened.connection = openChecked(path, true);
            opened.withoutSharedIndex = true;
            opened.notice = noRoomMessage;
            return opened;
        }
        if (!isDamage(error))
            throw;
    }
    opened.setAsidePath = setAside(path);
    opened.notice = setAsideMessage;
    opened.connection = openChecked(path);
    return opened;
}

std::unique_ptr<SqlConnection> DatabaseFile::openChecked(const QString& path, bool withoutSharedIndex)
{
    createPrivateFile(path);
    refuseCutShortFile(path);
    // Everything that could find the file unfit only reads it: a damaged or foreign
    // file leaves here as it came.
    lookAtFile(path, withoutSharedIndex);
    auto connection = std::make_unique<SqlConnection>(path);
    // Before the file's first read: SQLite then keeps the log's index in the
    // connection's memory instead of a shared file that needs room.
    if (withoutSharedIndex)
        connection->execScript(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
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
