// The programme guide: replacement in small chunks, now/next and schedule lookups.
#include "data/repositories/playlist_repository.h"

#include "core/base/text.h"
#include "data/database/app_database.h"
#include "data/database/database_error.h"
#include "data/database/event_loop.h"
#include "data/database/scoped_pragma.h"

#include <QHash>
#include <sqlite3.h>
#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace orvik {

namespace {

// Programmes staged per job. Staging only fills the connection's unindexed table,
// so a chunk is cheap; this size keeps each job near a few milliseconds, so other
// queries wait little behind it, while the per-job cost stays a small part of the whole.
constexpr qsizetype kGuideStageRows = 5000;
constexpr int kMaxScheduleRows = 200;
constexpr qint64 kScheduleWindowSeconds = 172800; // 48 hours

const QString kCreateStage = QStringLiteral(
    "CREATE TEMP TABLE IF NOT EXISTS epg_programs_stage (source_id TEXT NOT NULL, channel_id TEXT NOT NULL, "
    "title TEXT NOT NULL, description TEXT, category TEXT, icon_url TEXT, episode_label TEXT, "
    "starts_at TEXT NOT NULL, ends_at TEXT NOT NULL)");

const QString kGuideColumns =
    QStringLiteral("source_id, channel_id, title, description, category, icon_url, episode_label, starts_at, ends_at");

// The programmes' positions in the order of the guide's indexes (channel, then start,
// then the order given), so the copy appends to each channel's run of index entries
// instead of visiting every channel's pages once per time slot.
using GuideOrder = std::shared_ptr<const std::vector<qsizetype>>;

GuideOrder indexOrder(const QList<EpgProgram>& programs)
{
    // A guide names a few thousand channels at most: their names are sorted once,
    // each programme goes to its channel's run by counting, and only each run is
    // sorted, by start. Sorting every programme by name cost more than staging it.
    QHash<QStringView, int> numberOf;
    QList<QStringView> names;
    std::vector<int> channelOf(size_t(programs.size()));
    for (qsizetype i = 0; i < programs.size(); ++i) {
        const QStringView name = programs[i].channelId;
        auto found = numberOf.constFind(name);
        if (found == numberOf.constEnd()) {
            found = numberOf.insert(name, int(names.size()));
            names.append(name);
        }
        channelOf[size_t(i)] = *found;
    }
    std::vector<int> byName(size_t(names.size()));
    std::iota(byName.begin(), byName.end(), 0);
    std::sort(byName.begin(), byName.end(), [&names](int a, int b) { return names[a] < names[b]; });
    // Where each channel's run begins, in name order.
    std::vector<qsizetype> runStart(size_t(names.size()) + 1, 0);
    for (const int channel : channelOf)
        ++runStart[size_t(channel) + 1];
    std::vector<qsizetype> rankedStart(runStart.size(), 0);
    for (size_t rank = 0; rank < byName.size(); ++rank)
        rankedStart[rank + 1] = rankedStart[rank] + runStart[size_t(byName[rank]) + 1];
    std::vector<qsizetype> next(size_t(names.size()));
    for (size_t rank = 0; rank < byName.size(); ++rank)
        next[size_t(byName[rank])] = rankedStart[rank];
    auto order = std::make_shared<std::vector<qsizetype>>(size_t(programs.size()));
    for (qsizetype i = 0; i < programs.size(); ++i)
        (*order)[size_t(next[size_t(channelOf[size_t(i)])]++)] = i;
    const auto byStart = [&programs](qsizetype a, qsizetype b) { return programs[a].startsAt < programs[b].startsAt; };
    for (size_t rank = 0; rank + 1 < rankedStart.size(); ++rank) {
        const auto begin = order->begin() + rankedStart[rank];
        const auto end = order->begin() + rankedStart[rank + 1];
        if (!std::is_sorted(begin, end, byStart))
            std::stable_sort(begin, end, byStart);
    }
    return order;
}

// Empties the stage of the source's `staged` programmes. When they are all it
// holds (no other source's replacement is under way), the table is emptied whole,
// which frees its pages at once instead of visiting every row; counting the table's
// rows visits its pages, not its rows.
void clearStage(SqlConnection& c, const QString& sourceId, qint64 staged)
{
    const qint64 all = c.scalar(QStringLiteral("SELECT COUNT(*) FROM epg_programs_stage")).value_or(Value(0)).toInt();
    if (all == staged)
        c.execute(QStringLiteral("DELETE FROM epg_programs_stage"));
    else
        c.execute(QStringLiteral("DELETE FROM epg_programs_stage WHERE source_id = ?1"), {sourceId});
}

// Programmes written per INSERT while staging: one statement of many rows pays
// SQLite's per-statement work once for all of them.
constexpr int kStageRowsPerInsert = 16;

// "INSERT INTO epg_programs_stage (...) VALUES (...), ..." for `rows` programmes:
// ?1 is the source, and each programme takes the next eight parameters.
QString stageInsert(int rows)
{
    QString sql = QStringLiteral("INSERT INTO epg_programs_stage (") + kGuideColumns + QStringLiteral(") VALUES ");
    for (int row = 0; row < rows; ++row) {
        sql += row ? QStringLiteral(", (?1") : QStringLiteral("(?1");
        for (int column = 0; column < 8; ++column)
            sql += QStringLiteral(", ?%1").arg(2 + row * 8 + column);
        sql += u')';
    }
    return sql;
}

void bindProgram(SqlStatement& insert, int row, const EpgProgram& p)
{
    const int first = 2 + row * 8;
    insert.bindText(first, p.channelId);
    insert.bindText(first + 1, p.title);
    insert.bindText(first + 2, p.description);
    insert.bindText(first + 3, p.category);
    insert.bindText(first + 4, p.iconUrl);
    insert.bindText(first + 5, p.episodeLabel);
    insert.bindText(first + 6, p.startsAt.isoText().view());
    insert.bindText(first + 7, p.endsAt.isoText().view());
}

// Stages the programmes at positions [from, to) of the order, bound straight from
// the records.
void stagePrograms(SqlConnection& c, const QString& sourceId, const QList<EpgProgram>& programs,
                   const std::vector<qsizetype>& order, qsizetype from, qsizetype to)
{
    static const QString manyRows = stageInsert(kStageRowsPerInsert);
    static const QString oneRow = stageInsert(1);
    SqlTransaction transaction(c);
    qsizetype i = from;
    if (to - from >= kStageRowsPerInsert) {
        const SqlStatementPtr insert = c.prepare(manyRows);
        insert->bindText(1, sourceId);
        for (; to - i >= kStageRowsPerInsert; i += kStageRowsPerInsert) {
            for (int row = 0; row < kStageRowsPerInsert; ++row)
                bindProgram(*insert, row, programs[order[i + row]]);
            insert->step();
            insert->reset();
        }
    }
    const SqlStatementPtr insert = c.prepare(oneRow);
    insert->bindText(1, sourceId);
    for (; i < to; ++i) {
        bindProgram(*insert, 0, programs[order[i]]);
        insert->step();
        insert->reset();
    }
    transaction.commit();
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
    // stages and swaps would otherwise remove or double each other's rows.
    auto waitTurn = m_guideTurns.acquire(sourceId);
    const KeyedTurns::Turn turn = co_await waitTurn;

    // The sort runs on the database thread with the first job, off the UI loop.
    auto prepare = m_database.run([sourceId, programs](SqlConnection& c) {
        c.execScript(kCreateStage);
        // Whatever an interrupted replacement of the source left behind.
        c.execute(QStringLiteral("DELETE FROM epg_programs_stage WHERE source_id = ?1"), {sourceId});
        return indexOrder(programs);
    });
    const GuideOrder order = co_await prepare;

    for (qsizetype start = 0; start < programs.size(); start += kGuideStageRows) {
        const qsizetype end = std::min(programs.size(), start + kGuideStageRows);
        auto stage = m_database.run([sourceId, programs, order, start, end](SqlConnection& c) {
            stagePrograms(c, sourceId, programs, *order, start, end);
        });
        co_await stage;
        if (end < programs.size()) {
            auto pause = yieldToEventLoop();
            co_await pause;
        }
    }

    // The old programmes go and the staged ones come in one transaction with the
    // source's update time: a reader, a failure or a killed process sees the last
    // guide with its time or the new one with its own, whole.
    const qint64 expected = programs.size();
    const QString updatedText = updatedAt.toIsoString();
    auto swap = m_database.run([sourceId, expected, updatedText, epgUrl](SqlConnection& c) {
        // Every programme names the same source, so one look at it stands in for
        // the foreign key's check of each row; with the check off, emptying the
        // table whole is also allowed.
        const ScopedPragma unchecked(c, QStringLiteral("foreign_keys"), QStringLiteral("OFF"));
        // Debian's SQLite overwrites every page the old guide frees with zeros, and
        // writes them all to the log: half of the replacement's cost when the old
        // guide is as large as the new one. Programme listings are public, so freed
        // pages keep them until reused; pages written anyway are still cleaned.
        const ScopedPragma uncleaned(c, QStringLiteral("main.secure_delete"), QStringLiteral("FAST"));
        SqlTransaction transaction(c);
        // A stage emptied under the replacement (the connection closed and opened
        // again) must not pass for a shorter guide.
        const qint64 staged =
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM epg_programs_stage WHERE source_id = ?1"), {sourceId})
                .value_or(Value(0))
                .toInt();
        if (staged != expected)
            throw DatabaseError(QStringLiteral("Falha no banco de dados: a programação preparada se perdeu."));
        if (expected > 0 && !c.scalar(QStringLiteral("SELECT 1 FROM sources WHERE id = ?1"), {sourceId}))
            throw DatabaseError(QStringLiteral("Falha no banco de dados: FOREIGN KEY constraint failed."),
                                SQLITE_CONSTRAINT_FOREIGNKEY);
        // A guide of the source's alone is emptied whole, its pages freed at once:
        // deleting 200,000 programmes one by one cost as much as writing them.
        const bool othersHold =
            c.scalar(QStringLiteral("SELECT 1 FROM epg_programs WHERE source_id < ?1 LIMIT 1"), {sourceId}) ||
            c.scalar(QStringLiteral("SELECT 1 FROM epg_programs WHERE source_id > ?1 LIMIT 1"), {sourceId});
        if (othersHold)
            c.execute(QStringLiteral("DELETE FROM epg_programs WHERE source_id = ?1"), {sourceId});
        else
            c.execute(QStringLiteral("DELETE FROM epg_programs"));
        c.execute(QStringLiteral("INSERT INTO epg_programs (") + kGuideColumns + QStringLiteral(") SELECT ") +
                      kGuideColumns + QStringLiteral(" FROM epg_programs_stage WHERE source_id = ?1 ORDER BY rowid"),
                  {sourceId});
        if (epgUrl)
            c.execute(QStringLiteral("UPDATE sources SET epg_updated_at = ?1, epg_url = ?2 WHERE id = ?3"),
                      {updatedText, *epgUrl, sourceId});
        else
            c.execute(QStringLiteral("UPDATE sources SET epg_updated_at = ?1 WHERE id = ?2"), {updatedText, sourceId});
        transaction.commit();
    });
    co_await swap;

    auto clear = m_database.run([sourceId, expected](SqlConnection& c) { clearStage(c, sourceId, expected); });
    co_await clear;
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
    auto reclaiming = m_database.reclaimFreeSpace();
    co_await reclaiming;
}

QCoro::Task<QSet<QString>> PlaylistRepository::epgChannelIdentifiers(QString sourceId)
{
    // Lowered and trimmed where they are read: a library of a million entries holds a
    // hundred thousand live channels, and doing this on the UI thread after the query
    // stalled the screen for a tenth of a second at the end of its import.
    // The rows are stepped one by one rather than read as a list of maps first: the
    // hundreds of thousands of small blocks such a list leaves to free land in the
    // allocator's arena that the UI thread shares, and its next large allocation then
    // spends tens of milliseconds merging them.
    auto job = m_database.read([sourceId](SqlConnection& c) {
        const SqlStatementPtr rows =
            c.prepare(QStringLiteral("SELECT tvg_id, name FROM channels WHERE source_id = ?1 AND kind = 'live'"));
        rows->bindText(1, sourceId);
        QSet<QString> identifiers;
        while (rows->step()) {
            for (const int column : {0, 1}) {
                const QString value = text::lower(text::trim(rows->column(column).toString()));
                if (!value.isEmpty())
                    identifiers.insert(value);
            }
        }
        rows->reset();
        return identifiers;
    });
    co_return co_await job;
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
    auto job = m_database.read([identifiers, sourceId, from, until, rowLimit](SqlConnection& c) {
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
