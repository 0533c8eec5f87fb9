// The space a library gives back: a 12,000-item source is kept, a 120,000-item
// source is imported beside it (staged in batches of 1000, as a playlist download
// is) and deleted. Prints the file and its log after the import, after the deletion
// and after a clean close, against a VACUUMed copy of what the file then holds; the
// file and log after the deletion must stay within 1.5 times that copy. The same for
// a file made before freed pages were given back (its first large deletion rebuilds it).
#include "bench_library.h"
#include "bench_support.h"
#include "catalog_bench_data.h"
#include "data/database/app_database.h"
#include "data/repositories/playlist_repository.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

using namespace orvik;
using orvik::bench::importStaged;
using orvik::bench::megabytes;
using orvik::bench::sizeOf;

namespace {

struct Sizes {
    qint64 file = 0;
    qint64 log = 0;
};

Sizes sizesOf(const QString& path)
{
    return Sizes{sizeOf(path), sizeOf(path + QStringLiteral("-wal"))};
}

qint64 vacuumedCopy(AppDatabase& database, const QString& folder)
{
    const QString copy = folder + QStringLiteral("/vacuumed.db");
    QFile::remove(copy);
    orvik::testing::runTask(
        database.run([copy](SqlConnection& c) { c.execute(QStringLiteral("VACUUM INTO ?1"), {copy}); }));
    const qint64 size = sizeOf(copy);
    QFile::remove(copy);
    return size;
}

void run(const char* title, bool olderLayout)
{
    bench::BenchLibrary library;
    AppDatabase& database = library.database();
    if (olderLayout)
        orvik::testing::runTask(database.run([](SqlConnection& c) {
            c.execScript(QStringLiteral("PRAGMA auto_vacuum = NONE; VACUUM;"));
        }));
    const QString path = database.path();
    importStaged(library.repository, QStringLiteral("kept"), 12000);
    importStaged(library.repository, QStringLiteral("dropped"), 120000);
    const Sizes imported = sizesOf(path);
    orvik::testing::runTask(library.repository.deleteSource(QStringLiteral("dropped")));
    const Sizes deleted = sizesOf(path);
    const qint64 copy = vacuumedCopy(database, library.temp.folder());
    orvik::testing::runTask(database.close());
    const Sizes closed = sizesOf(path);
    const double ratio = double(deleted.file + deleted.log) / double(copy);
    std::printf("%s\n", title);
    std::printf("  after the imports:   file %7.1f MB, log %7.1f MB\n", megabytes(imported.file), megabytes(imported.log));
    std::printf("  after the deletion:  file %7.1f MB, log %7.1f MB\n", megabytes(deleted.file), megabytes(deleted.log));
    std::printf("  after a clean close: file %7.1f MB, log %7.1f MB\n", megabytes(closed.file), megabytes(closed.log));
    std::printf("  VACUUMed copy:       %7.1f MB\n", megabytes(copy));
    std::printf("  file and log after the deletion / copy: %.2fx (target 1.5x or less) %s\n", ratio,
                bench::verdict(ratio <= 1.5));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    run("A library made by this release", false);
    run("A library made before freed pages were given back", true);
    return bench::finish();
}
