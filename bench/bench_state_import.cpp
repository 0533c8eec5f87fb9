// End-to-end URL import of a generated playlist served from loopback into a fresh
// database, through the application state: total time, the database thread's CPU
// time, peak resident memory, and the worst lateness of a 10 ms timer on the UI loop
// while it runs. Given a size it imports that many entries; given none it imports
// 50,000, 100,000, 200,000 and 400,000 entries (`--sizes=a,b,...` for others), each
// in a process of its own, and prints what each doubling of the size costs, from
// three runs of each size (`--rounds=N` for another count). With `--lean` the
// playlist's lines are short (no logos, short addresses), so that 800,000 and
// 1,000,000 entries stay under the downloader's 150 MiB cap; a playlist the
// downloader refuses is reported as refused.
#include "bench_support.h"
#include "loop_watch.h"
#include "loopback_server_thread.h"
#include "playlist_generator.h"
#include "data/database/app_database.h"
#include "data/repositories/offline_download_repository.h"
#include "data/repositories/playlist_repository.h"
#include "services/control/control_api.h"
#include "services/guide/epg_service.h"
#include "services/ingestion/m3u_parser.h"
#include "services/ingestion/playlist_downloader.h"
#include "services/pairing/free_pairing_service.h"
#include "services/security/device_identity_service.h"
#include "state/app_controller.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "video/video_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace orvik;

namespace {

// The process's current anonymous (heap) and file-backed resident memory, in MB.
std::pair<double, double> residentSplitMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    double anon = 0;
    double file = 0;
    if (!status.open(QIODevice::ReadOnly))
        return {anon, file};
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 2 && parts[0] == "RssAnon:")
            anon = parts[1].toDouble() / 1024;
        else if (parts.size() >= 2 && parts[0] == "RssFile:")
            file = parts[1].toDouble() / 1024;
    }
    return {anon, file};
}

// CPU seconds the database thread (named after its worker object) has used so far.
double databaseThreadCpuSeconds()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "database")
            continue;
        QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        // The fields after the parenthesised name: utime and stime are the 12th and 13th.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return 0;
        return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    return 0;
}

