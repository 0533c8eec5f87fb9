// Reads one live category out of a large panel export the way the fallback does
// (chunks of 16 KiB through the line splitter), with the wanted category placed at
// the end so every line of the export is examined.
#include "services/xtream/xtream_credentials.h"
#include "services/xtream/xtream_m3u_export.h"

#include "bench_support.h"

#include <QElapsedTimer>
#include <cstdio>

using namespace orvik;

int main()
{
    constexpr int kEntries = 200000;
    constexpr int kWanted = 300;
    QByteArray exportBody = "#EXTM3U\r\n";
    for (int i = 0; i < kEntries + kWanted; ++i) {
        const bool wanted = i >= kEntries;
        // The other entries fall into groups of 500, numbered 0 to 399; entry 1234 lands in group
        // 2. The wanted group carries a "BR | " prefix that the name given to the reader lacks, so
        // the expected count also depends on the reader matching past it.
        const QByteArray group = wanted ? "BR | Esportes" : "PT | Grupo " + QByteArray::number(i / 500);
        exportBody += "#EXTINF:-1 tvg-id=\"c" + QByteArray::number(i) + "\" tvg-logo=\"http://img.example/" +
                      QByteArray::number(i) + ".png\" group-title=\"" + group + "\",Canal " + QByteArray::number(i) +
                      "\r\nhttp://panel.example:8080/live/user/pass/" + QByteArray::number(i) + ".ts\r\n";
    }
    // One entry of another group follows the wanted ones, so the category does not end with the
    // export. It is the extra 1 in the printed total of 200301.
    exportBody += "#EXTINF:-1 group-title=\"Fim\",Depois\r\nhttp://panel.example:8080/live/user/pass/1.ts\r\n";

    // Same host, user, password and extension as in the addresses generated above.
    const auto credentials = XtreamDirectCredentials::normalized(u"http://panel.example:8080", u"user", u"pass", u"ts");
    QElapsedTimer timer;
    timer.start();
    xtream::LineSplitter splitter;
    xtream::M3uCategoryReader reader(QStringLiteral("3f2b8c1e-9a4d-4e7f-8b6a-1c2d3e4f5a6b"), credentials,
                                     QStringLiteral("Esportes"));
    const auto onLine = [&reader](QStringView line) { return reader.line(line); };
    constexpr qsizetype kChunk = 16 * 1024;
    // Chunks cut lines at arbitrary places, so one splitter has to serve the whole loop and join
    // the pieces. The min keeps sliced() within the body: 40000 bytes would go in as 16384, 16384
    // and 7232. The body ends in a line break, so no partial line is left over after the last
    // chunk. A false from feed ends the reading early.
    for (qsizetype offset = 0; offset < exportBody.size(); offset += kChunk)
        if (!splitter.feed(QByteArrayView(exportBody).sliced(offset, std::min(kChunk, exportBody.size() - offset)), onLine))
            break;
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("export of %d entries, %.1f MiB: %lld items of the category in %.3f s (%.1f MiB/s)\n",
                kEntries + kWanted + 1, exportBody.size() / 1048576.0, static_cast<long long>(reader.items().size()),
                seconds, exportBody.size() / 1048576.0 / seconds);
    std::printf("the category's %d items found (%s)\n", kWanted, bench::verdict(reader.items().size() == kWanted));
    return bench::finish();
}
