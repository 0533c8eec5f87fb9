// Staged import of a 200,000-item playlist in batches of 1000, against the floor that
// SQLite sets for this schema: the same rows copied with one INSERT ... SELECT from
// an unindexed temporary table into a fresh channels table, which is the upkeep of
// its indexes alone. Then re-imports of the same source: nothing changed, a tenth of
// the items changed, every item changed, and every stable key new. Prints each
// import as a ratio to that floor, measured in the same run. Then the same items
// written as a playlist file is, in one job: into a new source, then every item
// changed over it. Last, beside another large source, a new source and a re-import
// with every item changed and a refresh with every stable key new, each with one read
// of the sources, one page of the live section and one page far into the movies
// issued half-way, printing how long the reads waited for their answers and
// what the imports cost against the same imports without the reads.
//
// With `--reads [count] [held]` (1,000,000 and 300,000 by default) it imports that
// many items into a new source in an empty library against the floor of that size,
// then twice beside another source of `held` items, without and with the reads
// half-way.
// With `--write [count]` it imports them twice, without and with one save of an
// offline download's progress issued half-way.
//
// Each import starts once the database thread is idle, so the log left by the one
// before has been folded back into the file, as it is between a user's imports.
#include "bench_support.h"
#include "catalog_bench_data.h"
#include "catalog_floor.h"
#include "data/catalog_ordering.h"
#include "data/database/app_database.h"
#include "data/repositories/offline_download_repository.h"
#include "data/repositories/playlist_repository.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <cstdio>
#include <optional>

using namespace orvik;
using bench::Cost;
using bench::databaseCpuSeconds;
using bench::floorCost;
using bench::secondsOf;

