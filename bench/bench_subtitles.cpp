// Saves a generated 5 MiB Latin-1 SubRip file (about 50,000 cues) as a device
// subtitle and parses the stored file into cues, as attaching one in the player does;
// prints the time and the peak memory it adds. Then times the caption lookup that
// runs on every position tick over those cues.
#include "services/subtitles/external_subtitle_service.h"
#include "support/run_task.h"
#include "video/caption_parsers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "bench_support.h"

#include <cstdio>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

QByteArray timestamp(qint64 millis)
{
    return QByteArray::number(millis / 3600000).rightJustified(2, '0') + ':'
        + QByteArray::number(millis / 60000 % 60).rightJustified(2, '0') + ':'
        + QByteArray::number(millis / 1000 % 60).rightJustified(2, '0') + ','
        + QByteArray::number(millis % 1000).rightJustified(3, '0');
}

// Cues of two lines with accented Latin-1 letters, every 2.4 s, up to the size cap.
QByteArray generatedSubRip()
{
    QByteArray text;
    text.reserve(ExternalSubtitleService::sizeCap);
    for (qint64 i = 1;; ++i) {
        const qint64 start = i * 2400;
        QByteArray cue = QByteArray::number(i) + "\r\n" + timestamp(start) + " --> " + timestamp(start + 2000) + "\r\n"
            + "Ol\xe1, n\xe3o sei se voc\xea j\xe1 ouviu falar\r\n<i>da a\xe7\xe3o da linha " + QByteArray::number(i)
            + "</i>\r\n\r\n";
        if (text.size() + cue.size() > ExternalSubtitleService::sizeCap)
            break;
        text += cue;
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    ExternalSubtitleService service({}, [&] { return folder.filePath("external_subtitles"); });
    ChannelItem item;
    item.sourceId = "manual:1";
    item.stableKey = "filme";
    item.kind = ContentKind::movies;

    const QByteArray bytes = generatedSubRip();
    const double baseline = bench::peakResidentMb();
    std::printf("file: %.2f MiB Latin-1, peak before saving %.1f MB\n", bytes.size() / 1048576.0, baseline);

    QElapsedTimer timer;
    timer.start();
    const ExternalSubtitleAttachment attachment =
        testing::runTask(service.saveBytes(bytes, "filme.srt", item, ExternalSubtitleOrigin::device));
    const qint64 saved = timer.nsecsElapsed();
    QFile file(attachment.filePath);
    file.open(QIODevice::ReadOnly);
    const video::CaptionTrack track = video::parseSubRip(QString::fromUtf8(file.readAll()));
    const qint64 parsed = timer.nsecsElapsed();
    std::printf("cues: %lld; save %.1f ms + parse %.1f ms = %.1f ms (target < 200 ms: %s)\n",
                static_cast<long long>(track.cues.size()), saved / 1e6, (parsed - saved) / 1e6, parsed / 1e6,
                bench::verdict(parsed / 1e6 < 200));
    const double added = bench::peakResidentMb() - baseline;
    std::printf("peak memory added: %.1f MB (target < 40 MB: %s)\n", added, bench::verdict(added < 40));

    // Ticks walk the whole film forward in 250 ms steps, as playback does.
    const qint64 lastEnd = track.cues.last().end.count();
    track.textAt(0ms); // the spans are built once per track, when it is set
    qint64 ticks = 0;
    qint64 shown = 0;
    timer.restart();
    for (int round = 0; round < 4; ++round) {
        for (qint64 at = 0; at < lastEnd; at += 250, ++ticks)
            shown += track.textAt(std::chrono::milliseconds(at)).isEmpty() ? 0 : 1;
    }
    const double perTick = timer.nsecsElapsed() / 1e3 / ticks;
    std::printf("lookup: %lld ticks, %lld with a caption, %.3f us per tick (target < 2 us: %s)\n",
                static_cast<long long>(ticks), static_cast<long long>(shown), perTick, bench::verdict(perTick < 2));
    return bench::finish();
}
