// Staged import of a 200,000-item playlist in batches of 1000, against the floor that
// SQLite sets for this schema: the same rows copied with one INSERT ... SELECT from
// an unindexed temporary table into a fresh channels table, which is the upkeep of
// its indexes alone. Prints each import as a ratio to that floor, measured in the
// same run.
#include "catalog_bench_data.h"
#include "data/database/app_database.h"
#include "data/repositories/playlist_repository.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

using namespace orvik;

namespace {

const QString kColumns = QStringLiteral(
    "source_id, stable_key, name, group_name, stream_url, kind, logo_url, tvg_id, description, genre, year, rating, "
    "backdrop_url, duration, season, episode, series_title, series_key, is_favorite");

double secondsOf(const std::function<void()>& call)
{
    QElapsedTimer timer;
    timer.start();
    call();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Fills an unindexed temporary table in transactions of 1000 rows (printed apart),
// then times the one INSERT ... SELECT into the fresh file's channels table.
double floorSeconds(const QList<ChannelItem>& items, const PlaylistSource& source)
{
    QTemporaryDir dir;
    AppDatabase database(dir.path());
    PlaylistRepository repository(database);
    orvik::testing::runTask(repository.upsertSourceMetadata(source));
    QList<ValueList> rows;
    rows.reserve(items.size());
    for (const ChannelItem& item : items) {
        const ValueMap map = item.toMap();
        ValueList row;
        for (const QString& column : kColumns.split(QStringLiteral(", ")))
            row.append(map.value(column));
        rows.append(row);
    }
    const double fill = secondsOf([&] {
        orvik::testing::runTask(database.run([](SqlConnection& c) {
            c.execScript(QStringLiteral("CREATE TEMP TABLE floor_rows (") + kColumns + QStringLiteral(")"));
        }));
        for (qsizetype start = 0; start < rows.size(); start += 1000) {
            const QList<ValueList> batch = rows.mid(start, 1000);
            orvik::testing::runTask(database.run([batch](SqlConnection& c) {
                SqlTransaction transaction(c);
                c.executeEach(QStringLiteral("INSERT INTO floor_rows VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                                             "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19)"),
                              batch);
                transaction.commit();
            }));
        }
    });
    const double copy = secondsOf([&] {
        orvik::testing::runTask(database.run([](SqlConnection& c) {
            c.execute(QStringLiteral("INSERT INTO channels (") + kColumns + QStringLiteral(") SELECT ") + kColumns +
                      QStringLiteral(" FROM floor_rows ORDER BY rowid"));
        }));
    });
    std::printf("floor: %lld rows into the unindexed table in %.2f s, INSERT ... SELECT into channels in %.2f s\n",
                static_cast<long long>(items.size()), fill, copy);
    return copy;
}

double stagedImport(PlaylistRepository& repository, const QList<ChannelItem>& items, const PlaylistSource& source)
{
    return secondsOf([&] {
        const PlaylistImportSession staged = orvik::testing::runTask(repository.beginSourceImport(source));
        for (qsizetype start = 0; start < items.size(); start += 1000)
            orvik::testing::runTask(repository.appendSourceImport(staged, items.mid(start, 1000)));
        orvik::testing::runTask(repository.commitSourceImport(staged, source));
    });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 200000;
    const int existing = argc > 2 ? QString(argv[2]).toInt() : 300000;
    const QList<ChannelItem> items = bench::generateCatalog(count, QStringLiteral("manual:1"));
    const PlaylistSource source = bench::benchSource(QStringLiteral("manual:1"));

    const double floor = floorSeconds(items, source);

    double seconds = 0;
    double reimport = 0;
    {
        QTemporaryDir dir;
        AppDatabase database(dir.path());
        PlaylistRepository repository(database);
        orvik::testing::runTask(database.instance());
        seconds = stagedImport(repository, items, source);
        // A re-import of the same source also swaps the old rows out at commit.
        reimport = stagedImport(repository, items, source);
    }

    // A new source beside a large library: every index is already deep.
    double intoLarge = 0;
    {
        QTemporaryDir dir;
        AppDatabase database(dir.path());
        PlaylistRepository repository(database);
        const QList<ChannelItem> held = bench::generateCatalog(existing, QStringLiteral("manual:0"), 11);
        orvik::testing::runTask(repository.replaceSource(bench::benchSource(QStringLiteral("manual:0")), held));
        intoLarge = stagedImport(repository, items, source);
    }

    std::printf("staged import, new source: %d items in %.2f s = %.0f items/s, %.2fx the floor (target <= 1.5x)\n",
                count, seconds, count / seconds, seconds / floor);
    std::printf("staged import, re-import:  %d items in %.2f s = %.0f items/s, %.2fx the floor (target <= 2x)\n",
                count, reimport, count / reimport, reimport / floor);
    std::printf("staged import, new source beside %d items: %.2f s = %.0f items/s, %.2fx the floor\n", existing,
                intoLarge, count / intoLarge, intoLarge / floor);
    return 0;
}
