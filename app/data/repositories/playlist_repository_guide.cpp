// The programme guide: replacement in small chunks, now/next and schedule lookups.
#include "data/repositories/playlist_repository.h"

#include "core/base/text.h"
#include "data/database/app_database.h"
#include "data/database/database_error.h"
#include "data/database/event_loop.h"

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
    auto order = std::make_shared<std::vector<qsizetype>>(programs.size());
    std::iota(order->begin(), order->end(), qsizetype(0));
    std::stable_sort(order->begin(), order->end(), [&programs](qsizetype a, qsizetype b) {
        const EpgProgram& x = programs[a];
        const EpgProgram& y = programs[b];
        if (const int byChannel = QString::compare(x.channelId, y.channelId); byChannel != 0)
            return byChannel < 0;
        return x.startsAt < y.startsAt;
    });
    return order;
}

// Stages the programmes at positions [from, to) of the order, bound straight from
// the records.
void stagePrograms(SqlConnection& c, const QString& sourceId, const QList<EpgProgram>& programs,
                   const std::vector<qsizetype>& order, qsizetype from, qsizetype to)
{
    const SqlStatementPtr insert = c.prepare(QStringLiteral("INSERT INTO epg_programs_stage (") + kGuideColumns +
                                             QStringLiteral(") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
    SqlTransaction transaction(c);
    for (qsizetype i = from; i < to; ++i) {
        const EpgProgram& p = programs[order[i]];
        insert->bindText(1, sourceId);
        insert->bindText(2, p.channelId);
        insert->bindText(3, p.title);
        insert->bindText(4, p.description);
        insert->bindText(5, p.category);
        insert->bindText(6, p.iconUrl);
        insert->bindText(7, p.episodeLabel);
        insert->bindText(8, p.startsAt.toIsoString());
        insert->bindText(9, p.endsAt.toIsoString());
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

    // The old programmes go and the staged ones come in one transaction: a reader, a
    // failure or a killed process sees the last guide or the new one, whole.
    const qint64 expected = programs.size();
    auto swap = m_database.run([sourceId, expected](SqlConnection& c) {
        SqlTransaction transaction(c);
        // A stage emptied under the replacement (the connection closed and opened
        // again) must not pass for a shorter guide.
        const qint64 staged =
            c.scalar(QStringLiteral("SELECT COUNT(*) FROM epg_programs_stage WHERE source_id = ?1"), {sourceId})
                .value_or(Value(0))
                .toInt();
        if (staged != expected)
            throw DatabaseError(QStringLiteral("Falha no banco de dados: a programação preparada se perdeu."));
        c.execute(QStringLiteral("DELETE FROM epg_programs WHERE source_id = ?1"), {sourceId});
        c.execute(QStringLiteral("INSERT INTO epg_programs (") + kGuideColumns + QStringLiteral(") SELECT ") +
                      kGuideColumns + QStringLiteral(" FROM epg_programs_stage WHERE source_id = ?1 ORDER BY rowid"),
                  {sourceId});
        transaction.commit();
    });
    co_await swap;

    const QString updatedText = updatedAt.toIsoString();
    auto record = m_database.run([sourceId, updatedText, epgUrl](SqlConnection& c) {
        SqlTransaction transaction(c);
        if (epgUrl)
            c.execute(QStringLiteral("UPDATE sources SET epg_updated_at = ?1, epg_url = ?2 WHERE id = ?3"),
                      {updatedText, *epgUrl, sourceId});
        else
            c.execute(QStringLiteral("UPDATE sources SET epg_updated_at = ?1 WHERE id = ?2"), {updatedText, sourceId});
        transaction.commit();
    });
    co_await record;

    auto clear = m_database.run([sourceId](SqlConnection& c) {
        c.execute(QStringLiteral("DELETE FROM epg_programs_stage WHERE source_id = ?1"), {sourceId});
    });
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
