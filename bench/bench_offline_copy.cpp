// Offline copies over loopback: a 1 GiB file against curl, 200 AES-128 HLS segments
// against ffmpeg (downloader alone and through the application state), and the peak
// memory of fresh processes copying 64 MiB and 1 GiB. The server runs in a thread of
// its own so its writes never wait for the copy's event loop.
//
//   bench_offline_copy              every figure
//   bench_offline_copy --copy URL   (internal) one copy in this process, then its peak MB
#include "bench_support.h"
#include "loopback_server_thread.h"
#include "core/base/hashing.h"
#include "data/models/item_keys.h"
#include "services/offline/http_offline_downloader.h"
#include "state/state_harness.h"
#include "support/loopback_http_server.h"
#include "support/media_fixtures.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

const QString benchKey = hashing::sha256Hex(QStringLiteral("bench|copy"));

std::unique_ptr<HttpOfflineMediaDownloader> makeDownloader(const QString& root)
{
    return std::make_unique<HttpOfflineMediaDownloader>([] { return std::make_unique<HttpClient>(); },
                                                        [root] { return root; });
}

double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

bool runProgram(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(600000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void makeSparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.resize(size);
}

// Peak resident memory of a fresh process copying `url`, in MB.
double childPeak(const QString& url)
{
    QByteArray output;
    if (!runProgram(QCoreApplication::applicationFilePath(), {QStringLiteral("--copy"), url}, &output))
        return -1;
    return output.trimmed().toDouble();
}

int copyInThisProcess(const QString& url)
{
    QTemporaryDir root;
    auto downloader = makeDownloader(root.path());
    runTask(downloader->download(benchKey, {}, url));
    std::printf("%.1f\n", bench::peakResidentMb());
    return 0;
}

// 200 segments of 0.2 s, AES-128, made by ffmpeg.
HlsFixture makeLongHls(const QString& folder)
{
    QDir().mkpath(folder);
    QFile key(QDir(folder).filePath(QStringLiteral("key.bin")));
    key.open(QIODevice::WriteOnly);
    key.write(QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0"));
    key.close();
    QFile info(QDir(folder).filePath(QStringLiteral("key_info")));
    info.open(QIODevice::WriteOnly);
    info.write("key.bin\n" + key.fileName().toUtf8() + '\n');
    info.close();
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("ffmpeg"),
                  {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=25", "-t", "40",
                   "-c:v", "libx264", "-preset", "ultrafast", "-g", "5", "-sc_threshold", "0", "-f", "hls",
                   "-hls_time", "0.2", "-hls_playlist_type", "vod", "-hls_key_info_file", "key_info",
                   "-hls_segment_filename", "seg_%03d.ts", "media.m3u8"});
    process.waitForFinished(300000);
    QFile::remove(info.fileName());
    HlsFixture fixture;
    fixture.folder = folder;
    fixture.files = QDir(folder).entryList(QDir::Files, QDir::Name);
    return fixture;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--copy")
        return copyInThisProcess(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir work;
    const QString big = QDir(work.path()).filePath(QStringLiteral("big.bin"));
    const QString small = QDir(work.path()).filePath(QStringLiteral("small.bin"));
    makeSparseFile(big, qint64(1) << 30);
    makeSparseFile(small, qint64(64) << 20);
    const HlsFixture hls = makeLongHls(QDir(work.path()).filePath(QStringLiteral("hls")));
    std::printf("HLS fixture: %lld files\n", qlonglong(hls.files.size()));

    bench::LoopbackServerThread server([&](LoopbackHttpServer& s) {
        s.route(QStringLiteral("/big.bin"), [big](const LoopbackRequest& r) { return LoopbackReply::rangedFile(r, big); });
        s.route(QStringLiteral("/small.bin"),
                [small](const LoopbackRequest& r) { return LoopbackReply::rangedFile(r, small); });
        serveFixture(s, QStringLiteral("/hls"), hls);
    });

    // 1 GiB, ours against curl, each written to disk. The first gigabyte written
    // after start costs the machine more than the later ones, so the two take turns
    // and each figure is the median of three rounds.
    const double gib = double(qint64(1) << 30) / 1e6;
    QTemporaryDir copies;
    auto downloader = makeDownloader(copies.path());
    const QString curlOut = QDir(copies.path()).filePath(QStringLiteral("curl.bin"));
    QList<double> oursRounds;
    QList<double> curlRounds;
    bool curlOk = true;
    for (int round = 0; round < 3; ++round) {
        curlRounds.append(seconds([&] {
            curlOk = runProgram(QStringLiteral("curl"), {"-s", "-o", curlOut, server.url("/big.bin")}) && curlOk;
        }));
        QFile::remove(curlOut);
        oursRounds.append(seconds([&] { runTask(downloader->download(benchKey, {}, server.url("/big.bin"))); }));
        QFile::remove(QDir(copies.path()).filePath(benchKey + QStringLiteral(".bin")));
    }
    std::sort(oursRounds.begin(), oursRounds.end());
    std::sort(curlRounds.begin(), curlRounds.end());
    const double ours = oursRounds[1];
    const double curl = curlRounds[1];
    // Verdicts compare the unrounded figures: 0.797 of curl misses 0.80 though it
    // prints as 0.80. A peer that failed gives no figure to pass against.
    const double curlRatio = curl / ours;
    std::printf("1 GiB direct copy (median of 3): ours %.0f MB/s (%.2f s), curl %s%.0f MB/s (%.2f s); "
                "ratio %.3f (target >= 0.800: %s)\n",
                gib / ours, ours, curlOk ? "" : "(failed) ", gib / curl, curl, curlRatio,
                bench::verdict(curlOk && curlRatio >= 0.8));

    // 200 AES-128 segments, ours against ffmpeg's copy, taking turns (median of 3).
    const QString ffmpegOut = QDir(copies.path()).filePath(QStringLiteral("ffmpeg.ts"));
    bool ffmpegOk = true;
    QList<double> hlsOursRounds;
    QList<double> hlsFfmpegRounds;
    for (int round = 0; round < 3; ++round) {
        hlsFfmpegRounds.append(seconds([&] {
            ffmpegOk = runProgram(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-i",
                                                             server.url("/hls/media.m3u8"), "-c", "copy", ffmpegOut})
                && ffmpegOk;
        }));
        hlsOursRounds.append(
            seconds([&] { runTask(downloader->download(benchKey, {}, server.url("/hls/media.m3u8"))); }));
        QDir(QDir(copies.path()).filePath(benchKey + QStringLiteral(".hls"))).removeRecursively();
    }
    std::sort(hlsOursRounds.begin(), hlsOursRounds.end());
    std::sort(hlsFfmpegRounds.begin(), hlsFfmpegRounds.end());
    const double hlsOurs = hlsOursRounds[1];
    const double hlsFfmpeg = hlsFfmpegRounds[1];

    // The same through the application state: records saved as the copy goes.
    double hlsState = -1;
    {
        StateHarness harness;
        AppServices services = harness.services(false);
        services.offlineMediaDownloader = makeDownloader(QDir(harness.folder()).filePath(QStringLiteral("downloads")));
        auto controller = harness.start(harness.options(), std::move(services));
        ChannelItem item = movie(QStringLiteral("manual:1"), QStringLiteral("bench"), QStringLiteral("Bench"));
        item.streamUrl = server.url("/hls/media.m3u8");
        // The event loop runs freely until the record ends: a polling wait would
        // sleep between the copy's chunks.
        const auto ended = [&] {
            const auto record = controller->offlineDownloadFor(item);
            return record && (record->status == OfflineDownloadStatus::completed
                              || record->status == OfflineDownloadStatus::failed);
        };
        QEventLoop loop;
        QObject::connect(controller.get(), &AppController::changed, &loop, [&] {
            if (ended())
                loop.quit();
        });
        hlsState = seconds([&] {
            runTask(controller->startOfflineDownload(item));
            if (!ended())
                loop.exec();
        });
        if (controller->offlineDownloadFor(item)->status != OfflineDownloadStatus::completed)
            hlsState = -1;
        harness.stop(controller);
    }
    const bool hlsMet = ffmpegOk && hlsState > 0 && hlsFfmpeg / hlsOurs >= 1.0 && hlsFfmpeg / hlsState >= 1.0;
    std::printf("200 AES-128 segments (median of 3; the state once): ours %.3f s, through the state %.3f s, ffmpeg -c copy %s %.3f s; "
                "ffmpeg/ours %.3f, ffmpeg/state %.3f (target >= 1.000 both: %s)\n",
                hlsOurs, hlsState, ffmpegOk ? "" : "(failed)", hlsFfmpeg, hlsFfmpeg / hlsOurs, hlsFfmpeg / hlsState,
                bench::verdict(hlsMet));

    // Peak memory of fresh processes: the copy's size must not show.
    const double peakSmall = childPeak(server.url("/small.bin"));
    const double peakBig = childPeak(server.url("/big.bin"));
    const bool peakMet = peakSmall > 0 && peakBig > 0 && peakBig - peakSmall <= 16;
    std::printf("Peak resident memory: 64 MiB copy %.1f MB, 1 GiB copy %.1f MB; difference %.1f MB (target <= 16: %s)\n",
                peakSmall, peakBig, peakBig - peakSmall, bench::verdict(peakMet));
    return bench::finish();
}
