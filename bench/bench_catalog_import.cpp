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

struct Floor {
    double copy = 0;     // INSERT ... SELECT into the fresh channels table
    double reimport = 0; // the same rows again under a staging id, swapped in by plain SQL
};

// Fills an unindexed temporary table in transactions of 1000 rows (printed apart),
// then times the one INSERT ... SELECT into the fresh file's channels table. Then, as
// the least a re-import can cost with this schema, the same rows once more under a
// staging id in one transaction and the commit's statements (delete the old rows,
// move the staged ones over).
Floor floorSeconds(const QList<ChannelItem>& items, const PlaylistSource& source)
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
    Floor floor;
    floor.copy = secondsOf([&] {
        orvik::testing::runTask(database.run([](SqlConnection& c) {
            c.execute(QStringLiteral("INSERT INTO channels (") + kColumns + QStringLiteral(") SELECT ") + kColumns +
                      QStringLiteral(" FROM floor_rows ORDER BY rowid"));
        }));
    });
    const QString others = QString(kColumns).remove(0, QStringLiteral("source_id, ").size());
    floor.reimport = secondsOf([&] {
        orvik::testing::runTask(database.run([others, id = source.id](SqlConnection& c) {
            SqlTransaction transaction(c);
            c.execute(QStringLiteral("INSERT INTO sources (id, name, origin_type, updated_at) "
                                     "VALUES ('staged', 'x', 'staging', 'x')"));
            c.execute(QStringLiteral("INSERT INTO channels (source_id, ") + others + QStringLiteral(") SELECT 'staged', ") +
                      others + QStringLiteral(" FROM floor_rows ORDER BY rowid"));
            c.execute(QStringLiteral("DELETE FROM channels WHERE source_id = ?1"), {id});
            c.execute(QStringLiteral("UPDATE channels SET source_id = ?1 WHERE source_id = 'staged'"), {id});
            c.execute(QStringLiteral("DELETE FROM sources WHERE id = 'staged'"));
            transaction.commit();
        }));
    });
    std::printf("floor: %lld rows into the unindexed table in %.2f s, INSERT ... SELECT into channels in %.2f s; "
                "a re-import as plain SQL %.2f s (%.2fx)\n",
                static_cast<long long>(items.size()), fill, floor.copy, floor.reimport, floor.reimport / floor.copy);
    return floor;
}

struct Timing {
    double total = 0;
    double commit = 0;
};

Timing stagedImport(PlaylistRepository& repository, const QList<ChannelItem>& items, const PlaylistSource& source)
{
    Timing timing;
    timing.total = secondsOf([&] {
        const PlaylistImportSession staged = orvik::testing::runTask(repository.beginSourceImport(source));
        for (qsizetype start = 0; start < items.size(); start += 1000)
            orvik::testing::runTask(repository.appendSourceImport(staged, items.mid(start, 1000)));
        timing.commit = secondsOf([&] { orvik::testing::runTask(repository.commitSourceImport(staged, source)); });
    });
    return timing;
}

void report(const char* what, int count, Timing timing, double floor, const char* target)
{
    std::printf("staged import, %s: %d items in %.2f s (commit %.2f s) = %.0f items/s, %.2fx the floor%s\n", what,
                count, timing.total, timing.commit, count / timing.total, timing.total / floor, target);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 200000;
    const int existing = argc > 2 ? QString(argv[2]).toInt() : 300000;
    const QList<ChannelItem> items = bench::generateCatalog(count, QStringLiteral("manual:1"));
    const PlaylistSource source = bench::benchSource(QStringLiteral("manual:1"));

    // The floor is measured before and after the imports, and the ratios use its
    // mean, since the load of a shared machine drifts over the run.
    const Floor before = floorSeconds(items, source);

    Timing fresh;
    Timing reimport;
    {
        QTemporaryDir dir;
        AppDatabase database(dir.path());
        PlaylistRepository repository(database);
        orvik::testing::runTask(database.instance());
        fresh = stagedImport(repository, items, source);
        // A re-import of the same source also swaps the old rows out at commit.
        reimport = stagedImport(repository, items, source);
    }

    // A new source beside a large library: every index is already deep.
    Timing intoLarge;
    {
        QTemporaryDir dir;
        AppDatabase database(dir.path());
        PlaylistRepository repository(database);
        const QList<ChannelItem> held = bench::generateCatalog(existing, QStringLiteral("manual:0"), 11);
        orvik::testing::runTask(repository.replaceSource(bench::benchSource(QStringLiteral("manual:0")), held));
        intoLarge = stagedImport(repository, items, source);
    }

    const Floor after = floorSeconds(items, source);
    const double floor = (before.copy + after.copy) / 2;
    const double sqlReimport = (before.reimport + after.reimport) / 2;
    std::printf("floor (mean of both): %.2f s; a re-import as plain SQL: %.2f s = %.2fx the floor\n", floor,
                sqlReimport, sqlReimport / floor);
    report("new source", count, fresh, floor, " (target <= 1.5x)");
    report("re-import", count, reimport, floor, " (target <= 2x)");
    std::printf("  the re-import is %.2fx the same re-import as plain SQL\n", reimport.total / sqlReimport);
    const QByteArray beside = QByteArray("new source beside ") + QByteArray::number(existing) + " items";
    report(beside.constData(), count, intoLarge, floor, "");
    return 0;
}
