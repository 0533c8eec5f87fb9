// Staged import of a 200,000-item playlist into a fresh file, in batches of 1000.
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
    const int count = argc > 1 ? QString(argv[1]).toInt() : 200000;
    const QList<ChannelItem> items = bench::generateCatalog(count, QStringLiteral("manual:1"));
    QTemporaryDir dir;
    AppDatabase database(dir.path());
    PlaylistRepository repository(database);
    orvik::testing::runTask(database.instance());

    const PlaylistSource source = bench::benchSource(QStringLiteral("manual:1"));

    auto importAll = [&] {
        QElapsedTimer timer;
        timer.start();
        const PlaylistImportSession staged = orvik::testing::runTask(repository.beginSourceImport(source));
        for (qsizetype start = 0; start < items.size(); start += 1000)
            orvik::testing::runTask(repository.appendSourceImport(staged, items.mid(start, 1000)));
        orvik::testing::runTask(repository.commitSourceImport(staged, source));
        return double(timer.nsecsElapsed()) / 1e9;
    };
    const double seconds = importAll();
    // A re-import of the same source also moves the staged rows over at commit.
    const double reimport = importAll();

    std::printf("staged import, new source: %d items in %.2f s = %.0f items/s\n", count, seconds, count / seconds);
    std::printf("staged import, re-import:  %d items in %.2f s = %.0f items/s\n", count, reimport, count / reimport);
    return 0;
}
