// The same 6,000 items (a third each live channels, movies and episodes) stored in
// one source and shared out among 20, 200 and 2,000 sources, read over every source:
// the first A-Z page, a page at an offset, the playlist order, a count, the group
// counts, a search (page and count), the series folders and their count, and the
// favourites. Each read must give exactly what it gives over one source, and take at
// most three times the one-source figure (or 20 ms, whichever is larger) at 200
// sources and at most 100 ms at 2,000. Exits non-zero when any read fails, differs or
// misses.
//
//   bench_catalog_sources [items] [sources...]
#include "catalog_bench_data.h"
#include "core/base/errors.h"
#include "data/database/app_database.h"
#include "data/repositories/playlist_repository.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

using namespace orvik;
using orvik::testing::runTask;

namespace {

// Used for the one-source figure and for the spread ones alike, so the two medians compared in
// main rest on the same number of runs.
constexpr int kRuns = 11;

// One measured query. The name is also the key under which main keeps the one-source answer and
// the row of verdicts, so it must be unique: two reads sharing a name would overwrite each other's
// baseline.
struct Read {
    const char* name;
    // What the read gives, as text, so two libraries' answers compare.
    std::function<QString(PlaylistRepository&)> run;
};

// Keeps the order of the page, so the same items in another order count as a different answer. The
// source id is left out because it changes with every spread.
QString keysOf(const QList<ChannelItem>& items)
{
    QStringList keys;
    for (const ChannelItem& item : items)
        keys.append(item.stableKey);
    return keys.join(u',');
}

// The episode count shows whether a folder spread over several sources comes back as one: three
// episodes listed as "A/2,A/1" instead of "A/3" make the answer differ.
QString foldersOf(const QList<SeriesCollection>& folders)
{
    QStringList listed;
    for (const SeriesCollection& folder : folders)
        listed.append(QStringLiteral("%1/%2").arg(folder.title).arg(folder.episodeCount));
    return listed.join(u',');
}

QString groupsOf(const GroupCounts& counts)
{
    QStringList listed;
    for (const auto& [name, total] : counts)
        listed.append(QStringLiteral("%1=%2").arg(name).arg(total));
    return listed.join(u',');
}

// Built on the first call and then shared. No read names a source, so each covers the whole
// library, and each takes the repository as an argument, so the same list serves every library.
const std::vector<Read>& reads()
{
    static const std::vector<Read> list{
        {"movies page, A-Z",
         [](PlaylistRepository& r) { return keysOf(runTask(r.channels(2025, {.kind = ContentKind::movies, .limit = 120}))); }},
        {"live page at offset 1,200",
         [](PlaylistRepository& r) {
             // With the default 6,000 items, about 2,000 are live, so this page is full. A much
             // smaller item count leaves it empty in every library, and the comparison then proves
             // little.
             return keysOf(runTask(r.channels(2025, {.kind = ContentKind::live, .limit = 120, .offset = 1200})));
         }},
        {"movies page, playlist order",
         [](PlaylistRepository& r) {
             return keysOf(runTask(
                 r.channels(2025, {.kind = ContentKind::movies, .mode = CatalogSortMode::playlistOrder, .limit = 120})));
         }},
        {"movies page, newest first",
         [](PlaylistRepository& r) {
             return keysOf(runTask(
                 r.channels(2025, {.kind = ContentKind::movies, .mode = CatalogSortMode::newestFirst, .limit = 120})));
         }},
        {"count of live channels",
         [](PlaylistRepository& r) { return QString::number(runTask(r.channelCount({.kind = ContentKind::live}))); }},
        {"group counts of movies",
         [](PlaylistRepository& r) { return groupsOf(runTask(r.groupCounts(ContentKind::movies, std::nullopt))); }},
        {"group counts of series",
         [](PlaylistRepository& r) { return groupsOf(runTask(r.groupCounts(ContentKind::series, std::nullopt))); }},
        {"search 'estrela', page",
         [](PlaylistRepository& r) { return keysOf(runTask(r.channels(2025, {.limit = 120, .search = "estrela"}))); }},
        {"search 'canais 1', live count",
         [](PlaylistRepository& r) {
             return QString::number(runTask(r.channelCount({.kind = ContentKind::live, .search = "canais 1"})));
         }},
        {"series folders, A-Z", [](PlaylistRepository& r) { return foldersOf(runTask(r.seriesCollections({}))); }},
        {"series folders at offset 60",
         [](PlaylistRepository& r) { return foldersOf(runTask(r.seriesCollections({.offset = 60}))); }},
        {"series folder count",
         [](PlaylistRepository& r) {
             return QString::number(runTask(r.seriesCollectionCount(false, std::nullopt, QString(), std::nullopt)));
         }},
        {"favourite movies",
         [](PlaylistRepository& r) {
             return keysOf(runTask(r.channels(2025, {.kind = ContentKind::movies, .favoritesOnly = true, .limit = 120})));
         }},
    };
    return list;
}

// Members are destroyed in reverse order, so the repository and the database go before the
// temporary folder that holds their file. Keep this order.
struct Library {
    QTemporaryDir dir;
    AppDatabase database{dir.path()};
    PlaylistRepository repository{database};

