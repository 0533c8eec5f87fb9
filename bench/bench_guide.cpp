// Replacing a 200,000-programme guide (or the count given, over seven rounds or the
// count given second), against the floor SQLite sets for the guide
// table (the same rows copied with one INSERT ... SELECT from an unindexed temporary
// table into a fresh epg_programs, its index upkeep alone), and the now/next lookup
// of one channel.
#include "bench_library.h"
#include "bench_support.h"
#include "catalog_bench_data.h"
#include "data/database/app_database.h"
#include "data/repositories/playlist_repository.h"
#include "support/run_task.h"
#include "video/video_process.h"

#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <cstdio>

using namespace orvik;

namespace {

const QString kColumns =
    QStringLiteral("source_id, channel_id, title, description, category, icon_url, episode_label, starts_at, ends_at");

double databaseCpuSeconds(AppDatabase& database)
{
    return orvik::testing::runTask(database.run([](SqlConnection&) { return bench::threadCpuSeconds(); }));
}

// Wall milliseconds and database-thread CPU milliseconds of the work.
struct Cost {
    double ms = 0;
    double cpu = 0;
};

Cost costOf(AppDatabase& database, const std::function<void()>& call)
{
    const double cpuBefore = databaseCpuSeconds(database);
    const double ms = bench::medianMillis(1, call);
    return {ms, (databaseCpuSeconds(database) - cpuBefore) * 1000};
}

// The floor copies the programmes in the order of the guide's indexes (channel, then
// start), the cheapest order for them; `timeOrder` copies them by start, then channel,
// the order an XMLTV file lists them in.
Cost floorCost(QList<EpgProgram> programs, const PlaylistSource& source, bool timeOrder = false)
{
    std::stable_sort(programs.begin(), programs.end(), [timeOrder](const EpgProgram& a, const EpgProgram& b) {
        if (timeOrder && a.startsAt != b.startsAt)
            return a.startsAt < b.startsAt;
        if (a.channelId != b.channelId)
            return a.channelId < b.channelId;
        return a.startsAt < b.startsAt;
    });
    bench::BenchLibrary library;
    orvik::testing::runTask(library.repository.upsertSourceMetadata(source));
    orvik::testing::runTask(library.database().run([](SqlConnection& c) {
        c.execScript(QStringLiteral("CREATE TEMP TABLE floor_rows (") + kColumns + QStringLiteral(")"));
    }));
    for (qsizetype start = 0; start < programs.size(); start += 750) {
        QList<ValueList> rows;
        for (qsizetype i = start; i < std::min(programs.size(), start + 750); ++i) {
            const EpgProgram& p = programs[i];
            rows.append(ValueList{source.id, p.channelId, p.title, Value(p.description), Value(p.category),
                                  Value(p.iconUrl), Value(p.episodeLabel), p.startsAt.toIsoString(),
                                  p.endsAt.toIsoString()});
        }
        orvik::testing::runTask(library.database().run([rows](SqlConnection& c) {
            SqlTransaction transaction(c);
            c.executeEach(QStringLiteral("INSERT INTO floor_rows VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"), rows);
            transaction.commit();
        }));
    }
    // As the replacement copies them: without the foreign key's check of each row,
    // and without zeroing the space that moving entries between pages frees.
    orvik::testing::runTask(library.database().run([](SqlConnection& c) {
        c.execScript(QStringLiteral("PRAGMA foreign_keys = OFF"));
        c.scalar(QStringLiteral("PRAGMA main.secure_delete = FAST"));
    }));
    return costOf(library.database(), [&] {
        orvik::testing::runTask(library.database().run([](SqlConnection& c) {
            c.execute(QStringLiteral("INSERT INTO epg_programs (") + kColumns + QStringLiteral(") SELECT ") + kColumns +
                      QStringLiteral(" FROM floor_rows ORDER BY rowid"));
        }));
    });
}

} // namespace

