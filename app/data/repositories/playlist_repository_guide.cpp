// The programme guide: replacement in one transaction, now/next and schedule lookups.
#include "data/repositories/playlist_repository.h"

#include "core/base/text.h"
#include "data/database/app_database.h"
#include "data/database/database_error.h"
#include "data/database/memory_rows.h"
#include "data/database/scoped_pragma.h"

#include <QHash>
#include <QScopeGuard>
#include <sqlite3.h>
#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

namespace orvik {

namespace {

constexpr int kMaxScheduleRows = 200;
constexpr qint64 kScheduleWindowSeconds = 172800; // 48 hours

const QString kGuideColumns =
    QStringLiteral("source_id, channel_id, title, description, category, icon_url, episode_label, starts_at, ends_at");

// The programmes' positions in the order of the guide's indexes (channel, then start,
// then the order given), so the insert appends to each channel's run of index entries
// instead of visiting every channel's pages once per time slot.
std::vector<qsizetype> indexOrder(const QList<EpgProgram>& programs)
{
    // A guide names a few thousand channels at most: their names are sorted once,
    // each programme goes to its channel's run by counting, and only each run is
    // sorted, by start. Sorting every programme by name cost more than writing it.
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
    std::vector<qsizetype> order(size_t(programs.size()));
    for (qsizetype i = 0; i < programs.size(); ++i)
        order[size_t(next[size_t(channelOf[size_t(i)])]++)] = i;
    const auto byStart = [&programs](qsizetype a, qsizetype b) { return programs[a].startsAt < programs[b].startsAt; };
    for (size_t rank = 0; rank + 1 < rankedStart.size(); ++rank) {
        const auto begin = order.begin() + rankedStart[rank];
        const auto end = order.begin() + rankedStart[rank + 1];
        if (!std::is_sorted(begin, end, byStart))
            std::stable_sort(begin, end, byStart);
    }
    return order;
}

// The programmes' texts in the order of the guide's indexes, as memory_rows reads
// them: channel, title, description, category, icon, episode label, start, end.
// Binding eight texts and stepping a statement per programme, or staging them in a
// table first, cost half as much again as writing them into the guide; from memory
// one INSERT ... SELECT copies them as fast as from another table.
std::shared_ptr<const MemoryRows> guideRows(const QList<EpgProgram>& programs)
{
    const std::vector<qsizetype> order = indexOrder(programs);
    auto rows = std::make_shared<MemoryRows>(8);
    qsizetype textBytes = 0;
    for (const EpgProgram& p : programs)
        textBytes += p.channelId.size() + p.title.size() + p.description.value_or(QString()).size() + 48;
    rows->reserve(programs.size(), textBytes);
    // In this order a channel's programmes follow one another, each mostly starting
    // when the one before ends: their channel and that time are stored once.
    const EpgProgram* previous = nullptr;
    MemoryRows::Field channel, previousEnd;
    for (const qsizetype at : order) {
        const EpgProgram& p = programs[at];
        if (!previous || p.channelId != previous->channelId)
            channel = rows->store(p.channelId);
        rows->add(channel);
        rows->add(rows->store(p.title));
        rows->add(rows->store(p.description));
        rows->add(rows->store(p.category));
        rows->add(rows->store(p.iconUrl));
        rows->add(rows->store(p.episodeLabel));
        rows->add(previous && p.startsAt == previous->endsAt ? previousEnd : rows->store(p.startsAt.isoText().view()));
        previousEnd = rows->store(p.endsAt.isoText().view());
        rows->add(previousEnd);
        previous = &p;
    }
    return rows;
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
    // A second replacement of the same source waits for the first to end, so the
    // last one asked for is the one kept.
    auto waitTurn = m_guideTurns.acquire(sourceId);
    const KeyedTurns::Turn turn = co_await waitTurn;

    // Made ready on the database thread, off the UI loop, in a job of its own, so
    // the swap below holds the writer no longer than the copy takes.
    auto preparing = m_database.run([programs](SqlConnection&) { return guideRows(programs); });
    const std::shared_ptr<const MemoryRows> rows = co_await preparing;

    // The old programmes go and the new ones come in one transaction with the
    // source's update time: a reader, a failure or a killed process sees the last
    // guide with its time or the new one with its own, whole. Readers have a
    // connection of their own, so only other writes wait for it.
    const QString updatedText = updatedAt.toIsoString();
    auto swap = m_database.run([sourceId, rows, updatedText, epgUrl](SqlConnection& c) {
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
        if (rows->rowCount() > 0 && !c.scalar(QStringLiteral("SELECT 1 FROM sources WHERE id = ?1"), {sourceId}))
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
        const SqlStatementPtr insert =
            c.prepare(QStringLiteral("INSERT INTO epg_programs (") + kGuideColumns +
                      QStringLiteral(") SELECT ?1, c0, c1, c2, c3, c4, c5, c6, c7 FROM memory_rows(?2)"));
        insert->bindText(1, sourceId);
        insert->bindRows(2, *rows);
        // The rows go with this job: the kept statement must not point at them.
        const auto unbind = qScopeGuard([&insert] {
            insert->reset();
            insert->clearBindings();
        });
        insert->step();
        if (epgUrl)
            c.execute(QStringLiteral("UPDATE sources SET epg_updated_at = ?1, epg_url = ?2 WHERE id = ?3"),
                      {updatedText, *epgUrl, sourceId});
        else
            c.execute(QStringLiteral("UPDATE sources SET epg_updated_at = ?1 WHERE id = ?2"), {updatedText, sourceId});
        transaction.commit();
    });
    co_await swap;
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
