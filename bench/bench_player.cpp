// Opening and disposal of the video component on loopback HLS, beside the mpv
// program's own open of the same stream, the UI loop's longest stall meanwhile, the
// player session's recovery from a real server outage, and resident memory over a
// long live session.
//
//   bench_player [--live-minutes N]   (N = 0 skips the memory run; default 10)
#include "bench_support.h"
#include "loop_watch.h"

#include "features/player/playback_session.h"
#include "state/app_controller.h"
#include "services/dns/stream_playback_policy.h"
#include "support/live_channel_servers.h"
#include "support/loopback_http_server.h"
#include "support/media_clips.h"
#include "support/run_task.h"
#include "video/video_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

using namespace orvik;
using namespace orvik::testing;
using namespace orvik::video;
using namespace std::chrono_literals;

namespace {

bool waitUntil(const std::function<bool()>& condition, int limitMs = 30000)
{
    return QTest::qWaitFor(condition, limitMs);
}

double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

struct OpenFigures {
    double openToFrame = 0; // seconds
    double disposal = 0;    // seconds
    double loopStall = 0;   // ms
};

OpenFigures openOnce(const QString& address)
{
    OpenFigures figures;
    bench::LoopWatch watch;
    watch.start();
    QElapsedTimer clock;
    clock.start();
    auto controller = VideoController::forNetwork(address, QStringLiteral("hls"), {});
    runTask(controller->initialize());
    runTask(controller->play());
    // The first frame is shown when the clock first moves past zero.
    waitUntil([&] { return controller->value().position > 0ms; });
    figures.openToFrame = clock.nsecsElapsed() / 1e9;
    clock.restart();
    runTask(controller->dispose());
    figures.disposal = clock.nsecsElapsed() / 1e9;
    figures.loopStall = watch.stop();
    return figures;
}

// The mpv program's own open of `address`: from its "[ffmpeg] Opening" line to its
// first shown frame, by its own time stamps. The loop keeps turning meanwhile,
// because this process serves the stream.
std::optional<double> mpvOpenToFrame(const QString& address)
{
    QProcess mpv;
    mpv.setProcessChannelMode(QProcess::MergedChannels);
    mpv.start(QStringLiteral("mpv"), {"--no-config", "--vo=null", "--ao=null", "--frames=1", "--msg-time",
                                      "--msg-level=all=warn,cplayer=v,ffmpeg=v", address});
    waitUntil([&] { return mpv.state() == QProcess::NotRunning; }, 60000);
    const QString output = QString::fromUtf8(mpv.readAll());
    static const QRegularExpression stamp(QStringLiteral(R"(^\[\s*([0-9.]+)\])"));
    std::optional<double> opening;
    for (const QString& line : output.split(u'\n')) {
        const auto match = stamp.match(line);
        if (!match.hasMatch())
            continue;
        const double at = match.captured(1).toDouble();
        if (!opening && line.contains(QLatin1String("[ffmpeg] Opening")))
            opening = at;
        if (opening && line.contains(QLatin1String("first video frame after restart shown")))
            return at - *opening;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    int liveMinutes = 10;
    const QStringList arguments = application.arguments();
    const qsizetype flag = arguments.indexOf(QStringLiteral("--live-minutes"));
    if (flag >= 0 && flag + 1 < arguments.size())
        liveMinutes = arguments[flag + 1].toInt();
    VideoController::setNullOutputs(true);

    const MediaClips& clips = MediaClips::get();
    if (clips.hlsFolder.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the clips\n");
        return 1;
    }
    LoopbackHttpServer server;
    serveFolder(server, clips.hlsFolder, QStringLiteral("/hls"));
    const QString address = server.urlText(QStringLiteral("/hls/index.m3u8"));

    // The mpv program on the same address is the baseline, measured as often as our
    // opens and taking turns with them, so both medians see the same machine.
    constexpr int kRounds = 5;
    QList<OpenFigures> runs;
    std::vector<double> baselines;
    for (int i = 0; i < kRounds; ++i) {
        if (const auto baseline = mpvOpenToFrame(address))
            baselines.push_back(*baseline);
        runs.append(openOnce(address));
    }
    std::sort(runs.begin(), runs.end(),
              [](const OpenFigures& a, const OpenFigures& b) { return a.openToFrame < b.openToFrame; });
    const OpenFigures median = runs[runs.size() / 2];
    double worstStall = 0, worstDisposal = 0;
    for (const OpenFigures& run : runs) {
        worstStall = std::max(worstStall, run.loopStall);
        worstDisposal = std::max(worstDisposal, run.disposal);
    }
    std::printf("open to first frame (median of %lld): %.3f s\n", static_cast<long long>(runs.size()),
                median.openToFrame);
    // A baseline that did not show a frame every round is no baseline.
    if (int(baselines.size()) == kRounds) {
        std::sort(baselines.begin(), baselines.end());
        const double baseline = baselines[baselines.size() / 2];
        const double ratio = median.openToFrame / baseline;
        std::printf("mpv program, Opening to first frame (median of %d): %.3f s; ratio %.3f (target <= 1.500: %s)\n",
                    kRounds, baseline, ratio, bench::verdict(ratio <= 1.5));
    } else {
        std::printf("mpv program baseline: shown in %zu of %d rounds, not measured (target <= 1.500: %s)\n",
                    baselines.size(), kRounds, bench::verdict(false));
    }
    std::printf("disposal (worst): %.3f s, off the UI loop\n", worstDisposal);
    std::printf("longest UI-loop stall during opens and disposals: %.1f ms (target <= 50: %s)\n", worstStall,
                bench::verdict(worstStall <= 50));

    // Stall recovery on a real outage: a live MPEG-TS channel whose server drops the
    // stream and then refuses every request for 4 s, played by the player's own
    // session with its recovery ladder. The figure runs from the server's return to
    // the first moving frame, against the reopening delay pending at that moment plus
    // 1.5 plain opens of the channel.
    {
        LiveTsChannel outageChannel(server, QStringLiteral("/outage/canal.ts"), clips.liveTs);
        const QString outageAddress = server.urlText(QStringLiteral("/outage/canal.ts"));
        QList<double> plainTs;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer clock;
            clock.start();
            auto controller = VideoController::forNetwork(outageAddress, std::nullopt, {});
            runTask(controller->initialize());
            runTask(controller->play());
            waitUntil([&] { return controller->value().position > 0ms; });
            plainTs.append(clock.nsecsElapsed() / 1e6);
            runTask(controller->dispose());
        }
        std::sort(plainTs.begin(), plainTs.end());
        const double baselineTs = plainTs[plainTs.size() / 2];

        ChannelItem channel;
        channel.sourceId = QStringLiteral("manual:1");
        channel.stableKey = QStringLiteral("outage");
        channel.name = QStringLiteral("Canal da queda");
        channel.kind = ContentKind::live;
        channel.streamUrl = outageAddress;
        player::PlaybackSession session(channel);
        session.setVideoFactory(player::PlayerVideoFactory::libmpv());
        session.setCandidateSource([outageAddress](const ChannelItem&) { return QStringList{outageAddress}; });
        outageChannel.dropAfterMs = 3000;
        const bool opened = runTask(session.open(0ms));
        waitUntil([&] { return session.video() && session.video()->value().position > 1500ms; });
        const std::shared_ptr<VideoController> broken = session.video();
        outageChannel.down = true;
        // The drop is noticed and the broken stream closed.
        const bool noticed = waitUntil([&] { return session.recovering() && session.video() != broken; }, 60000);
        QElapsedTimer outageClock;
        outageClock.start();
        waitUntil([] { return false; }, 4000);
        outageChannel.down = false;
        outageChannel.dropAfterMs = 0;
        const double outageMs = outageClock.nsecsElapsed() / 1e6;
        const int attempts = session.recoveryAttempts();
        QElapsedTimer since;
        since.start();
        const bool recovered = waitUntil([&] {
            const auto& video = session.video();
            return video && video != broken && video->value().position > 200ms;
        }, 60000);
        const double recoveryMs = since.nsecsElapsed() / 1e6;
        // At most the whole delay of the attempt scheduled when the server came back.
        const double pendingMs = double(StreamRecoveryPolicy::retryDelay(std::max(1, attempts)).count());
        const double bound = pendingMs + 1.5 * baselineTs;
        const bool measured = opened && noticed && recovered;
        std::printf("stall recovery after a %.0f ms outage: first moving frame %.1f ms after the server came back "
                    "(%s, %d reopenings scheduled by then; plain TS open %.1f ms; bound %.0f ms delay + 1.5 opens = "
                    "%.0f ms: %s)\n",
                    outageMs, recoveryMs, measured ? "recovered" : "NOT RECOVERED", attempts, baselineTs, pendingMs,
                    bound, bench::verdict(measured && recoveryMs <= bound));
        session.dispose();
    }

    if (liveMinutes > 0) {
        // A live session: the VOD clip looped as a sliding window, for liveMinutes.
        LiveHlsChannel live(server, QStringLiteral("/live"), clips.hlsFolder);
        auto controller = VideoController::forNetwork(server.urlText(QStringLiteral("/live/canal.m3u8")),
                                                      QStringLiteral("hls"), {});
        runTask(controller->initialize());
        runTask(controller->play());
        QList<double> perMinute;
        for (int minute = 1; minute <= liveMinutes; ++minute) {
            waitUntil([&] { return live.clock.elapsed() >= minute * 60000; }, minute * 60000 + 5000);
            perMinute.append(residentMb());
            std::printf("live minute %d: resident %.1f MB, playing %s\n", minute, perMinute.last(),
                        controller->value().playing ? "yes" : "no");
            std::fflush(stdout);
        }
        if (perMinute.size() >= 2) {
            const double growth = 100.0 * (perMinute.last() - perMinute.first()) / perMinute.first();
            std::printf("resident memory, last minute vs minute 1: %+.1f %% (target within 10 %%: %s)\n", growth,
                        bench::verdict(std::abs(growth) <= 10));
        }
        runTask(controller->dispose());
    }
    return bench::finish();
}