    Library(const QList<ChannelItem>& items, int sources)
    {
        for (int s = 0; s < sources; ++s) {
            // Padding to four digits makes the ids sort as text in the order of their numbers:
            // lista:0002 comes before lista:0010.
            const QString id = QStringLiteral("lista:%1").arg(s, 4, 10, QLatin1Char('0'));
            // Each part ends where the next begins, so rounding neither loses nor repeats an item:
            // 6,000 items over 7 sources give six parts of 857 and a last one of 858. With more
            // sources than items, some parts are empty.
            QList<ChannelItem> part = items.mid(qsizetype(items.size()) * s / sources,
                                                qsizetype(items.size()) * (s + 1) / sources -
                                                    qsizetype(items.size()) * s / sources);
            // The part is a copy, so the caller's list stays as it was for the next library.
            for (ChannelItem& item : part)
                item.sourceId = id;
            runTask(repository.replaceSource(bench::benchSource(id), part));
        }
        // A favourite every 37 items, as the screens flag them.
        runTask(database.run([](SqlConnection& c) {
            // The favourites read can match across libraries only if an item has the same row id
            // in each, which is why the parts are stored one after another in list order. ANALYZE
            // comes last so that its statistics cover every row.
            c.execScript(QStringLiteral("UPDATE channels SET is_favorite = 1 WHERE id % 37 = 0; ANALYZE;"));
        }));
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Line buffering shows progress during the long seeding even when the output goes to a pipe.
    // It has to be set before anything is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 6000;
    std::vector<int> spreads;
    // A spread of one would only repeat the baseline, so 1, 0 or text that is not a number becomes
    // 2.
    for (int i = 2; i < argc; ++i)
        spreads.push_back(std::max(2, QString(argv[i]).toInt()));
    if (spreads.empty())
        spreads = {20, 200, 2000};
    const QList<ChannelItem> items = bench::generateCatalog(count, QString());

    Library one(items, 1);
    std::map<std::string, std::pair<QString, double>> alone;
    std::printf("%d items, median of %d runs, over every source\n", count, kRuns);
    std::printf("%-34s %10s", "read", "1 source");
    for (int sources : spreads)
        std::printf(" %10d", sources);
    std::printf("\n");
    for (const Read& read : reads()) {
        // The answer is taken before the timing starts, so the first, cold read stays out of the
        // median.
        const QString answer = read.run(one.repository);
        alone[read.name] = {answer, bench::medianMillis(kRuns, [&] { read.run(one.repository); })};
    }

    bool allMet = true;
    std::map<std::string, std::vector<std::pair<double, const char*>>> rows;
    for (int sources : spreads) {
        QElapsedTimer seeding;
        seeding.start();
        Library spread(items, sources);
        std::printf("(%d sources stored in %.1f s)\n", sources, seeding.elapsed() / 1000.0);
        for (const Read& read : reads()) {
            const auto& [expected, baseMs] = alone[read.name];
            QString answer;
            try {
                answer = read.run(spread.repository);
            } catch (const OrvikError& error) {
                std::printf("%s over %d sources failed: %s\n", read.name, sources, qPrintable(error.message()));
                allMet = false;
                // A failed read still fills its column; without this entry, later spreads would
                // print under the wrong heading.
                rows[read.name].push_back({-1, "FAILED"});
                continue;
            }
            const bool same = answer == expected;
            const double ms = bench::medianMillis(kRuns, [&] { read.run(spread.repository); });
            // The bound at 200 sources holds up to 200; past it, 100 ms.
            const double bound = sources <= 200 ? std::max(3 * baseMs, 20.0) : 100.0;
            const bool met = same && ms <= bound;
            allMet = allMet && met;
            // A wrong answer is reported as such even when it came in time.
            rows[read.name].push_back({ms, !same ? "DIFFERS" : met ? "met" : "MISSED"});
        }
    }
    // Walks the list rather than the map, which would sort the rows by name.
    for (const Read& read : reads()) {
        std::printf("%-34s %7.2f ms", read.name, alone[read.name].second);
        for (const auto& [ms, verdict] : rows[read.name])
            std::printf(" %7.2f ms %s", ms, verdict);
        std::printf("\n");
    }
    std::printf("targets: the same answer as one source; at most 3x the one-source figure or 20 ms up to 200 "
                "sources, 100 ms past them: %s\n",
                allMet ? "met" : "MISSED");
    return allMet ? 0 : 1;
}
