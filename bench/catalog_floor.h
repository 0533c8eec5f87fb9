#pragma once

// The floor that SQLite sets for writing a catalog of this schema: the rows copied
// with one INSERT ... SELECT from an unindexed temporary table into a fresh channels
// table, which is the upkeep of its indexes alone (the table's and the source's own). Import benches print their times
// as ratios to it, measured in the same run.
#include "bench_library.h"
#include "bench_support.h"
#include "data/catalog_ordering.h"
#include "data/database/app_database.h"
#include "data/database/source_indexes.h"
#include "data/repositories/playlist_repository.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>
#include <functional>

namespace orvik::bench {

inline double secondsOf(const std::function<void()>& call)
{
    QElapsedTimer timer;
    timer.start();
    call();
    return double(timer.nsecsElapsed()) / 1e9;
}

inline double databaseCpuSeconds(AppDatabase& database)
{
    return orvik::testing::runTask(database.run([](SqlConnection&) { return threadCpuSeconds(); }));
}

// Wall and database-thread CPU seconds of the work.
struct Cost {
    double seconds = 0;
    double cpu = 0;
};

inline const QString& floorColumns()
{
    static const QString columns = QStringLiteral(
        "source_id, stable_key, name, group_name, stream_url, kind, logo_url, tvg_id, description, genre, year, "
        "rating, backdrop_url, duration, season, episode, series_title, series_key, is_favorite, name_sort_key, "
        "series_sort_key");
    return columns;
}

// Fills an unindexed temporary table in transactions of 1000 rows (printed apart),
// then times the one INSERT ... SELECT into the fresh file's channels table.
inline Cost floorCost(const QList<ChannelItem>& items, const PlaylistSource& source)
{
    BenchLibrary library;
    orvik::testing::runTask(library.repository.upsertSourceMetadata(source));
    const QString& kColumns = floorColumns();
    const QStringList columns = kColumns.split(QStringLiteral(", "));
    const double fill = secondsOf([&] {
        orvik::testing::runTask(library.database().run([kColumns](SqlConnection& c) {
            c.execScript(QStringLiteral("CREATE TEMP TABLE floor_rows (") + kColumns + QStringLiteral(")"));
        }));
        // Converted a batch at a time, so a million items are not held twice over.
        for (qsizetype start = 0; start < items.size(); start += 1000) {
            QList<ValueList> batch;
            for (const ChannelItem& item : items.mid(start, 1000)) {
                const ValueMap map = item.toMap();
                ValueList row;
                for (const QString& column : columns)
                    row.append(map.value(column));
                // The stored rows' sort keys, made here outside the timed copy as the
                // rest of each row is.
                row[row.size() - 2] = CatalogOrdering::sortKey(item.name);
                row[row.size() - 1] = CatalogOrdering::sortKey(map.value(u"series_key").toString());
                batch.append(row);
            }
            orvik::testing::runTask(library.database().run([batch](SqlConnection& c) {
                SqlTransaction transaction(c);
                c.executeEach(QStringLiteral("INSERT INTO floor_rows VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                                             "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)"),
                              batch);
                transaction.commit();
            }));
        }
    });
    Cost copy;
    const double cpuBefore = databaseCpuSeconds(library.database());
    copy.seconds = secondsOf([&] {
        orvik::testing::runTask(library.database().run([kColumns, id = source.id](SqlConnection& c) {
            // The source's own indexes are there before the copy, as the table-wide
            // ones are, so the copy keeps every index of the schema up as it goes.
            sourceIndexes::create(c, id);
            c.execute(QStringLiteral("INSERT INTO channels (") + kColumns + QStringLiteral(") SELECT ") + kColumns +
                      QStringLiteral(" FROM floor_rows ORDER BY rowid"));
        }));
    });
    copy.cpu = databaseCpuSeconds(library.database()) - cpuBefore;
    std::printf("floor: %lld rows into the unindexed table in %.2f s, INSERT ... SELECT into channels in %.2f s "
                "(database thread CPU %.2f s)\n",
                static_cast<long long>(items.size()), fill, copy.seconds, copy.cpu);
    return copy;
}

} // namespace orvik::bench
