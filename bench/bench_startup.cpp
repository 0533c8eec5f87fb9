// Start-up on a library of 200,000 items: from the application's entry (the state
// object, its database and the root view) to the first frame that shows the home menu.
//
//   bench_startup [items] [sources]
//
// With a number of sources, the items are shared out among that many playlists.
#include "ui_bench_support.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace orvik;

// Seeds a temporary database folder, starts the application's root view on it in a bench window,
// and spins until the home menu exists and a later frame has been swapped. The marks come from the
// host's clock and are printed as distances from one start mark. Once the view is deleted, the
// same folder is opened again through a separate repository to time storage steps singly.
int main(int argc, char** argv)
{
    // QGuiApplication picks its platform plugin while it is constructed, so this has to run before
    // it.
    bench::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    // toInt gives 0 for text that is not a number, which skips the seeding below and measures an
    // unseeded folder.
    const int count = argc > 1 ? QString(argv[1]).toInt() : 200000;
    const int sources = argc > 2 ? std::max(1, QString(argv[2]).toInt()) : 1;

    // Declared before the host so that it is destroyed after it, on the early returns too: the
    // folder must outlast whatever has files open in it.
    QTemporaryDir dir;
    const QString databases = QDir(dir.path()).filePath(QStringLiteral("databases"));
    QElapsedTimer seeding;
    seeding.start();
    // The generated list lives only in this block, so it is destroyed before the first memory
    // figure is read.
    if (count > 0) {
        const QList<ChannelItem> all = bench::generateCatalog(count, QString());
        bench::seedSpread(databases, all, sources);
    }
    std::printf("%d items in %d source(s) stored in %.1f s (not timed below)\n", count, sources,
                seeding.elapsed() / 1000.0);
    std::printf("platform %s, scene graph %s\n", qPrintable(QGuiApplication::platformName()),
                qPrintable(QQuickWindow::sceneGraphBackend().isEmpty() ? QStringLiteral("default")
                                                                       : QQuickWindow::sceneGraphBackend()));

    bench::BenchWindow host;
    const QByteArray memoryBefore = bench::memoryLine();
    const qint64 start = host.now();
    if (!host.startApplication(databases, QStringLiteral(ORVIK_BENCH_ASSETS))) {
        std::printf("the root view did not load\n");
        return 1;
    }
    const qint64 rootMade = host.now();
    qint64 finished = -1;
    qint64 menuSeen = -1;
    // Each mark is taken once, on the first pass that sees its condition; -1 means not yet.
    // Finding the menu in the item tree does not prove it was drawn, so the wait goes on to a swap
    // after that mark: with the menu seen at 900 ms, a swap at 880 does not count but one at 915
    // does.
    const bool shown = bench::spinUntil([&] {
        if (finished < 0 && host.state->startupFinished())
            finished = host.now();
        if (menuSeen < 0 && bench::findNamed(host.root, QStringLiteral("homeMenu")))
            menuSeen = host.now();
        return menuSeen >= 0 && host.firstSwapAfter(menuSeen) >= 0;
    });
    if (!shown) {
        std::printf("the home menu did not show within a minute\n");
        return 1;
    }
    const qint64 firstFrame = host.firstSwapAfter(rootMade);
    std::printf("root view created                 %8.1f ms\n", bench::ms(rootMade - start));
    if (firstFrame >= 0)
        std::printf("first frame (start-up view)       %8.1f ms\n", bench::ms(firstFrame - start));
    std::printf("start-up finished (state ready)   %8.1f ms\n", bench::ms(finished - start));
    std::printf("home menu in the item tree        %8.1f ms\n", bench::ms(menuSeen - start));
    const double total = bench::ms(host.firstSwapAfter(menuSeen) - start);
    // The run's only counted target, so it alone decides what finish() returns; exactly 1500 ms is
    // a miss.
    std::printf("first frame showing the home menu %8.1f ms  (target < 1500 ms: %s)\n", total,
                bench::verdict(total < 1500));
    std::printf("sources %d\nresident memory before the entry %s\n                at the home menu %s\n",
                host.state->sourceCount(), memoryBefore.constData(), bench::memoryLine().constData());

    delete host.root;
    // Lets the database close before the folder goes.
    bench::spinUntil([] { return false; }, 500);

    // Where the start-up's time on a large library goes: its storage steps, again on
    // a connection of its own (the file is in the system's cache by now).
    {
        AppDatabase database(databases);
        PlaylistRepository repository(database);
        QElapsedTimer step;
        // One timer serves every step and is restarted just before each, so printing is not
        // counted: 2,500,000 ns shows as 2.5 ms.
        auto timed = [&](const char* what, auto&& run) {
            step.restart();
            run();
            std::printf("  %-34s %8.1f ms\n", what, step.nsecsElapsed() / 1e6);
        };
        std::printf("start-up's storage steps, one by one:\n");
        timed("open and migrate the database", [&] { orvik::testing::runTask(database.instance()); });
        timed("clean up staged imports", [&] { orvik::testing::runTask(repository.cleanupStagedImports()); });
        timed("reclassify legacy live groups", [&] { orvik::testing::runTask(repository.reclassifyLegacyLiveGroups()); });
        timed("repair legacy series grouping", [&] { orvik::testing::runTask(repository.repairLegacySeriesGrouping()); });
        // The reads that filter on this id cover one playlist, not the whole library when the
        // items are shared out.
        const QString source = QStringLiteral("manual:1");
        timed("list the sources", [&] { orvik::testing::runTask(repository.sources()); });
        timed("first page of live channels", [&] {
            orvik::testing::runTask(repository.channels(2025, {.kind = ContentKind::live, .sourceId = source, .limit = 120}));
        });
        timed("count of live channels", [&] {
            orvik::testing::runTask(repository.channelCount({.kind = ContentKind::live, .sourceId = source}));
        });
        timed("group counts of live channels", [&] {
            orvik::testing::runTask(repository.groupCounts(ContentKind::live, source));
        });
        orvik::testing::runTask(database.close());
    }
    return bench::finish();
}
