// Parses a generated gzip guide of 500 channels x 200 programmes as the guide worker
// does and prints programmes per second and peak memory, then the QXmlStreamReader
// path alone for comparison.
#include "core/base/instant.h"
#include "services/guide/epg_service.h"
#include "services/guide/xmltv_parser.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "bench_support.h"
#include "support/gzip_bytes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace orvik;

namespace {

// Writes an instant as fourteen digits, with or without an offset. Noon UTC ends in "120000 +0000"
// with the zone; without it, a device three hours behind UTC writes "090000" and nothing after, so
// the reader has to apply the device's zone itself to get the same instant back.
QByteArray xmltvTime(Instant instant, bool withZone = true)
{
    if (!withZone) // the device's wall time, as guides without a zone are read
        return instant.toUtc().toLocalTime().toString("yyyyMMddHHmmss").toUtf8();
    return instant.toUtc().toString("yyyyMMddHHmmss").toUtf8() + " +0000";
}

// Lists the channels first, then the programmes channel by channel in rising time. Each stop
// equals the next start, so a channel has neither gaps nor overlaps, and the "canal" number ties a
// programme to its channel.
QByteArray guideXml(int channels, int perChannel, Instant start, bool withZone)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv generator-info-name=\"bench\">\n";
    for (int c = 0; c < channels; ++c)
        xml += "<channel id=\"canal" + QByteArray::number(c) + "\"><display-name>Canal " + QByteArray::number(c)
            + "</display-name></channel>\n";
    for (int c = 0; c < channels; ++c) {
        // With 200 programmes the last one stops 168,000 s after `start`, which is 46 h 40 min. A
        // larger `perChannel` would run past two days from 206 on.
        for (int p = 0; p < perChannel; ++p) {
            // 200 programmes of 14 minutes each fit the two-day window.
            const Instant from = start.plusSeconds(p * 840);
            xml += "<programme start=\"" + xmltvTime(from, withZone) + "\" stop=\""
                + xmltvTime(from.plusSeconds(840), withZone) + "\" channel=\"canal" + QByteArray::number(c)
                + "\">\n  <title lang=\"pt\">Programa " + QByteArray::number(p) + " do canal " + QByteArray::number(c)
                + "</title>\n  <desc lang=\"pt\">Descrição do programa com alguns"
                  " detalhes sobre o episódio de hoje.</desc>\n  <category lang=\"pt\">Variedades</category>\n"
                  "  <episode-num system=\"xmltv_ns\">1." + QByteArray::number(p) + ".0/1</episode-num>\n</programme>\n";
        }
    }
    xml += "</tv>\n";
    return xml;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int channels = 500;
    const int perChannel = 200;
    // Starting an hour back puts the first four programmes of each channel in the past (the fourth
    // stops at 3,360 s) and the fifth on air.
    const Instant start = Instant::now().plusSeconds(-3600);
    QByteArray xml = guideXml(channels, perChannel, start, true);
    const QByteArray packed = orvik::testing::gzip(xml);
    // Drops the plain text before the measured parse, so that it is not held alongside the
    // parser's own memory.
    xml.clear();
    xml.squeeze();
    const double baseline = bench::peakResidentMb();
    std::printf("guide: %.1f MiB gzip, peak before parsing %.1f MB\n", packed.size() / 1048576.0, baseline);

    QElapsedTimer timer;
    timer.start();
    const QList<EpgProgram> programs = EpgService::parseBody(packed, "s1", {}, Instant::now(), EpgLimits{});
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Counts the programmes the parse returned, not those written into the guide.
    const double rate = programs.size() / seconds;
    std::printf("programmes: %lld in %.2f s = %.0f programmes/s (target >= 250000: %s)\n",
                static_cast<long long>(programs.size()), seconds, rate, bench::verdict(rate >= 250000));
    // Read while `programs` is still alive and before the guide is unpacked below, since the whole
    // plain text in memory would raise the figure. The target applies to the full peak, not to its
    // growth over `baseline`.
    const double peak = bench::peakResidentMb();
    std::printf("peak resident memory: %.1f MB (target < 200 MB: %s)\n", peak, bench::verdict(peak < 200));

    // QXmlStreamReader alone, as the guide worker reads what its own scanner leaves.
    const QByteArray plain = orvik::testing::gunzip(packed);
    // Restarted after unpacking, so this time leaves out the gzip work that the parse of `packed`
    // above includes.
    timer.restart();
    XmltvParser reader("s1", {}, Instant::now());
    reader.addBytes(plain);
    const qsizetype read = reader.finish().size();
    const double readerSeconds = timer.nsecsElapsed() / 1e9;
    std::printf("QXmlStreamReader path, unpacked text: %lld in %.2f s = %.0f programmes/s\n", static_cast<long long>(read),
                readerSeconds, read / readerSeconds);

    // The same guide with its times in the device's zone and no offset, each parsed
    // three times in turn with the "+0000" one.
    const QByteArray local = orvik::testing::gzip(guideXml(channels, perChannel, start, false));
    std::vector<double> zoned;
    std::vector<double> zoneless;
    qsizetype localKept = 0;
    // Taking turns spreads any drift in the machine's speed over both kinds of guide.
    for (int run = 0; run < 3; ++run) {
        timer.restart();
        EpgService::parseBody(packed, "s1", {}, Instant::now(), EpgLimits{});
        zoned.push_back(timer.nsecsElapsed() / 1e9);
        timer.restart();
        localKept = EpgService::parseBody(local, "s1", {}, Instant::now(), EpgLimits{}).size();
        zoneless.push_back(timer.nsecsElapsed() / 1e9);
    }
    // Sorts its own copy and takes the middle value: 0.30, 0.50 and 0.31 give 0.31, so one slow
    // run does not count. It needs at least one value.
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double zonedMedian = median(zoned);
    const double zonelessMedian = median(zoneless);
    std::printf("times without a zone: %lld in %.2f s, with +0000 %.2f s (medians of 3) = %.2fx (target <= 1.3x: %s)\n",
                static_cast<long long>(localKept), zonelessMedian, zonedMedian, zonelessMedian / zonedMedian,
                bench::verdict(zonelessMedian / zonedMedian <= 1.3));
    return bench::finish();
}