namespace {

// The items with every `every`-th one changed the way a provider's list changes
// between downloads (a new address and a renamed title), keys kept; or, with
// `newKeys`, every item under a key the source has never had.
QList<ChannelItem> changed(QList<ChannelItem> items, int every, const QString& mark, bool newKeys = false)
{
    for (qsizetype i = 0; i < items.size(); i += every) {
        ChannelItem& item = items[i];
        if (newKeys) {
            item.stableKey += mark;
            continue;
        }
        item.streamUrl += QStringLiteral("?v=") + mark;
        item.name += QStringLiteral(" ") + mark;
    }
    return items;
}

struct Timing {
    double total = 0;
    double commit = 0;
    double cpu = 0;
};

// How long one read of the sources, then one page of the live section and then the
// movies' page at kFarOffset, issued half-way through an import, waited for
// their answers, and what they read; negative until answered.
constexpr int kFarOffset = 50000;
struct ReadWaits {
    // The same reads with no import running, just before it began: what the reads
    // cost by themselves.
    struct Alone {
        double sourcesMs = -1;
        double pageMs = -1;
        double farPageMs = -1;
    } alone;
    double sourcesMs = -1;
    double pageMs = -1;
    double farPageMs = -1;
    qsizetype sources = -1;
    qsizetype pageItems = -1;
    qsizetype farPageItems = -1;
};

QCoro::Task<> readDuringImport(PlaylistRepository& repository, ReadWaits& waits)
{
    QElapsedTimer timer;
    timer.start();
    auto sources = repository.sources();
    waits.sources = (co_await sources).size();
    waits.sourcesMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    auto page = repository.channels(2025, {.kind = ContentKind::live, .limit = 120});
    waits.pageItems = (co_await page).size();
    waits.pageMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    auto farPage = repository.channels(2025, {.kind = ContentKind::movies, .limit = 120, .offset = kFarOffset});
    waits.farPageItems = (co_await farPage).size();
    waits.farPageMs = double(timer.nsecsElapsed()) / 1e6;
}

// How long a small write issued half-way through an import waited for its answer.
QCoro::Task<> writeDuringImport(AppDatabase& database, double& waitedMs)
{
    QElapsedTimer timer;
    timer.start();
    OfflineDownloadRepository downloads(database);
    OfflineDownload download;
    download.downloadKey = QStringLiteral("item|manual:1|bench");
    download.item.name = QStringLiteral("Filme");
    download.status = OfflineDownloadStatus::downloading;
    download.bytesReceived = 1048576;
    download.createdAt = Instant::now();
    download.updatedAt = download.createdAt;
    auto saving = downloads.saveProgress(download);
    co_await saving;
    waitedMs = double(timer.nsecsElapsed()) / 1e6;
}

// Imports in batches of 1000, once the database thread is idle; with `waits`, the
// reads are issued after half the batches, and with `writeWaitMs` one small write,
// and the import goes on without waiting for them.
Timing stagedImport(bench::BenchLibrary& library, const QList<ChannelItem>& items, const PlaylistSource& source,
                    ReadWaits* waits = nullptr, double* writeWaitMs = nullptr)
{
    AppDatabase& database = library.database();
    PlaylistRepository& repository = library.repository;
    orvik::testing::runTask(database.idle());
    if (waits) {
        ReadWaits first;
        orvik::testing::runTask(readDuringImport(repository, first));
        waits->alone = {first.sourcesMs, first.pageMs, first.farPageMs};
        orvik::testing::runTask(database.idle());
    }
    Timing timing;
    std::optional<QCoro::Task<>> besides; // the reads or the write half-way
    const double cpuBefore = databaseCpuSeconds(database);
    timing.total = secondsOf([&] {
        const PlaylistImportSession staged = orvik::testing::runTask(repository.beginSourceImport(source));
        for (qsizetype start = 0; start < items.size(); start += 1000) {
            if (waits && !besides && start >= items.size() / 2)
                besides.emplace(readDuringImport(repository, *waits));
            if (writeWaitMs && !besides && start >= items.size() / 2)
                besides.emplace(writeDuringImport(database, *writeWaitMs));
            orvik::testing::runTask(repository.appendSourceImport(staged, items.mid(start, 1000)));
        }
        timing.commit = secondsOf([&] { orvik::testing::runTask(repository.commitSourceImport(staged, source)); });
    });
    timing.cpu = databaseCpuSeconds(database) - cpuBefore;
    // Reads or a write not answered by the end of the import are waited for here, and show it.
    if (besides)
        orvik::testing::runTask(std::move(*besides));
    return timing;
}

// The items written in one job, as a playlist file read into memory is.
Timing wholeReplacement(bench::BenchLibrary& library, const QList<ChannelItem>& items,
                        const PlaylistSource& source)
{
    AppDatabase& database = library.database();
    PlaylistRepository& repository = library.repository;
    orvik::testing::runTask(database.idle());
    Timing timing;
    const double cpuBefore = databaseCpuSeconds(database);
    timing.total = secondsOf([&] { orvik::testing::runTask(repository.replaceSource(source, items)); });
    timing.commit = timing.total;
    timing.cpu = databaseCpuSeconds(database) - cpuBefore;
    return timing;
}

// `target` is the most the import may cost as a multiple of the floor, if it has one.
void report(const char* what, int count, Timing timing, Cost floor, std::optional<double> target = {},
            const char* path = "staged import")
{
    const double ratio = timing.total / floor.seconds;
    const QByteArray targetText =
        target ? QStringLiteral(" (target <= %1x: %2)").arg(*target, 0, 'f', 1).arg(bench::verdict(ratio <= *target)).toUtf8()
               : QByteArray();
    std::printf("%s, %s: %d items in %.2f s (commit %.2f s) = %.0f items/s, %.2fx the floor%s; "
                "database thread CPU %.2f s = %.2fx the floor's\n",
                path, what, count, timing.total, timing.commit, count / timing.total, ratio, targetText.constData(),
                timing.cpu, timing.cpu / floor.cpu);
}

// The reads must have found the library's other source and a full page of its live
// channels: an empty library answers at once and proves nothing.
void reportReads(const char* what, ReadWaits waits)
{
    const bool read = waits.sources >= 1 && waits.pageItems == 120 && waits.farPageItems == 120;
    const bool met = read && waits.sourcesMs <= 100 && waits.pageMs <= 100 && waits.farPageMs <= 100;
    std::printf("reads half-way through the %s: %lld sources answered after %.1f ms, the first page of the live "
                "section (%lld items) after %.1f ms, the movies' page at %d (%lld items) after %.1f ms "
                "(target <= 100 ms each, over full pages: %s); with no import running %.1f, %.1f and %.1f ms\n",
                what, static_cast<long long>(waits.sources), waits.sourcesMs, static_cast<long long>(waits.pageItems),
                waits.pageMs, kFarOffset, static_cast<long long>(waits.farPageItems), waits.farPageMs, bench::verdict(met),
                waits.alone.sourcesMs, waits.alone.pageMs, waits.alone.farPageMs);
}

// The same import with the reads half-way against it without them.
void reportReadsCost(const char* what, Timing withReads, Timing plain)
{
    const double ratio = withReads.total / plain.total;
    std::printf("the %s with the reads half-way took %.2fx the same import without them (target <= 1.1x: %s)\n", what,
                ratio, bench::verdict(ratio <= 1.1));
}

// A library that already holds another source of `count` items, as the one a user
// adds a second large list to.
void holdAnotherSource(bench::BenchLibrary& library, int count)
{
    const QList<ChannelItem> held = bench::generateCatalog(count, QStringLiteral("manual:0"), 11);
    orvik::testing::runTask(library.repository.replaceSource(bench::benchSource(QStringLiteral("manual:0")), held));
}

// The floor measured before and after the imports, and the mean of both, since the
// load of a shared machine drifts over the run.
Cost meanFloor(Cost before, Cost after)
{
    const Cost floor{(before.seconds + after.seconds) / 2, (before.cpu + after.cpu) / 2};
    std::printf("floor (mean of both): %.2f s, database thread CPU %.2f s\n", floor.seconds, floor.cpu);
    return floor;
}

// A new source of `count` items into an empty library, then beside another source of
// `held` items without and with the reads half-way.
int compareReadsInALargeImport(int count, int held)
{
    const QList<ChannelItem> items = bench::generateCatalog(count, QStringLiteral("manual:1"));
    const PlaylistSource source = bench::benchSource(QStringLiteral("manual:1"));
    const Cost before = floorCost(items, source);
    Timing plain;
    {
        bench::BenchLibrary library;
        orvik::testing::runTask(library.database().instance());
        plain = stagedImport(library, items, source);
    }
    Timing beside;
    {
        bench::BenchLibrary library;
        holdAnotherSource(library, held);
        beside = stagedImport(library, items, source);
    }
    Timing withReads;
    ReadWaits waits;
    {
        bench::BenchLibrary library;
        holdAnotherSource(library, held);
        withReads = stagedImport(library, items, source, &waits);
    }
    const Cost floor = meanFloor(before, floorCost(items, source));
    report("new source", count, plain, floor, 1.5);
    const QByteArray besideText = QByteArray("new source beside ") + QByteArray::number(held) + " items";
    report(besideText.constData(), count, beside, floor);
    report((besideText + ", reads half-way").constData(), count, withReads, floor);
    reportReadsCost("import beside the other source", withReads, beside);
    reportReads("new source", waits);
    return bench::finish();
}

// A new source of `count` items, imported without and then with one small write half-way.
int compareAWriteInALargeImport(int count)
{
    const QList<ChannelItem> items = bench::generateCatalog(count, QStringLiteral("manual:1"));
    const PlaylistSource source = bench::benchSource(QStringLiteral("manual:1"));
    Timing plain;
    {
        bench::BenchLibrary library;
        orvik::testing::runTask(library.database().instance());
        plain = stagedImport(library, items, source);
    }
    Timing withWrite;
    double waitedMs = -1;
    {
        bench::BenchLibrary library;
        orvik::testing::runTask(library.database().instance());
        withWrite = stagedImport(library, items, source, nullptr, &waitedMs);
    }
    std::printf("staged import, new source: %d items in %.2f s (commit %.2f s); with one offline download's progress "
                "saved half-way: %.2f s (commit %.2f s) = %.2fx; the write was answered after %.1f ms\n",
                count, plain.total, plain.commit, withWrite.total, withWrite.commit, withWrite.total / plain.total,
                waitedMs);
    return bench::finish();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QString(argv[1]) == QStringLiteral("--reads"))
        return compareReadsInALargeImport(argc > 2 ? QString(argv[2]).toInt() : 1000000,
                                          argc > 3 ? QString(argv[3]).toInt() : 300000);
    if (argc > 1 && QString(argv[1]) == QStringLiteral("--write"))
        return compareAWriteInALargeImport(argc > 2 ? QString(argv[2]).toInt() : 1000000);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 200000;
    const int existing = argc > 2 ? QString(argv[2]).toInt() : 300000;
    const QList<ChannelItem> items = bench::generateCatalog(count, QStringLiteral("manual:1"));
    const PlaylistSource source = bench::benchSource(QStringLiteral("manual:1"));
    const QList<ChannelItem> tenth = changed(items, 10, QStringLiteral("2"));
    const QList<ChannelItem> every = changed(items, 1, QStringLiteral("3"));
    const QList<ChannelItem> rekeyed = changed(items, 1, QStringLiteral("n"), true);