int main(int argc, char** argv)
{
    // What the host does first: the allocator's settings decide what freeing the
    // replacement's rows costs.
    video::boundAllocatorArenas();
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 200000;
    constexpr int channels = 500;
    const QString sourceId = QStringLiteral("manual:1");
    const PlaylistSource source = bench::benchSource(sourceId);

    // Each channel's programmes are 30 minutes long and start two days ago.
    const Instant start = Instant::fromMillis((Instant::now().millis() / 1800000 - 96) * 1800000);
    QList<EpgProgram> programs;
    programs.reserve(count);
    for (int i = 0; i < count; ++i) {
        EpgProgram p;
        p.sourceId = sourceId;
        p.channelId = QStringLiteral("Canal%1.br").arg(i % channels);
        p.title = QStringLiteral("Programa %1").arg(i);
        p.description = QStringLiteral("Descrição do programa %1").arg(i);
        p.startsAt = start.plusSeconds(qint64(i / channels) * 1800);
        p.endsAt = p.startsAt.plusSeconds(1800);
        programs.append(p);
    }
    // Rounds of a floor, a replacement into an empty guide (a fresh database) and one
    // over it, the figures being the medians of the rounds: on a shared machine one
    // measurement can take a third more or less than the next, as much as the margin
    // the targets leave, while a round's three come close together in time.
    const int rounds = argc > 2 ? std::max(1, QString(argv[2]).toInt()) : 7;
    QList<Cost> floors, firsts, seconds;
    Cost timeOrderFloor;
    std::unique_ptr<bench::BenchLibrary> library;
    for (int round = 0; round < rounds; ++round) {
        floors.append(floorCost(programs, source));
        if (round == 0)
            timeOrderFloor = floorCost(programs, source, true);
        library.reset(); // the last round's files go first
        library = std::make_unique<bench::BenchLibrary>();
        orvik::testing::runTask(library->repository.upsertSourceMetadata(source));
        // The first replacement fills an empty guide; the second also deletes the first.
        // Each starts once the database thread is idle, as a guide download leaves it
        // between two replacements, so the log of the one before is folded back.
        for (QList<Cost>* costs : {&firsts, &seconds}) {
            orvik::testing::runTask(library->database().idle());
            costs->append(costOf(library->database(), [&] {
                orvik::testing::runTask(library->repository.replaceGuide(sourceId, programs, Instant::now(), std::nullopt));
            }));
        }
    }
    const auto median = [](const QList<Cost>& costs) {
        QList<double> ms, cpu;
        for (const Cost& cost : costs) {
            ms.append(cost.ms);
            cpu.append(cost.cpu);
        }
        std::sort(ms.begin(), ms.end());
        std::sort(cpu.begin(), cpu.end());
        const qsizetype middle = ms.size() / 2;
        if (ms.size() % 2)
            return Cost{ms[middle], cpu[middle]};
        return Cost{(ms[middle - 1] + ms[middle]) / 2, (cpu[middle - 1] + cpu[middle]) / 2};
    };
    const Cost floor = median(floors);
    const Cost first = median(firsts);
    const Cost second = median(seconds);
    for (int round = 0; round < rounds; ++round)
        std::printf("round %d: floor %.0f ms, into an empty guide %.0f ms = %.2fx, over the previous ones %.0f ms = "
                    "%.2fx\n",
                    round + 1, floors[round].ms, firsts[round].ms, firsts[round].ms / floors[round].ms,
                    seconds[round].ms, seconds[round].ms / floors[round].ms);

    ChannelItem channel;
    channel.sourceId = sourceId;
    channel.name = QStringLiteral("Canal 42");
    channel.tvgId = QStringLiteral("canal42.BR");
    const double lookup =
        bench::medianMillis(101, [&] { orvik::testing::runTask(library->repository.guideFor(channel)); });
    ChannelItem byName = channel;
    byName.tvgId.reset();
    byName.name = QStringLiteral("canal42.br");
    const double nameLookup =
        bench::medianMillis(101, [&] { orvik::testing::runTask(library->repository.guideFor(byName)); });

    std::printf("medians of %d rounds:\n", rounds);
    std::printf("floor: INSERT ... SELECT of %d programmes into a fresh epg_programs, in index order: %.0f ms, "
                "database thread CPU %.0f ms (in time order, first round: %.0f ms, CPU %.0f ms)\n",
                count, floor.ms, floor.cpu, timeOrderFloor.ms, timeOrderFloor.cpu);
    const double intoEmpty = first.ms / floor.ms;
    const double overPrevious = second.ms / floor.ms;
    std::printf("guide replacement, %d programmes into an empty guide: %.0f ms, %.2fx the floor (target <= 1.5x) %s; "
                "database thread CPU %.0f ms = %.2fx the floor's\n",
                count, first.ms, intoEmpty, bench::verdict(intoEmpty <= 1.5), first.cpu, first.cpu / floor.cpu);
    std::printf("guide replacement, %d programmes over the previous ones: %.0f ms, %.2fx the floor (target <= 2x) %s; "
                "database thread CPU %.0f ms = %.2fx the floor's\n",
                count, second.ms, overPrevious, bench::verdict(overPrevious <= 2.0), second.cpu,
                second.cpu / floor.cpu);
    std::printf("now/next lookup by tvg-id, median of 101: %.3f ms\n", lookup);
    std::printf("now/next lookup by name, median of 101: %.3f ms\n", nameLookup);
    return bench::finish();
}
