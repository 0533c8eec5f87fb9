// End-to-end URL import of a generated playlist served from loopback, through the
// application state: total time, the database thread's CPU time, peak resident
// memory, the largest the write-ahead log grew to, and the worst lateness of a 10 ms
// timer on the UI loop while it runs. Given a size it imports that many entries into
// a fresh database (`--library=N` first imports another playlist of N entries into
// it, as a user's second list goes into a library that holds the first; `--floor`
// instead prints SQLite's floor for those rows, see catalog_floor.h). Given none it
// imports 50,000, 100,000, 200,000 and 400,000 entries (`--sizes=a,b,...` for
// others), each in a process of its own, and prints what each doubling of the size
// costs and each size's ratio to the floor of the same rows, from three runs of each
// (`--rounds=N` for another count), the floor measured in the same rounds. With
// `--second` it compares, for each size, an import into an empty library with the
// same import into a library that already holds as many rows. With `--lean` the
// playlist's lines are short (no logos, short addresses), so that 800,000 and
// 1,000,000 entries stay under the downloader's 150 MiB cap; a playlist the
// downloader refuses is reported as refused.
#include "bench_support.h"
#include "catalog_floor.h"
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
#include <QFileInfo>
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

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The figures one run of this program printed.
struct RunFigures {
    double seconds = 0;
    double databaseCpu = 0;
    double logMb = 0;
};

// Runs this program once with `arguments` and reads its figures back; nothing when
// the run failed.
std::optional<RunFigures> runChild(const QString& program, const QStringList& arguments, const QString& title)
{
    static const QRegularExpression total(QStringLiteral(R"(in ([0-9.]+) s = )"));
    static const QRegularExpression floorCopy(QStringLiteral(R"(INSERT \.\.\. SELECT into channels in ([0-9.]+) s \(database thread CPU ([0-9.]+) s\))"));
    static const QRegularExpression cpu(QStringLiteral(R"(database thread CPU: ([0-9.]+) s)"));
    static const QRegularExpression log(QStringLiteral(R"(largest write-ahead log: ([0-9.]+) MB)"));
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(program, arguments);
    const bool finished = run.waitForFinished(-1);
    const QString output = QString::fromUtf8(run.readAllStandardOutput());
    std::printf("--- %s\n%s", qPrintable(title), qPrintable(output));
    std::fflush(stdout);
    // A run that measured everything but missed a target gives 1: its figures still
    // count, and so does the miss.
    if (!finished || (run.exitCode() != 0 && run.exitCode() != 1)) {
        std::printf("the run (%s) failed\n", qPrintable(arguments.join(u' ')));
        return std::nullopt;
    }
    if (run.exitCode() == 1)
        std::printf("the run (%s) missed a target: %s\n", qPrintable(arguments.join(u' ')), bench::verdict(false));
    RunFigures figures;
    if (const auto copy = floorCopy.match(output); copy.hasMatch()) {
        figures.seconds = copy.captured(1).toDouble();
        figures.databaseCpu = copy.captured(2).toDouble();
        return figures;
    }
    figures.seconds = total.match(output).captured(1).toDouble();
    figures.databaseCpu = cpu.match(output).captured(1).toDouble();
    figures.logMb = log.match(output).captured(1).toDouble();
    return figures;
}

struct SizeFigures {
    QList<double> seconds;
    QList<double> databaseCpu;
    QList<double> logMb;
    void add(const RunFigures& run)
    {
        seconds.append(run.seconds);
        databaseCpu.append(run.databaseCpu);
        logMb.append(run.logMb);
    }
};

QStringList childArguments(int size, bool lean, const QStringList& extra = {})
{
    QStringList arguments = extra;
    if (lean)
        arguments.prepend(QStringLiteral("--lean"));
    arguments.append(QString::number(size));
    return arguments;
}