    // The floor is measured before and after the imports, and the ratios use its
    // mean, since the load of a shared machine drifts over the run.
    const Cost before = floorCost(items, source);

    Timing fresh;
    Timing same;
    Timing tenthChanged;
    Timing everyChanged;
    Timing keysNew;
    {
        bench::BenchLibrary library;
        orvik::testing::runTask(library.database().instance());
        fresh = stagedImport(library, items, source);
        // Each re-import replaces the rows the one before it left.
        same = stagedImport(library, items, source);
        tenthChanged = stagedImport(library, tenth, source);
        everyChanged = stagedImport(library, every, source);
        keysNew = stagedImport(library, rekeyed, source);
    }

    // A new source beside a large library: every index is already deep. Then every
    // item changed over it, the counterpart of the re-import with the reads below.
    Timing intoLarge;
    Timing everyChangedBeside;
    Timing keysNewBeside;
    {
        bench::BenchLibrary library;
        holdAnotherSource(library, existing);
        intoLarge = stagedImport(library, items, source);
        everyChangedBeside = stagedImport(library, every, source);
        keysNewBeside = stagedImport(library, rekeyed, source);
    }

    // A playlist file is read into memory and replaces its source in one job.
    Timing wholeFresh;
    Timing wholeEveryChanged;
    {
        bench::BenchLibrary library;
        orvik::testing::runTask(library.database().instance());
        wholeFresh = wholeReplacement(library, items, source);
        wholeEveryChanged = wholeReplacement(library, every, source);
    }

