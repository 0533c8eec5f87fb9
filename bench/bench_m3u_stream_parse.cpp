// Streams a generated 150 MiB playlist from a file through the parse worker, with
// every batch acknowledged at once, and prints entries per second and peak memory.
#include "services/ingestion/m3u_stream_parser.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "bench_support.h"

#include <cstdio>

using namespace orvik;

// Builds the playlist on disk, notes the peak memory so far, then runs the parser as a coroutine
// to its end and judges both speed and peak. The order matters because a peak never falls:
// whatever writing the file used is still part of the final figure.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString path = folder.filePath("big.m3u");
    const qint64 target = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 150LL) * 1024 * 1024;
    qint64 written = 0;
    {
        // Written in slices so the generator's text is never held whole either.
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        written += file.write("#EXTM3U url-tvg=\"http://epg.example/guide.xml\"\n");
        const char* groups[] = {"Notícias", "Filmes Ação", "Séries Drama", "Esportes", "Infantil"};
        // The size is checked only between slices, so the file can pass the target by up to one
        // slice. Both loops advance i, so the numbers run from 0 to 999 and then from 1001 to
        // 2000, unique but with one gap per slice.
        for (qint64 i = 0; written < target; ++i) {
            QByteArray slice;
            for (int j = 0; j < 1000; ++j, ++i) {
                const QByteArray n = QByteArray::number(i);
                slice += "#EXTINF:-1 tvg-id=\"canal" + n + ".br\" tvg-name=\"Canal " + n + "\" tvg-logo=\"http://img.example/"
                    + n + ".png\" group-title=\"" + groups[i % 5] + "\",Canal " + n + " HD\nhttp://stream.example:8080/live/u/p/"
                    + n + ".ts\n";
            }
            written += file.write(slice);
        }
    }
    const double baseline = bench::peakResidentMb();
    std::printf("playlist: %.1f MiB written, peak before parsing %.1f MB\n", written / 1048576.0, baseline);

    qint64 entries = 0;
    QElapsedTimer timer;
    timer.start();
    // The lambda is kept in a variable because a coroutine reads its captures from the closure
    // object, which must outlive the suspended task.
    auto run = [&]() -> QCoro::Task<void> {
        const auto summary = co_await M3uStreamParser::parseFileBatches(
            path, Url::parse(u"http://cdn.example/list.m3u"), std::nullopt,
            [](QList<ChannelItem>) -> QCoro::Task<void> { co_return; }, {}, "manual:1");
        entries = summary.imported;
    };
    QCoro::waitFor(run());
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double rate = entries / seconds;
    std::printf("entries: %lld in %.2f s = %.0f entries/s (target >= 500000: %s)\n", static_cast<long long>(entries),
                seconds, rate, bench::verdict(rate >= 500000));
    const double peak = bench::peakResidentMb();
    std::printf("peak resident memory: %.1f MB (target < 150 MB: %s)\n", peak, bench::verdict(peak < 150));
    return bench::finish();
}