// Runs this program for each size, `rounds` times over in turn, each import beside
// the floor of its rows, and prints the cost of each doubling and each size's ratio
// to its floor from the medians: on a shared machine one run of a size can take a
// third more or less than the next, more than the difference the doubling is meant
// to show, and taking the sizes in turn spreads a slow spell of the machine over all
// of them.
int compareSizes(const QString& program, const QList<int>& sizes, int rounds, bool lean)
{
    QList<SizeFigures> imports(sizes.size());
    QList<SizeFigures> floors(sizes.size());
    for (int round = 1; round <= rounds; ++round) {
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const QString title = QStringLiteral("%1 entries, round %2 of %3").arg(sizes[i]).arg(round).arg(rounds);
            const auto imported = runChild(program, childArguments(sizes[i], lean), title);
            const auto floor =
                runChild(program, childArguments(sizes[i], lean, {QStringLiteral("--floor")}), title + QStringLiteral(", floor"));
            if (!imported || !floor)
                return 1;
            imports[i].add(*imported);
            floors[i].add(*floor);
        }
    }
    std::printf("--- each step of the size, medians of %d runs each (target <= 1.05x the step: 2.1x for a doubling)\n",
                rounds);
    for (qsizetype i = 1; i < imports.size(); ++i) {
        const double before = median(imports[i - 1].seconds);
        const double after = median(imports[i].seconds);
        const double cpuBefore = median(imports[i - 1].databaseCpu);
        const double cpuAfter = median(imports[i].databaseCpu);
        const double step = double(sizes[i]) / sizes[i - 1];
        std::printf("%d -> %d entries (%.2fx): end-to-end %.2f -> %.2f s = %.2fx (target <= %.2fx: %s); database "
                    "thread CPU %.2f -> %.2f s = %.2fx\n",
                    sizes[i - 1], sizes[i], step, before, after, after / before, 1.05 * step,
                    bench::verdict(after / before <= 1.05 * step), cpuBefore, cpuAfter, cpuAfter / cpuBefore);
    }
    std::printf("--- each size against SQLite's floor for the same rows, medians of %d runs each (target <= 1.5x)\n",
                rounds);
    for (qsizetype i = 0; i < imports.size(); ++i) {
        const double seconds = median(imports[i].seconds);
        const double floor = median(floors[i].seconds);
        std::printf("%d entries: end-to-end %.2f s, floor %.2f s = %.2fx the floor: %s; database thread CPU %.2f s = "
                    "%.2fx the floor's %.2f s\n",
                    sizes[i], seconds, floor, seconds / floor, bench::verdict(seconds / floor <= 1.5),
                    median(imports[i].databaseCpu), median(imports[i].databaseCpu) / median(floors[i].databaseCpu),
                    median(floors[i].databaseCpu));
    }
    return bench::finish();
}

// For each size, an import into an empty library against the same import into a
// library that already holds as many rows, `rounds` times over in turn: a second
// list must cost what its own size costs, not what the library holds.
int compareSecondImports(const QString& program, const QList<int>& sizes, int rounds, bool lean)
{
    QList<SizeFigures> first(sizes.size());
    QList<SizeFigures> second(sizes.size());
    for (int round = 1; round <= rounds; ++round) {
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const QString title = QStringLiteral("%1 entries, round %2 of %3").arg(sizes[i]).arg(round).arg(rounds);
            const auto empty = runChild(program, childArguments(sizes[i], lean), title + QStringLiteral(", empty library"));
            const auto full = runChild(
                program, childArguments(sizes[i], lean, {QStringLiteral("--library=%1").arg(sizes[i])}),
                title + QStringLiteral(", library of %1 rows").arg(sizes[i]));
            if (!empty || !full)
                return 1;
            first[i].add(*empty);
            second[i].add(*full);
        }
    }
    std::printf("--- an import into a library that holds as many rows against the same import into an empty one, "
                "medians of %d runs each (target <= 1.3x)\n",
                rounds);
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const double empty = median(first[i].seconds);
        const double full = median(second[i].seconds);
        std::printf("%d entries: empty library %.2f s, library of %d rows %.2f s = %.2fx: %s; database thread CPU "
                    "%.2f -> %.2f s; largest log %.0f -> %.0f MB\n",
                    sizes[i], empty, sizes[i], full, full / empty, bench::verdict(full / empty <= 1.3),
                    median(first[i].databaseCpu), median(second[i].databaseCpu), median(first[i].logMb),
                    median(second[i].logMb));
    }
    return bench::finish();
}

