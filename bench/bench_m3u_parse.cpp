// In-memory parse of a generated 200,000-entry playlist; prints entries per second.
#include "bench_support.h"
#include "playlist_generator.h"
#include "services/ingestion/m3u_parser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

// Generates and decodes the playlist once, then parses the same text five times and keeps the
// fastest round, so a disturbed round does not count. Decoding stays outside those rounds and is
// timed separately at the end.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 200000;
    const QByteArray bytes = orvik::bench::generatePlaylist(entries);
    const QString text = QString::fromUtf8(bytes);
    orvik::M3uParser parser;

    double best = 1e18;
    qsizetype items = 0;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        const auto result = parser.parse(text, std::nullopt, std::nullopt, QStringLiteral("manual:1"));
        best = std::min(best, timer.nsecsElapsed() / 1e9);
        items = result.items.size();
    }
    // The rate divides the requested entries, not the parsed items, by the best time: 200,000 in
    // 0.4 s gives 500,000 per second.
    std::printf("m3u in-memory parse: %d entries (%.1f MiB), %lld items, best of 5: %.3f s, %.0f entries/s\n", entries,
                bytes.size() / 1048576.0, static_cast<long long>(items), best, entries / best);

    QElapsedTimer decode;
    decode.start();
    const QString decoded = QString::fromUtf8(bytes);
    std::printf("utf-8 decode of the same bytes: %.3f s\n", decode.nsecsElapsed() / 1e9);
    return orvik::bench::finish();
}
