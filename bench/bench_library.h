#pragma once

#include "catalog_bench_data.h"
#include "core/base/instant.h"
#include "data/repositories/playlist_repository.h"
#include "support/run_task.h"
#include "support/temp_database.h"

#include <QFileInfo>

namespace orvik::bench {

// A fresh database file and the repository over it, as the application makes them.
struct BenchLibrary {
    orvik::testing::TempDatabase temp;
    PlaylistRepository repository{temp.database()};
    AppDatabase& database() { return temp.database(); }
};

inline PlaylistSource sourceNamed(const QString& id)
{
    PlaylistSource source;
    source.id = id;
    source.name = id;
    source.originType = QStringLiteral("url");
    source.updatedAt = Instant::now();
    return source;
}

// A generated catalog of `count` items as source `id`, staged in batches of 1000 as a
// playlist download is.
inline void importStaged(PlaylistRepository& repository, const QString& id, int count)
{
    const QList<ChannelItem> items = generateCatalog(count, id);
    const PlaylistSource source = sourceNamed(id);
    const PlaylistImportSession staged = orvik::testing::runTask(repository.beginSourceImport(source));
    for (qsizetype start = 0; start < items.size(); start += 1000)
        orvik::testing::runTask(repository.appendSourceImport(staged, items.mid(start, 1000)));
    orvik::testing::runTask(repository.commitSourceImport(staged, source));
}

inline double megabytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

// A file's size, 0 when there is none (a log folded away).
inline qint64 sizeOf(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

} // namespace orvik::bench