    // Reads issued half-way through a new source and through a re-import over it, in
    // a library that holds the other large source, so the reads have rows to read.
    Timing freshWithReads;
    Timing everyChangedWithReads;
    Timing keysNewWithReads;
    ReadWaits freshWaits;
    ReadWaits everyChangedWaits;
    ReadWaits keysNewWaits;
    {
        bench::BenchLibrary library;
        holdAnotherSource(library, existing);
        freshWithReads = stagedImport(library, items, source, &freshWaits);
        everyChangedWithReads = stagedImport(library, every, source, &everyChangedWaits);
        keysNewWithReads = stagedImport(library, rekeyed, source, &keysNewWaits);
    }

    const Cost floor = meanFloor(before, floorCost(items, source));
    report("new source", count, fresh, floor, 1.5);
    report("re-import, nothing changed", count, same, floor, 0.3);
    report("re-import, a tenth changed", count, tenthChanged, floor);
    report("re-import, every item changed", count, everyChanged, floor, 2.0);
    report("re-import, every stable key new", count, keysNew, floor);
    const QByteArray beside = QByteArray("new source beside ") + QByteArray::number(existing) + " items";
    report(beside.constData(), count, intoLarge, floor);
    report((beside + ", then every item changed").constData(), count, everyChangedBeside, floor);
    report((beside + ", then every stable key new").constData(), count, keysNewBeside, floor);
    report("new source", count, wholeFresh, floor, {}, "whole replacement");
    report("every item changed", count, wholeEveryChanged, floor, {}, "whole replacement");
    report((beside + ", reads half-way").constData(), count, freshWithReads, floor);
    report((beside + ", then every item changed, reads half-way").constData(), count, everyChangedWithReads, floor);
    report((beside + ", then every stable key new, reads half-way").constData(), count, keysNewWithReads, floor);
    reportReadsCost("new source beside the other", freshWithReads, intoLarge);
    reportReadsCost("re-import with every item changed beside the other", everyChangedWithReads, everyChangedBeside);
    reportReadsCost("refresh with every stable key new beside the other", keysNewWithReads, keysNewBeside);
    reportReads("new source", freshWaits);
    reportReads("re-import with every item changed", everyChangedWaits);
    reportReads("refresh with every stable key new", keysNewWaits);
    return bench::finish();
}
