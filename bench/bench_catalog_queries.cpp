// Page, folder, count and search latencies over 500,000 items of one source (or the
// count given as the first argument).
#include "catalog_bench_data.h"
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
    orvik::testing::runTask(repository.replaceSource(source, bench::generateCatalog(count, sourceId)));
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
    report("search 'amor' in movies, first page", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(repository.channels(
                   2025, {.kind = ContentKind::movies, .sourceId = sourceId, .limit = 120, .search = "amor"}));
           }));
    report("search '4242' in movies (rare), first page", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(repository.channels(
                   2025, {.kind = ContentKind::movies, .sourceId = sourceId, .limit = 120, .search = "4242"}));
           }));
    // A search that matches nothing reads every row of the section, so it is the
    // slowest; one with an accented capital folds beyond ASCII on both sides.
    report("search 'ÚLTIMA' in movies (accented), first page", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(repository.channels(
                   2025, {.kind = ContentKind::movies, .sourceId = sourceId, .limit = 120, .search = "ÚLTIMA"}));
           }));
    report("count of movies matching '4242'", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(
                   repository.channelCount({.kind = ContentKind::movies, .search = "4242", .sourceId = sourceId}));
           }));
    report("search '4242' in every section, first page", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(
                   repository.channels(2025, {.sourceId = sourceId, .limit = 120, .search = "4242"}));
           }));
    report("search 'ação' in series folders, first page", bench::medianMillis(runs, [&] {
               orvik::testing::runTask(repository.seriesCollections({.search = "ação", .sourceId = sourceId}));
           }));
    return 0;
}