// Runs this program for each size, `rounds` times over in turn, and prints the
// cost of each doubling from the median of each size's runs: on a shared machine
// one run of a size can take a third more or less than the next, more than the
// difference the doubling is meant to show, and taking the sizes in turn spreads a
// slow spell of the machine over all of them.
int compareSizes(const QString& program, const QList<int>& sizes, int rounds, bool lean)
{
    struct Figures {
        QList<double> seconds;
        QList<double> databaseCpu;
    };
    QList<Figures> figures(sizes.size());
    static const QRegularExpression total(QStringLiteral(R"(in ([0-9.]+) s = )"));
    static const QRegularExpression cpu(QStringLiteral(R"(database thread CPU: ([0-9.]+) s)"));
    for (int round = 1; round <= rounds; ++round) {
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            QProcess run;
            run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QStringList arguments{QString::number(sizes[i])};
            if (lean)
                arguments.prepend(QStringLiteral("--lean"));
            run.start(program, arguments);
            const bool finished = run.waitForFinished(-1);
            const QString output = QString::fromUtf8(run.readAllStandardOutput());
            std::printf("--- %d entries, round %d of %d\n%s", sizes[i], round, rounds, qPrintable(output));
            std::fflush(stdout);
            if (!finished || run.exitCode() != 0) {
                std::printf("the run of %d entries failed\n", sizes[i]);
                return 1;
            }
            figures[i].seconds.append(total.match(output).captured(1).toDouble());
            figures[i].databaseCpu.append(cpu.match(output).captured(1).toDouble());
        }
    }
    const auto median = [](QList<double> values) {
        std::sort(values.begin(), values.end());
        const qsizetype middle = values.size() / 2;
        return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    };
    std::printf("--- each step of the size, medians of %d runs each (target <= 2.1x for a doubling)\n", rounds);
    for (qsizetype i = 1; i < figures.size(); ++i) {
        const double before = median(figures[i - 1].seconds);
        const double after = median(figures[i].seconds);
        const double cpuBefore = median(figures[i - 1].databaseCpu);
        const double cpuAfter = median(figures[i].databaseCpu);
        std::printf("%d -> %d entries (%.2fx): end-to-end %.2f -> %.2f s = %.2fx; database thread CPU %.2f -> %.2f s "
                    "= %.2fx\n",
                    sizes[i - 1], sizes[i], double(sizes[i]) / sizes[i - 1], before, after, after / before, cpuBefore,
                    cpuAfter, cpuAfter / cpuBefore);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // What the host does first.
    video::boundAllocatorArenas();
    QCoreApplication app(argc, argv);
    bool lean = false;
    int rounds = 3;
    QList<int> sizes{50000, 100000, 200000, 400000};
    std::optional<int> count;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QStringLiteral("--lean")) {
            lean = true;
        } else if (argument.startsWith(QStringLiteral("--rounds="))) {
            rounds = std::max(1, argument.mid(9).toInt());
        } else if (argument.startsWith(QStringLiteral("--sizes="))) {
            sizes.clear();
            for (const QString& size : argument.mid(8).split(u','))
                sizes.append(size.toInt());
        } else {
            count = argument.toInt();
        }
    }
    if (!count)
        return compareSizes(QCoreApplication::applicationFilePath(), sizes, rounds, lean);
    QByteArray body =
        bench::generatePlaylist(*count, 42, lean ? bench::PlaylistLines::lean : bench::PlaylistLines::full);

    bench::LoopbackServerThread server([&](orvik::testing::LoopbackHttpServer& s) {
        // The guide the playlist names is asked of the same loopback server, which has
        // none: the guide job after the import fails at once instead of resolving a
        // name off this machine.
        body.replace("http://guide.example.test/epg.xml.gz", s.urlText(QStringLiteral("/epg.xml.gz")).toUtf8());
        s.route(QStringLiteral("/lista.m3u"), orvik::testing::LoopbackReply::text(200, body, "audio/x-mpegurl"));
    });

    QTemporaryDir dir;
    AppServices services;
    services.database = std::make_unique<AppDatabase>(dir.path());
    services.playlistRepository = std::make_unique<PlaylistRepository>(*services.database);
    services.offlineDownloadRepository = std::make_unique<OfflineDownloadRepository>(*services.database);
    services.deviceIdentityService = std::make_unique<DeviceIdentityService>(dir.path());
    services.controlApi = std::make_unique<ControlApi>(std::make_unique<HttpClient>(), u"http://127.0.0.1:9");
    const QString tmp = dir.filePath(QStringLiteral("tmp"));
    services.playlistDownloader =
        std::make_unique<PlaylistDownloader>(std::make_unique<HttpClient>(), PlaylistDownloadLimits{}, [tmp] { return tmp; });
    services.m3uParser = std::make_unique<M3uParser>();
    services.epgService = std::make_unique<EpgService>(std::make_unique<HttpClient>());
    services.freePairingService = std::make_unique<FreePairingService>(u"http://127.0.0.1:9", std::make_unique<HttpClient>());
    AppController controller(std::move(services));
    orvik::testing::runTask(controller.initializeFree());

    // A 10 ms timer on the UI loop: the longest gap beyond its period is the stall.
    QElapsedTimer sinceTick;
    qint64 worstLateMs = 0;
    qint64 worstEndedAt = 0; // when the longest stall ended, in ns since the start
    qint64 worstOnCpuNs = 0; // how much of it the UI thread spent on a CPU
    qint64 lastTickCpuNs = bench::LoopWatch::threadCpuNs();
    QElapsedTimer timer;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 late = sinceTick.elapsed() - 10;
        const qint64 cpu = bench::LoopWatch::threadCpuNs();
        if (late > worstLateMs) {
            worstLateMs = late;
            worstEndedAt = timer.nsecsElapsed();
            worstOnCpuNs = cpu - lastTickCpuNs;
        }
        lastTickCpuNs = cpu;
        sinceTick.restart();
    });
    int reports = 0;
    // Every tenth tick the resident memory is split into heap and mapped files (the
    // database file is read through a memory map).
    int ticks = 0;
    double peakAnonMb = 0;
    double peakFileMb = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks % 10)
            return;
        const auto [anon, file] = residentSplitMb();
        peakAnonMb = std::max(peakAnonMb, anon);
        peakFileMb = std::max(peakFileMb, file);
    });

    qint64 finalizingAt = -1; // when every batch is written and the commit begins
    timer.start();
    sinceTick.start();
    ticker.start();
    ImportSummary summary;
    try {
        summary = orvik::testing::runTask(controller.importUrl(
            QStringLiteral("Bench"), server.url(QStringLiteral("/lista.m3u")),
            [&](const PlaylistImportProgress& progress) {
                ++reports;
                if (progress.stage == PlaylistImportStage::finalizing && finalizingAt < 0)
                    finalizingAt = timer.nsecsElapsed();
            }));
    } catch (const std::exception& error) {
        // A playlist past the downloader's cap, or any other refusal: nothing to measure.
        std::printf("the import of %d entries (%.1f MB) was refused: %s\n", *count, body.size() / 1048576.0,
                    error.what());
        controller.dispose();
        return 2;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    ticker.stop();

    std::printf("end-to-end URL import: %lld items (%lld skipped) from %.1f MB in %.2f s = %.0f items/s\n",
                static_cast<long long>(summary.imported), static_cast<long long>(summary.skipped),
                body.size() / 1048576.0, seconds, summary.imported / seconds);
    std::printf("progress reports handed to the dialog: %d\n", reports);
    std::printf("download, parse and staged writes: %.2f s; commit, guide check and library reload: %.2f s\n",
                finalizingAt / 1e9, seconds - finalizingAt / 1e9);
    std::printf("database thread CPU: %.2f s\n", databaseThreadCpuSeconds());
    std::printf("longest UI loop stall (10 ms timer lateness): %lld ms, ended %.2f s into the import (%s); the UI "
                "thread was on a CPU for %.1f ms of that tick\n",
                static_cast<long long>(worstLateMs), worstEndedAt / 1e9,
                finalizingAt >= 0 && worstEndedAt >= finalizingAt ? "after the writes" : "during the writes",
                worstOnCpuNs / 1e6);
    std::printf("peak resident memory: %.0f MB (the served playlist itself holds %.0f MB)\n", bench::peakResidentMb(),
                body.size() / 1048576.0);
    std::printf("sampled peaks: heap %.0f MB, mapped files %.0f MB\n", peakAnonMb, peakFileMb);
    // What the import leaves behind: caches raised for the import must be given back.
    std::printf("heap once the import is done: %.0f MB\n", residentSplitMb().first);
    controller.dispose();
    return 0;
}
