#include "data/database/database_upkeep.h"

#include "data/database/database_error.h"
#include "data/database/sql_connection.h"

#include "core/base/disk_space.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <QtEndian>
#include <cstring>
#include <optional>

#include <sqlite3.h>

namespace orvik::DatabaseUpkeep {

namespace {

qint64 pragmaNumber(SqlConnection& c, const char* name)
{
    return c.scalar(QStringLiteral("PRAGMA %1").arg(QString::fromLatin1(name))).value_or(Value(0)).toInt();
}

} // namespace

namespace {

bool enoughFreePages(SqlConnection& c)
{
    const qint64 pages = pragmaNumber(c, "page_count");
    const qint64 freePages = pragmaNumber(c, "freelist_count");
    return freePages >= kMinFreePages && freePages * kFreeShareDivisor >= pages;
}

} // namespace

bool givesPagesBack(SqlConnection& c)
{
    return pragmaNumber(c, "auto_vacuum") == 2;
}

bool worthGivingBack(SqlConnection& c)
{
    return givesPagesBack(c) && enoughFreePages(c);
}

Reclaimed reclaimFreeSpace(SqlConnection& c, const QString& path, const RoomProbe& room)
{
    try {
        if (!enoughFreePages(c))
            return Reclaimed::nothing;
        const qint64 pages = pragmaNumber(c, "page_count");
        const qint64 freePages = pragmaNumber(c, "freelist_count");
        const qint64 pageSize = pragmaNumber(c, "page_size");
        const qint64 held = (pages - freePages) * pageSize;
        const qint64 available = room ? room(path) : -1;
        Reclaimed done = Reclaimed::nothing;
        if (pragmaNumber(c, "auto_vacuum") == 2) {
            const qint64 left = giveBackFreePages(c, path, room);
            return left < freePages ? Reclaimed::incremental : Reclaimed::nothing;
        } else {
            // The copy goes to a temporary file and then, page by page, through the log.
            if (available < 0 || available < 2 * held + kRoomMargin)
                return Reclaimed::nothing;
            c.execScript(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"));
            // With the temporary store in memory the rebuild would hold a copy of the
            // whole library in memory; on disk it needs only room.
            c.execScript(QStringLiteral("PRAGMA temp_store = FILE"));
            try {
                c.execScript(QStringLiteral("VACUUM"));
            } catch (const DatabaseError&) {
                c.execScript(QStringLiteral("PRAGMA temp_store = MEMORY"));
                throw;
            }
            c.execScript(QStringLiteral("PRAGMA temp_store = MEMORY"));
            done = Reclaimed::vacuumed;
        }
        c.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return done;
    } catch (const DatabaseError&) {
        // A disk that filled meanwhile, a reader holding the log: the file stays
        // whole as it was, and the next large deletion tries again.
        return Reclaimed::nothing;
    }
}

namespace {

// Pages given back per step: at most 16 MiB go through the log at once.
constexpr qint64 kMaxStepPages = 4096;
// Moving a page into a free slot also rewrites the page that points to it and its
// pointer-map page: the log takes up to this many pages per page given back, and a
// step also rewrites the file's first page and the free list's trunk pages.
constexpr qint64 kLogPagesPerMovedPage = 3;
constexpr qint64 kLogPagesPerStep = 8;

} // namespace

qint64 stepLogBytes(qint64 pages, qint64 pageSize)
{
    return (kLogPagesPerStep + kLogPagesPerMovedPage * pages) * pageSize;
}

qint64 lowRoomBudget(qint64 available)
{
    return available > kLowRoomSlack ? (available - kLowRoomSlack) / 2 : 0;
}

qint64 stepPages(qint64 available, qint64 pageSize)
{
    if (available < 0)
        return kMaxStepPages;
    // The log was folded and truncated before the step: what it adds comes out of
    // what is free. Above the margin a step writes no more than what lies beyond it;
    // below it, no more than half of what is free, and it gives back more than it
    // wrote, so the disk only gains.
    const qint64 perPage = kLogPagesPerMovedPage * pageSize;
    const qint64 fixed = stepLogBytes(0, pageSize);
    const qint64 aboveMargin = available - kRoomMargin - kLowRoomSlack - fixed;
    const qint64 budget = std::max(aboveMargin, lowRoomBudget(available) - fixed);
    return budget > 0 ? std::min(budget / perPage, kMaxStepPages) : 0;
}

bool foldLog(SqlConnection& c)
{
    return checkpointForClose(c);
}

bool ranOutOfRoom(const DatabaseError& error, const QString& path)
{
    const int primary = error.code() & 0xff;
    return error.isDiskFull() || (primary == SQLITE_IOERR && disk::lacksRoom(path));
}

qint64 giveBackFreePages(SqlConnection& c, const QString& path, const RoomProbe& room)
{
    qint64 freePages = pragmaNumber(c, "freelist_count");
    if (pragmaNumber(c, "auto_vacuum") != 2)
        return freePages;
    const qint64 pageSize = pragmaNumber(c, "page_size");
    // The log goes back to nothing before the first step, so each step's room check
    // sees what the steps themselves add.
    foldLog(c);
    while (freePages > 0) {
        const qint64 pages = stepPages(room ? room(path) : -1, pageSize);
        if (pages == 0)
            break; // the pages stay free, for reuse and for the next reclaim with room
        try {
            c.execute(QStringLiteral("PRAGMA incremental_vacuum(%1)").arg(std::min(pages, freePages)));
        } catch (const DatabaseError& error) {
            // The disk filled meanwhile: the step is rolled back whole, and its
            // frames go with the log.
            if (!ranOutOfRoom(error, path))
                throw;
            foldLog(c);
            break;
        }
        foldLog(c);
        const qint64 left = pragmaNumber(c, "freelist_count");
        if (left >= freePages)
            break;
        freePages = left;
    }
    return freePages;
}

bool checkpointForClose(SqlConnection& c)
{
    try {
        const QList<ValueMap> result = c.query(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        // Its first column says whether another connection kept it from finishing.
        return result.isEmpty() || result.first().value(u"busy").toInt() == 0;
    } catch (const DatabaseError&) {
        // The log stays and is folded in at the next open.
        return false;
    }
}

namespace {

quint32 bigEndianAt(const char* bytes)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// The log's running checksum, as SQLite computes it: pairs of 32-bit words read in
// the byte order the log's magic number names.
void addChecksum(const char* bytes, qint64 length, bool bigEndian, quint32& s1, quint32& s2)
{
    for (qint64 at = 0; at + 8 <= length; at += 8) {
        quint32 x0 = 0;
        quint32 x1 = 0;
        if (bigEndian) {
            x0 = bigEndianAt(bytes + at);
            x1 = bigEndianAt(bytes + at + 4);
        } else {
            std::memcpy(&x0, bytes + at, 4);
            std::memcpy(&x1, bytes + at + 4, 4);
            x0 = qFromLittleEndian(x0);
            x1 = qFromLittleEndian(x1);
        }
        s1 += x0 + s2;
        s2 += x1 + s1;
    }
}

// Where the log's last committed frame ends, read as SQLite's recovery reads it: the
// frames that follow the header under its salts with a running checksum that holds,
// up to the last one that ends a transaction. Nothing when the file is no log.
std::optional<qint64> committedLogEnd(QFile& log)
{
    const QByteArray header = log.read(32);
    if (header.size() < 32)
        return std::nullopt;
    const quint32 magic = bigEndianAt(header.constData());
    if (magic != 0x377f0682 && magic != 0x377f0683)
        return std::nullopt;
    const bool bigEndian = (magic & 1) != 0;
    const qint64 pageSize = bigEndianAt(header.constData() + 8);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return std::nullopt;
    quint32 s1 = 0;
    quint32 s2 = 0;
    addChecksum(header.constData(), 24, bigEndian, s1, s2);
    if (s1 != bigEndianAt(header.constData() + 24) || s2 != bigEndianAt(header.constData() + 28))
        return std::nullopt;
    const quint32 salt1 = bigEndianAt(header.constData() + 16);
    const quint32 salt2 = bigEndianAt(header.constData() + 20);
    qint64 end = 32;
    qint64 at = 32;
    for (;;) {
        const QByteArray frame = log.read(24 + pageSize);
        if (frame.size() < 24 + pageSize)
            break;
        const char* bytes = frame.constData();
        if (bigEndianAt(bytes) == 0 || bigEndianAt(bytes + 8) != salt1 || bigEndianAt(bytes + 12) != salt2)
            break;
        addChecksum(bytes, 8, bigEndian, s1, s2);
        addChecksum(bytes + 24, pageSize, bigEndian, s1, s2);
        if (s1 != bigEndianAt(bytes + 16) || s2 != bigEndianAt(bytes + 20))
            break;
        at += 24 + pageSize;
        if (bigEndianAt(bytes + 4) != 0)
            end = at;
    }
    return end;
}

} // namespace

bool foldLogLeftByAFullDisk(const QString& path)
{
    const QString logPath = path + QStringLiteral("-wal");
    try {
        SqlConnection c(path);
        // Held for this connection alone, with the log's index in its own memory (no
        // shared file that needs room): the lock fails while anyone else has the file
        // open, and whoever holds it next finds the log as this leaves it.
        c.execScript(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        c.scalar(QStringLiteral("PRAGMA journal_mode = WAL"));
        c.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_schema"));
        QFile log(logPath);
        if (log.exists() && log.open(QIODevice::ReadWrite)) {
            const std::optional<qint64> end = committedLogEnd(log);
            if (end && *end < log.size())
                log.resize(*end);
            log.close();
        }
        return checkpointForClose(c);
    } catch (const DatabaseError&) {
        return false;
    }
}

} // namespace orvik::DatabaseUpkeep
