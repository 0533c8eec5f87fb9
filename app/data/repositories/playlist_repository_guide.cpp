// The programme guide: replacement in small chunks, now/next and schedule lookups.
#include "data/repositories/playlist_repository.h"

#include "core/base/text.h"
#include "data/database/app_database.h"
#include "data/database/event_loop.h"

#include <algorithm>

namespace orvik {

namespace {

// Every write of a replacement touches at most this many rows before the UI loop
// runs again.
constexpr int kGuideChunkRows = 750;
constexpr int kMaxScheduleRows = 200;
constexpr qint64 kScheduleWindowSeconds = 172800; // 48 hours

const QString kCreateStage = QStringLiteral(
    "CREATE TEMP TABLE IF NOT EXISTS epg_programs_stage (source_id TEXT NOT NULL, channel_id TEXT NOT NULL, "
    "title TEXT NOT NULL, description TEXT, category TEXT, icon_url TEXT, episode_label TEXT, "
    "starts_at TEXT NOT NULL, ends_at TEXT NOT NULL)");

const QString kGuideColumns =
    QStringLiteral("source_id, channel_id, title, description, category, icon_url, episode_label, starts_at, ends_at");

ValueList stageRow(const QString& sourceId, const EpgProgram& program)
{
    return ValueList{sourceId,
                     program.channelId,
                     program.title,
                     Value(program.description),
                     Value(program.category),
                     Value(program.iconUrl),
                     Value(program.episodeLabel),
                     program.startsAt.toIsoString(),
                     program.endsAt.toIsoString()};
}

// The stage rows of the chunk that begins at `start` (none past the end).
QList<ValueList> stageChunk(const QString& sourceId, const QList<EpgProgram>& programs, qsizetype start)
{
    QList<ValueList> rows;
    const qsizetype end = std::min(programs.size(), start + kGuideChunkRows);
    rows.reserve(std::max<qsizetype>(0, end - start));
    for (qsizetype i = start; i < end; ++i)
        rows.append(stageRow(sourceId, programs[i]));
    return rows;
}

// Deletes up to one chunk of rows matched by the sub-query; gives the rows deleted.
int deleteChunk(SqlConnection& c, const QString& table, const QString& idColumn, const QString& sourceId)
{
    return c.execute(QStringLiteral("DELETE FROM %1 WHERE %2 IN (SELECT %2 FROM %1 WHERE source_id = ?1 LIMIT ?2)")
                         .arg(table, idColumn),
                     {sourceId, qint64(kGuideChunkRows)});
}

// The guide stores instants to the millisecond: a moment with microseconds would
// compare wrongly as text against a time stored at the same millisecond.
QString momentText(Instant moment)
{
    return Instant::fromMillis(moment.millis()).toIsoString();
}

} // namespace

QCoro::Task<> PlaylistRepository::replaceGuide(QString sourceId, QList<EpgProgram> programs, Instant updatedAt,
                                               std::optional<QString> epgUrl)
{
    // A second replacement of the same source waits for the first to end: their
    // deletes and copies would otherwise remove or double each other's rows.
    auto waitTurn = m_guideTurns.acquire(sourceId);
    const KeyedTurns::Turn turn = co_await waitTurn;

    // Staged in the order they are copied (start, channel, then the order given), so
    // the copy walks row ids and every programme is copied exactly once.
    std::stable_sort(programs.begin(), programs.end(), [](const EpgProgram& a, const EpgProgram& b) {
        if (a.startsAt != b.startsAt)
            return a.startsAt < b.startsAt;
        return a.channelId < b.channelId;
    });

    // Every step but the recording of the update time goes into one transaction held
    // open across the chunks (other jobs commit it before they run), so the index
    // pages of the guide are written once rather than once per chunk.
    const QString owner = QStringLiteral("guide:") + sourceId;
    auto prepare = m_database.run([owner, sourceId](SqlConnection& c) {
        // A replacement of this source that failed earlier has nothing left to say.
        c.dropHeldWrite(owner);
        c.execScript(kCreateStage);
        c.execute(QStringLiteral("DELETE FROM epg_programs_stage WHERE source_id = ?1"), {sourceId});
    });
    co_await prepare;

    // Each chunk's rows are built here while the database thread writes the chunk
    // before (a job starts as soon as it is made), so neither thread waits on the other.
    QList<ValueList> nextRows = stageChunk(sourceId, programs, 0);
    for (qsizetype start = 0; start < programs.size(); start += kGuideChunkRows) {
        const qsizetype end = std::min(programs.size(), start + kGuideChunkRows);
        auto stage = m_database.runHeld(owner, [rows = std::move(nextRows)](SqlConnection& c) {
            c.executeEach(QStringLiteral("INSERT INTO epg_programs_stage (") + kGuideColumns +
                              QStringLiteral(") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"),
                          rows);
        });
        nextRows = stageChunk(sourceId, programs, end);
        co_await stage;
        if (end - start == kGuideChunkRows) {
            auto pause = yieldToEventLoop();
            co_await pause;
        }
    }

    for (;;) {
        auto remove = m_database.runHeld(owner,
            [sourceId](SqlConnection& c) { return deleteChunk(c, QStringLiteral("epg_programs"), "id", sourceId); });
        if (co_await remove == 0)
            break;
        auto pause = yieldToEventLoop();
        co_await pause;
    }

    qint64 lastCopied = 0;
    for (;;) {
        auto copy = m_database.runHeld(owner, [sourceId, lastCopied](SqlConnection& c) -> qint64 {
            const auto chunkEnd = c.scalar(
                QStringLiteral("SELECT MAX(rowid) FROM (SELECT rowid FROM epg_programs_stage WHERE source_id = ?1 "
                               "AND rowid > ?2 ORDER BY rowid LIMIT ?3)"),
                {sourceId, lastCopied, qint64(kGuideChunkRows)});
            if (!chunkEnd || chunkEnd->isNull())
                return 0;
            c.execute(QStringLiteral("INSERT INTO epg_programs (") + kGuideColumns + QStringLiteral(") SELECT ") +
                          kGuideColumns +
                          QStringLiteral(" FROM epg_programs_stage WHERE source_id = ?1 AND rowid > ?2 AND "
                                         "rowid <= ?3 ORDER BY rowid"),
                      {sourceId, lastCopied, *chunkEnd});
            return chunkEnd->toInt();
        });
        lastCopied = co_await copy;
        if (lastCopied == 0)
            break;
        auto pause = yieldToEventLoop();
        co_await pause;
    }

    const QString updatedText = updatedAt.toIsoString();
    auto record = m_database.run([owner, sourceId, updatedText, epgUrl](SqlConnection& c) {
        // The programmes must all be in before the source says the guide is new.
        c.finishHeldWrite(owner);
        SqlTransaction transaction(c);
        if (epgUrl)
            c.execute(QStringLiteral("UPDATE sources SET epg_updated_at = ?1, epg_url = ?2 WHERE id = ?3"),
                      {updatedText, *epgUrl, sourceId});
        else
            c.execute(QStringLiteral("UPDATE sources SET epg_updated_at = ?1 WHERE id = ?2"), {updatedText, sourceId});
        transaction.commit();
    });
    co_await record;

    for (;;) {
        auto clear = m_database.runHeld(owner, [sourceId](SqlConnection& c) {
            return deleteChunk(c, QStringLiteral("epg_programs_stage"), "rowid", sourceId);
        });
        if (co_await clear == 0)
            break;
        auto pause = yieldToEventLoop();
        co_await pause;
    }
    auto finish = m_database.run([owner](SqlConnection& c) { c.finishHeldWrite(owner); });
    co_await finish;
}

QCoro::Task<> PlaylistRepository::clearGuide()
{
    auto job = m_database.run([](SqlConnection& c) {
        SqlTransaction transaction(c);
        c.execute(QStringLiteral("DELETE FROM epg_programs"));
        c.execute(QStringLiteral("UPDATE sources SET epg_updated_at = NULL"));
        transaction.commit();
    });
    co_await job;
}

QCoro::Task<QSet<QString>> PlaylistRepository::epgChannelIdentifiers(QString sourceId)
{
    auto job = m_database.run([sourceId](SqlConnection& c) {
        return c.query(QStringLiteral("SELECT tvg_id, name FROM channels WHERE source_id = ?1 AND kind = 'live'"),
                       {sourceId});
    });
    const QList<ValueMap> rows = co_await job;
    QSet<QString> identifiers;
    for (const ValueMap& row : rows) {
        for (const QStringView column : {u"tvg_id", u"name"}) {
            const QString value = text::lower(text::trim(row.value(column).toString()));
            if (!value.isEmpty())
                identifiers.insert(value);
        }
    }
    co_return identifiers;
}

QCoro::Task<QList<EpgProgram>> PlaylistRepository::scheduleFor(ChannelItem item, std::optional<Instant> at, int limit)
{
    QStringList identifiers;
    if (item.tvgId) {
        const QString tvgId = text::trim(*item.tvgId);
        if (!tvgId.isEmpty())
            identifiers.append(tvgId);
    }
    const QString name = text::trim(item.name);
    if (!name.isEmpty() && !identifiers.contains(name))
        identifiers.append(name);
    if (identifiers.isEmpty())
        co_return QList<EpgProgram>{};
    const Instant moment = at.value_or(Instant::now());
    const QString from = momentText(moment);
    const QString until = momentText(moment.plusSeconds(kScheduleWindowSeconds));
    const qint64 rowLimit = std::clamp(limit, 1, kMaxScheduleRows);
    const QString sourceId = item.sourceId;
    auto job = m_database.run([identifiers, sourceId, from, until, rowLimit](SqlConnection& c) {
        for (const QString& identifier : identifiers) {
            const QList<ValueMap> rows = c.query(
                QStringLiteral("SELECT id, ") + kGuideColumns +
                    QStringLiteral(" FROM epg_programs WHERE source_id = ?1 AND lower(channel_id) = lower(?2) AND "
                                   "ends_at > ?3 AND starts_at < ?4 ORDER BY starts_at ASC LIMIT ?5"),
                {sourceId, identifier, from, until, rowLimit});
            if (!rows.isEmpty())
                return rows;
        }
        return QList<ValueMap>{};
    });
    const QList<ValueMap> rows = co_await job;
    QList<EpgProgram> programs;
    programs.reserve(rows.size());
    for (const ValueMap& row : rows)
        programs.append(EpgProgram::fromMap(row));
    co_return programs;
}

QCoro::Task<ProgramGuide> PlaylistRepository::guideFor(ChannelItem item)
{
    const Instant now = Instant::now();
    auto read = scheduleFor(std::move(item), now, 40);
    const QList<EpgProgram> programs = co_await read;
    ProgramGuide guide;
    for (const EpgProgram& program : programs) {
        if (!guide.current && program.isCurrentAt(now))
            guide.current = program;
        else if (!guide.next && program.startsAt > now)
            guide.next = program;
        if (guide.current && guide.next)
            break;
    }
    co_return guide;
}

} // namespace orvik
