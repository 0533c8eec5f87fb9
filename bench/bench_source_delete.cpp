// Deleting a 150,000-item source (or the count given, over seven rounds or the count
// given second) beside a 12,000-item one that stays: the application's deletion, in
// steps that give the freed pages back to the disk as they go, against the plain
// delete of the same rows (one DELETE of the source, its rows going through the
// cascade, in one transaction, nothing given back), each on its own copy of the same
// file in the same round. The target: the deletion within 2x the plain delete.
#include "bench_library.h"
#include "bench_support.h"
#include "catalog_bench_data.h"
#include "data/database/app_database.h"
#include "data/repositories/playlist_repository.h"
#include "support/run_task.h"
#include "video/video_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace orvik;
using orvik::bench::importStaged;
using orvik::bench::megabytes;
using orvik::bench::sizeOf;

namespace {

const QString kKept = QStringLiteral("kept");
const QString kDropped = QStringLiteral("dropped");

double databaseCpuSeconds(AppDatabase& database)
{
    return orvik::testing::runTask(database.run([](SqlConnection&) { return bench::threadCpuSeconds(); }));
}

qint64 pragma(AppDatabase& database, const QString& name)
{
    return orvik::testing::runTask(database.run(
        [name](SqlConnection& c) { return c.scalar(QStringLiteral("PRAGMA ") + name).value_or(Value(0)).toInt(); }));
}

struct Cost {
    double ms = 0;
    double cpu = 0;
    qint64 fileBytes = 0;
    qint64 logBytes = 0;
    qint64 freePages = 0;
};

// Runs `deletion` over a fresh copy of the library file, opened as the application
// opens it, and measures it.
Cost deletionCost(const QString& libraryFile, const std::function<void(AppDatabase&, PlaylistRepository&)>& deletion)
{
    QTemporaryDir folder;
    AppDatabase database(folder.path());
    QFile::copy(libraryFile, database.path());
    PlaylistRepository repository(database);
    orvik::testing::runTask(database.instance());
    orvik::testing::runTask(database.idle());
    Cost cost;
    const double cpuBefore = databaseCpuSeconds(database);
    QElapsedTimer timer;
    timer.start();
    deletion(database, repository);
    cost.ms = double(timer.nsecsElapsed()) / 1e6;
    cost.cpu = (databaseCpuSeconds(database) - cpuBefore) * 1000;
    cost.fileBytes = sizeOf(database.path());
    cost.logBytes = sizeOf(database.path() + QStringLiteral("-wal"));
    cost.freePages = pragma(database, QStringLiteral("freelist_count"));
    const qint64 left = orvik::testing::runTask(database.run([](SqlConnection& c) {
        return c.scalar(QStringLiteral("SELECT COUNT(*) FROM channels WHERE source_id = ?1"), {kDropped})
            .value_or(Value(0))
            .toInt();
    }));
    if (left != 0)
        std::printf("  the deletion left %lld items of the source\n", static_cast<long long>(left));
    orvik::testing::runTask(database.close());
    return cost;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    // What the host does first: the allocator's settings decide what freeing costs.
    video::boundAllocatorArenas();
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString(argv[1]).toInt()) : 150000;
    const int rounds = argc > 2 ? std::max(1, QString(argv[2]).toInt()) : 7;

    // The library is made once and closed, its log folded in; every measurement
    // starts from a copy of that file.
    QTemporaryDir made;
    QString libraryFile;
    {
        AppDatabase database(made.path());
        PlaylistRepository repository(database);
        importStaged(repository, kKept, 12000);
        importStaged(repository, kDropped, count);
        libraryFile = database.path();
        orvik::testing::runTask(database.close());
    }
    std::printf("library: %d items kept, %d deleted; file %.1f MB\n", 12000, count,
                megabytes(sizeOf(libraryFile)));

    QList<double> plainMs, plainCpu, stepMs, stepCpu;
    Cost plain, stepwise;
    for (int round = 0; round < rounds; ++round) {
        plain = deletionCost(libraryFile, [](AppDatabase& database, PlaylistRepository&) {
            orvik::testing::runTask(database.run([](SqlConnection& c) {
                SqlTransaction transaction(c);
                c.execute(QStringLiteral("DELETE FROM sources WHERE id = ?1"), {kDropped});
                transaction.commit();
            }));
        });
        stepwise = deletionCost(libraryFile, [](AppDatabase&, PlaylistRepository& repository) {
            orvik::testing::runTask(repository.deleteSource(kDropped));
        });
        plainMs.append(plain.ms);
        plainCpu.append(plain.cpu);
        stepMs.append(stepwise.ms);
        stepCpu.append(stepwise.cpu);
        std::printf("round %d: plain delete %.0f ms, deletion with its reclaim %.0f ms = %.2fx\n", round + 1, plain.ms,
                    stepwise.ms, stepwise.ms / plain.ms);
    }
    std::printf("after the last round: plain delete leaves file %.1f MB, log %.1f MB, %lld free pages; "
                "the deletion leaves file %.1f MB, log %.1f MB, %lld free pages\n",
                megabytes(plain.fileBytes), megabytes(plain.logBytes), static_cast<long long>(plain.freePages),
                megabytes(stepwise.fileBytes), megabytes(stepwise.logBytes),
                static_cast<long long>(stepwise.freePages));
    const double plainMedian = median(plainMs);
    const double stepMedian = median(stepMs);
    const double ratio = stepMedian / plainMedian;
    std::printf("medians of %d rounds:\n", rounds);
    std::printf("plain delete of the %d-item source in one transaction: %.0f ms, database thread CPU %.0f ms\n", count,
                plainMedian, median(plainCpu));
    std::printf("deletion of the %d-item source with its reclaim: %.0f ms, %.2fx the plain delete (target <= 2x) %s; "
                "database thread CPU %.0f ms = %.2fx the plain delete's\n",
                count, stepMedian, ratio, bench::verdict(ratio <= 2.0), median(stepCpu),
                median(stepCpu) / median(plainCpu));
    return bench::finish();
}
