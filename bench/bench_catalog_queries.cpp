// Page, folder, count and search latencies over 500,000 items of one source (or the
// count given as the first argument). Each search is also checked for what it finds:
// its count and first page against the items that match, counted in memory, so a
// search that finds the wrong rows (every row, or none) cannot pass for a fast one.
// Exits non-zero when one finds otherwise.
#include "bench_support.h"
#include "catalog_bench_data.h"
#include "data/catalog_search.h"
#include "data/database/app_database.h"
#include "data/repositories/playlist_repository.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

using namespace orvik;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 500000;
    const QString sourceId = QStringLiteral("manual:1");
    QTemporaryDir dir;
    AppDatabase database(dir.path());
    PlaylistRepository repository(database);
    const PlaylistSource source = bench::benchSource(sourceId);
    const QList<ChannelItem> items = bench::generateCatalog(count, sourceId);
    orvik::testing::runTask(repository.replaceSource(source, items));
    orvik::testing::runTask(database.run([](SqlConnection& c) { c.execScript(QStringLiteral("ANALYZE")); }));

    constexpr int runs = 21;
    auto report = [](const char* what, double ms) { std::printf("%-52s %8.2f ms\n", what, ms); };
    const std::pair<const char*, CatalogSortMode> modes[] = {
        {"movies page, alphabeticalAscending", CatalogSortMode::alphabeticalAscending},
        {"movies page, alphabeticalDescending", CatalogSortMode::alphabeticalDescending},
        {"movies page, playlistOrder", CatalogSortMode::playlistOrder},
        {"movies page, recentMoviesThenAlphabetical", CatalogSortMode::recentMoviesThenAlphabetical},
        {"movies page, newestFirst", CatalogSortMode::newestFirst},
    };
    std::printf("%d items in one source, median of %d runs\n", count, runs);
    for (const auto& [what, mode] : modes) {
        report(what, bench::medianMillis(runs, [&, mode = mode] {
                   orvik::testing::runTask(repository.channels(
                       2025, {.kind = ContentKind::movies, .mode = mode, .sourceId = sourceId, .limit = 120}));
               }));
    }
    report("movies page 50, alphabeticalAscending (offset 6000)", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(repository.channels(2025, {.kind = ContentKind::movies, .sourceId = sourceId,
                                                        .limit = 120, .offset = 6000}));
           }));
    report("series folder page, alphabeticalAscending", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(repository.seriesCollections({.sourceId = sourceId}));
           }));
    report("series folder page, playlistOrder", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(
                   repository.seriesCollections({.mode = CatalogSortMode::playlistOrder, .sourceId = sourceId}));
           }));
    report("count of movies", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(repository.channelCount({.kind = ContentKind::movies, .sourceId = sourceId}));
           }));
    report("group counts of movies", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(repository.groupCounts(ContentKind::movies, sourceId));
           }));
    report("group counts of series", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(repository.groupCounts(ContentKind::series, sourceId));
           }));
    // What each search must find, counted in memory; the verdict goes beside its figure.
    bool allFound = true;
    auto searchIn = [&](const char* what, std::optional<ContentKind> kind, const QString& search) {
        const CatalogSearch searched(search);
        qint64 expected = 0;
        for (const ChannelItem& item : items)
            expected += (!kind || item.kind == *kind) && (searched.matches(item.name) || searched.matches(item.groupName));
        const qint64 counted = orvik::testing::runTask(
            repository.channelCount({.kind = kind, .search = search, .sourceId = sourceId}));
        const qsizetype paged = orvik::testing::runTask(
            repository.channels(2025, {.kind = kind, .sourceId = sourceId, .limit = 120, .search = search})).size();
        const bool found = counted == expected && paged == std::min<qint64>(expected, 120);
        allFound = allFound && found;
        const double ms = bench::medianMillis(runs, [&] {
            orvik::testing::runTask(
                repository.channels(2025, {.kind = kind, .sourceId = sourceId, .limit = 120, .search = search}));
        });
        std::printf("%-52s %8.2f ms  %lld found: %s\n", what, ms, static_cast<long long>(counted),
                    found ? "ok" : qPrintable(QStringLiteral("WRONG, %1 match").arg(expected)));
    };
    searchIn("search 'amor' in movies, first page", ContentKind::movies, "amor");
    searchIn("search '4242' in movies (rare), first page", ContentKind::movies, "4242");
    // A search that matches nothing reads every row of the section, so it is the
    // slowest; one with an accented capital folds beyond ASCII on both sides.
    searchIn("search 'ÚLTIMA' in movies (accented), first page", ContentKind::movies, "ÚLTIMA");
    // Words of other scripts are looked for in the keys as Latin ones are; a search
    // without words ('★') in the names themselves, and never finds every row.
    searchIn("search 'россия' in movies (Cyrillic), first page", ContentKind::movies, "россия");
    searchIn("search '★' in movies (no words), first page", ContentKind::movies, "★");
    report("count of movies matching '4242'", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(
                   repository.channelCount({.kind = ContentKind::movies, .search = "4242", .sourceId = sourceId}));
           }));
    searchIn("search '4242' in every section, first page", std::nullopt, "4242");
    report("search 'ação' in series folders, first page", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(repository.seriesCollections({.search = "ação", .sourceId = sourceId}));
           }));
    std::printf("searches find what they must: %s\n", bench::verdict(allFound));
    return bench::finish();
}