// SQLite's floor for the rows of the playlist of `count` entries, parsed in memory.
int printFloor(int count, bool lean)
{
    const QString id = QStringLiteral("manual:floor");
    QList<ChannelItem> items;
    {
        const QString text = QString::fromUtf8(
            bench::generatePlaylist(count, 42, lean ? bench::PlaylistLines::lean : bench::PlaylistLines::full));
        items = M3uParser().parse(text, Url::parse(u"http://127.0.0.1:9/lista.m3u"), QStringLiteral("Bench"), id).items;
    }
    PlaylistSource source;
    source.id = id;
    source.name = QStringLiteral("Bench");
    source.originType = QStringLiteral("url");
    source.updatedAt = Instant::now();
    bench::floorCost(items, source);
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
    bool floor = false;
    bool second = false;
    int libraryRows = 0;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QStringLiteral("--lean")) {
            lean = true;
        } else if (argument == QStringLiteral("--floor")) {
            floor = true;
        } else if (argument == QStringLiteral("--second")) {
            second = true;
        } else if (argument.startsWith(QStringLiteral("--library="))) {
            libraryRows = argument.mid(10).toInt();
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
    if (!count && second)
        return compareSecondImports(QCoreApplication::applicationFilePath(), sizes, rounds, lean);
    if (!count)
        return compareSizes(QCoreApplication::applicationFilePath(), sizes, rounds, lean);
    if (floor)
        return printFloor(*count, lean);
    const bench::PlaylistLines lines = lean ? bench::PlaylistLines::lean : bench::PlaylistLines::full;
    QByteArray body = bench::generatePlaylist(*count, 42, lines);
    // The list already in the library: other entries (another seed), another source.
    QByteArray first = libraryRows > 0 ? bench::generatePlaylist(libraryRows, 7, lines) : QByteArray();

    bench::LoopbackServerThread server([&](orvik::testing::LoopbackHttpServer& s) {
        // The guide the playlist names is asked of the same loopback server, which has
        // none: the guide job after the import fails at once instead of resolving a
        // name off this machine.
        const QByteArray guide = s.urlText(QStringLiteral("/epg.xml.gz")).toUtf8();
        body.replace("http://guide.example.test/epg.xml.gz", guide);
        first.replace("http://guide.example.test/epg.xml.gz", guide);
        s.route(QStringLiteral("/lista.m3u"), orvik::testing::LoopbackReply::text(200, body, "audio/x-mpegurl"));
        s.route(QStringLiteral("/primeira.m3u"), orvik::testing::LoopbackReply::text(200, first, "audio/x-mpegurl"));
    });

    QTemporaryDir dir;
    AppServices services;
    services.database = std::make_unique<AppDatabase>(dir.path());
    AppDatabase& database = *services.database;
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
    const QString logPath = database.path() + QStringLiteral("-wal");
    const auto fileMb = [](const QString& path) { return QFileInfo(path).size() / 1048576.0; };
    if (libraryRows > 0) {
        const ImportSummary stored = orvik::testing::runTask(
            controller.importUrl(QStringLiteral("Primeira"), server.url(QStringLiteral("/primeira.m3u")), {}));
        // As between a user's imports: the log of the first is folded back first.
        orvik::testing::runTask(database.idle());
        std::printf("library before the import: %lld rows, file %.0f MB, log %.0f MB\n",
                    static_cast<long long>(stored.imported), fileMb(database.path()), fileMb(logPath));
        first = QByteArray();
    }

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
    double peakLogMb = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++ticks % 10)
            return;
        const auto [anon, file] = residentSplitMb();
        peakAnonMb = std::max(peakAnonMb, anon);
        peakFileMb = std::max(peakFileMb, file);
        peakLogMb = std::max(peakLogMb, fileMb(logPath));
    });

    qint64 finalizingAt = -1; // when every batch is written and the commit begins
    // The library's own import ran on the same thread: only this import's share counts.
    const double cpuBefore = databaseThreadCpuSeconds();
    const double heapBeforeMb = residentSplitMb().first;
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
    std::printf("database thread CPU: %.2f s\n", databaseThreadCpuSeconds() - cpuBefore);
    std::printf("longest UI loop stall (10 ms timer lateness): %lld ms (target <= 50 ms: %s), ended %.2f s into the "
                "import (%s); the UI thread was on a CPU for %.1f ms of that tick\n",
                static_cast<long long>(worstLateMs), bench::verdict(worstLateMs <= 50), worstEndedAt / 1e9,
                finalizingAt >= 0 && worstEndedAt >= finalizingAt ? "after the writes" : "during the writes",
                worstOnCpuNs / 1e6);
    std::printf("peak resident memory: %.0f MB (the served playlist itself holds %.0f MB)\n", bench::peakResidentMb(),
                body.size() / 1048576.0);
    // The import streams the playlist: beside the database's 64 MiB page cache its heap
    // holds a batch on each side and the stable keys, never a second copy of the list.
    const double playlistMb = body.size() / 1048576.0;
    const double grownMb = peakAnonMb - heapBeforeMb;
    std::printf("sampled peaks: heap %.0f MB, mapped files %.0f MB; the heap grew %.0f MB during the import (target "
                "<= the playlist's %.0f MB + the 64 MB page cache: %s)\n",
                peakAnonMb, peakFileMb, grownMb, playlistMb, bench::verdict(grownMb <= playlistMb + 64));
    // What the import leaves behind: caches raised for the import must be given back.
    std::printf("heap once the import is done: %.0f MB\n", residentSplitMb().first);
    peakLogMb = std::max(peakLogMb, fileMb(logPath));
    orvik::testing::runTask(database.idle());
    std::printf("largest write-ahead log: %.0f MB; once the database is idle: %.0f MB (the bound: 64 MB: %s)\n",
                peakLogMb, fileMb(logPath), bench::verdict(peakLogMb <= 64));
    controller.dispose();
    return bench::finish();
}
