// Replacing a 200,000-programme guide, and the now/next lookup of one channel.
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
    constexpr int channels = 500;
    const QString sourceId = QStringLiteral("manual:1");
    QTemporaryDir dir;
    AppDatabase database(dir.path());
    PlaylistRepository repository(database);
    const PlaylistSource source = bench::benchSource(sourceId);
    orvik::testing::runTask(repository.upsertSourceMetadata(source));

    // Each channel's programmes are 30 minutes long and start two days ago.
    const Instant start = Instant::fromMillis((Instant::now().millis() / 1800000 - 96) * 1800000);
    QList<EpgProgram> programs;
    programs.reserve(count);
    for (int i = 0; i < count; ++i) {
        EpgProgram p;
        p.sourceId = sourceId;
        p.channelId = QStringLiteral("Canal%1.br").arg(i % channels);
        p.title = QStringLiteral("Programa %1").arg(i);
        p.description = QStringLiteral("Descrição do programa %1").arg(i);
        p.startsAt = start.plusSeconds(qint64(i / channels) * 1800);
        p.endsAt = p.startsAt.plusSeconds(1800);
        programs.append(p);
    }
    // The first replacement fills an empty guide; the second also deletes the first.
    double first = bench::medianMillis(1, [&] {
        orvik::testing::runTask(repository.replaceGuide(sourceId, programs, Instant::now(), std::nullopt));
    });
    double second = bench::medianMillis(1, [&] {
        orvik::testing::runTask(repository.replaceGuide(sourceId, programs, Instant::now(), std::nullopt));
    });
    ChannelItem channel;
    channel.sourceId = sourceId;
    channel.name = QStringLiteral("Canal 42");
    channel.tvgId = QStringLiteral("canal42.BR");
    const double lookup = bench::medianMillis(101, [&] { orvik::testing::runTask(repository.guideFor(channel)); });
    ChannelItem byName = channel;
    byName.tvgId.reset();
    byName.name = QStringLiteral("canal42.br");
    const double nameLookup = bench::medianMillis(101, [&] { orvik::testing::runTask(repository.guideFor(byName)); });

    std::printf("guide replacement, %d programmes into an empty guide: %.0f ms\n", count, first);
    std::printf("guide replacement, %d programmes over the previous ones: %.0f ms\n", count, second);
    std::printf("now/next lookup by tvg-id, median of 101: %.3f ms\n", lookup);
    std::printf("now/next lookup by name, median of 101: %.3f ms\n", nameLookup);
    return 0;
}
