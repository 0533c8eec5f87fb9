// A large Xtream account through the real program: the account imported against a
// loopback panel, the program started with it, and its largest live category opened
// from the library. The panel's largest answer is a get_live_streams list of
// 225,902 channels in 255 MiB, under the 256 MiB cap; a second account with the same
// categories and small lists is measured the same way, so what the large answer costs
// is told apart from what the program costs anyway.
//
//   bench_xtream_account [rows] [MiB]
//
// Every phase runs in a process of its own (the panel stays in this one and serves
// its answers from files), so its peak (VmHWM) is its own. Printed with their
// verdicts: the peak during the import and during the start-up (target <= 3x the
// body), the memory held once idle at home (target <= 1.5x the body) and the first
// page of the largest category after choosing it (target <= 0.5 s).
#include "bench_support.h"
#include "features/home/library_shell.h"
#include "state/app_controller.h"
#include "support/fake_xtream_panel.h"
#include "ui_bench_support.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <map>

using namespace orvik;

namespace {

const QString kLargest = QStringLiteral("Canais | Todos 4K");
const QString kSmall = QStringLiteral("Esportes");

// A live row as large panels send them; `padding` stretches the logo's address (signed
// CDN addresses run long) so the whole answer reaches its size.
QByteArray liveRow(int i, int category, int padding)
{
    const QByteArray n = QByteArray::number(i);
    return "{\"num\":" + n + ",\"name\":\"" + (i % 5 == 0 ? QByteArray("Canal Not\\u00edcias ") : QByteArray("Canal "))
        + QByteArray::number((i * 7919) % 1000003) + " HD\",\"stream_type\":\"live\",\"stream_id\":" + n
        + ",\"stream_icon\":\"http://127.0.0.1:9/logos/" + n + ".png?token=" + QByteArray(padding, 'a' + i % 26)
        + "\",\"epg_channel_id\":\"canal" + n + ".br\",\"added\":\"1712000000\",\"is_adult\":0,\"category_id\":\""
        + QByteArray::number(category) + "\",\"category_ids\":[" + QByteArray::number(category)
        + "],\"custom_sid\":\"\",\"tv_archive\":0,\"direct_source\":\"\",\"tv_archive_duration\":0,\"thumbnail\":\"\"}";
}

// `rows` rows of about `bytes` in all, written to `path`.
qint64 writeStreams(const QString& path, int rows, qint64 bytes, int category)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    const int bare = int(liveRow(rows, category, 0).size()) + 1;
    const int padding = std::max<qint64>(0, bytes / std::max(rows, 1) - bare);
    QByteArray piece = "[";
    for (int i = 1; i <= rows; ++i) {
        if (i > 1)
            piece += ',';
        piece += liveRow(i, category, padding);
        if (piece.size() > (1 << 20)) {
            file.write(piece);
            piece.clear();
        }
    }
    piece += ']';
    file.write(piece);
    return file.size();
}

// Two panels, the large account's and the small one's, answering on a thread of
// their own from files.
class Panels {
public:
    Panels(const QString& folder, int rows, qint64 bytes)
    {
        const QString large = QDir(folder).filePath(QStringLiteral("large.json"));
        const QString small = QDir(folder).filePath(QStringLiteral("small.json"));
        const QString sports = QDir(folder).filePath(QStringLiteral("sports.json"));
        m_bodyBytes = writeStreams(large, rows, bytes, 1);
        writeStreams(small, 300, 300 * 400, 1);
        writeStreams(sports, 300, 300 * 400, 2);
        m_thread.reset(QThread::create([this, large, small, sports] {
            testing::FakePanel largePanel;
            testing::FakePanel smallPanel;
            for (auto* panel : {&largePanel, &smallPanel}) {
                panel->answer(QString(), QByteArray(R"({"user_info":{"auth":1,"status":"Active"}})"));
                panel->answer(QStringLiteral("get_live_categories"),
                              (R"([{"category_id":"1","category_name":")" + kLargest + R"("},)"
                               R"({"category_id":"2","category_name":")" + kSmall + R"("}])").toUtf8());
                testing::LoopbackReply sportsReply = testing::LoopbackReply::json(200, {});
                sportsReply.bodyFile = sports;
                panel->answer(QStringLiteral("get_live_streams"), sportsReply, QStringLiteral("2"));
                panel->server.route(QStringLiteral("/xmltv.php"),
                                    testing::LoopbackReply::text(200, "<?xml version=\"1.0\"?><tv></tv>", "text/xml"));
            }
            testing::LoopbackReply largeReply = testing::LoopbackReply::json(200, {});
            largeReply.bodyFile = large;
            largePanel.answer(QStringLiteral("get_live_streams"), largeReply, QStringLiteral("1"));
            testing::LoopbackReply smallReply = testing::LoopbackReply::json(200, {});
            smallReply.bodyFile = small;
            smallPanel.answer(QStringLiteral("get_live_streams"), smallReply, QStringLiteral("1"));
            m_large = largePanel.server.urlText(QStringLiteral("/"));
            m_small = smallPanel.server.urlText(QStringLiteral("/"));
            QEventLoop loop;
            m_loop = &loop;
            m_ready.release();
            loop.exec();
        }));
        m_thread->start();
        m_ready.acquire();
    }
    ~Panels()
    {
        QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
        m_thread->wait();
    }
    QString large() const { return m_large; }
    QString small() const { return m_small; }
    qint64 bodyBytes() const { return m_bodyBytes; }

private:
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_ready;
    QString m_large;
    QString m_small;
    qint64 m_bodyBytes = 0;
    QEventLoop* m_loop = nullptr;
};

// A figure for the parent: "= name value".
void figure(const char* name, double value)
{
    std::printf("= %s %.3f\n", name, value);
}

// The memory a process holds now and its peak since `resetPeak`, in MB.
double rss()
{
    return bench::statusMb("VmRSS:");
}

// Lets the work a step left behind (drops on workers, the guide job) run out.
void settle(int ms = 1500)
{
    bench::spinUntil([] { return false; }, ms);
}

int runImport(const QString& panel, const QString& folder)
{
    const QString databases = QDir(folder).filePath(QStringLiteral("databases"));
    bench::BenchWindow host;
    if (!host.startAtHome(databases, QStringLiteral(ORVIK_BENCH_ASSETS)))
        return 1;
    settle(500);
    AppController& controller = *host.state->controller();
    const double before = bench::resetPeak();
    QElapsedTimer clock;
    clock.start();
    XtreamAccountInput account{QStringLiteral("Conta grande"), panel, QStringLiteral("joao"),
                               QStringLiteral("s3cr3t"), QStringLiteral("ts")};
    try {
        orvik::testing::runTask(controller.importXtream(account));
    } catch (const std::exception& failure) {
        std::printf("the import failed: %s\n", failure.what());
        return 1;
    }
    figure("import_seconds", clock.elapsed() / 1000.0);
    figure("import_items", controller.state().items.size());
    settle();
    figure("import_peak", bench::peakMb() - before);
    figure("import_held", rss() - before);
    delete host.root;
    settle(300);
    return 0;
}

bool pageShown(AppController& controller, const QString& group, qsizetype count)
{
    const AppSnapshot& state = controller.state();
    return !state.isLoading && !state.isLoadingMore && state.selectedGroup == group && state.items.size() == count;
}

int runStartup(const QString& folder, bool open)
{
    const QString databases = QDir(folder).filePath(QStringLiteral("databases"));
    bench::BenchWindow host;
    settle(300);
    const double before = bench::resetPeak();
    const qint64 start = host.now();
    if (!host.startApplication(databases, QStringLiteral(ORVIK_BENCH_ASSETS)))
        return 1;
    qint64 firstPage = -1;
    const bool ready = bench::spinUntil([&] {
        if (!host.state->startupFinished() || !bench::findNamed(host.root, QStringLiteral("homeMenu")))
            return false;
        AppController& controller = *host.state->controller();
        if (firstPage < 0 && !controller.state().isLoading && !controller.state().items.isEmpty())
            firstPage = host.now();
        return firstPage >= 0;
    }, 120000);
    if (!ready) {
        std::printf("the start-up did not reach the home menu with its first page\n");
        return 1;
    }
    figure("startup_first_page_seconds", bench::ms(firstPage - start) / 1000.0);
    settle(3000);
    figure("startup_peak", bench::peakMb() - before);
    figure("idle_held", rss() - before);
    if (!open) {
        delete host.root;
        settle(300);
        return 0;
    }

    AppController& controller = *host.state->controller();
    home::LibraryShellModel* shell = bench::libraryShell(host.root);
    if (!shell) {
        std::printf("no library shell\n");
        return 1;
    }
    shell->openCategory(QStringLiteral("live"), false);
    bench::spinUntil([&] { return !controller.state().isLoading && !controller.state().groups.isEmpty(); });
    shell->selectGroup(kSmall);
    if (!bench::spinUntil([&] { return pageShown(controller, kSmall, 120); })) {
        std::printf("the small category did not show\n");
        return 1;
    }
    settle(300);
    // Until the first frame after the page is in the state: what a user sees.
    const auto timeUntilShown = [&](const std::function<void()>& act, const std::function<bool()>& shown) {
        const qint64 t0 = host.now();
        act();
        qint64 seen = -1;
        bench::spinUntil([&] {
            if (seen < 0 && shown())
                seen = host.now();
            return seen >= 0 && host.firstSwapAfter(seen) >= 0;
        }, 60000);
        return seen < 0 ? -1.0 : bench::ms(host.firstSwapAfter(seen) - t0) / 1000.0;
    };
    figure("open_largest_seconds",
           timeUntilShown([&] { shell->selectGroup(kLargest); }, [&] { return pageShown(controller, kLargest, 120); }));
    figure("total_count", controller.state().totalCount);
    figure("second_page_seconds", timeUntilShown([&] { orvik::testing::runTask(controller.loadMoreChannels()); },
                                                 [&] { return pageShown(controller, kLargest, 240); }));
    for (int page = 3; page < 20; ++page) {
        orvik::testing::runTask(controller.loadMoreChannels());
        bench::spinUntil([&] { return pageShown(controller, kLargest, page * 120); });
    }
    figure("twentieth_page_seconds", timeUntilShown([&] { orvik::testing::runTask(controller.loadMoreChannels()); },
                                                    [&] { return pageShown(controller, kLargest, 20 * 120); }));
    // Another order over every row: each row's name is read and the whole category sorted.
    figure("descending_order_seconds", timeUntilShown([&] {
        orvik::testing::runTask(controller.setCatalogSortPreference(ContentKind::live,
                                                                     CatalogSortPreference::alphabeticalDescending));
    }, [&] { return pageShown(controller, kLargest, 120); }));
    figure("search_seconds", timeUntilShown([&] { orvik::testing::runTask(controller.setSearch(QStringLiteral("notícias 12"))); },
                                            [&] {
                                                const AppSnapshot& state = controller.state();
                                                return !state.isLoading && state.search == u"notícias 12"
                                                    && !state.items.isEmpty();
                                            }));
    figure("search_total", controller.state().totalCount);
    settle(1000);
    figure("opened_held", rss() - before);
    figure("opened_peak", bench::peakMb() - before);
    delete host.root;
    settle(300);
    return 0;
}

// Runs this program again for one phase and gathers its figures.
std::map<QString, double> runPhase(const QStringList& arguments, bool& ok)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    std::map<QString, double> figures;
    if (!child.waitForFinished(600000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        ok = false;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("= ")) {
            const QList<QByteArray> parts = line.mid(2).split(' ');
            figures[QString::fromLatin1(parts.value(0))] = parts.value(1).toDouble();
        } else if (!line.isEmpty()) {
            std::printf("  (%s) %s\n", qPrintable(arguments.value(0)), line.constData());
        }
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == u"import")
        return runImport(arguments.value(1), arguments.value(2));
    if (arguments.value(0) == u"startup")
        return runStartup(arguments.value(1), arguments.value(2) == u"open");

    const int rows = arguments.size() > 0 ? arguments.value(0).toInt() : 225902;
    const qint64 bytes = (arguments.size() > 1 ? arguments.value(1).toLongLong() : 255) * 1024 * 1024;
    QTemporaryDir dir;
    const QString largeFolder = QDir(dir.path()).filePath(QStringLiteral("large"));
    const QString smallFolder = QDir(dir.path()).filePath(QStringLiteral("small"));
    QDir().mkpath(largeFolder);
    QDir().mkpath(smallFolder);
    Panels panels(dir.path(), rows, bytes);
    const double body = panels.bodyBytes() / 1048576.0;
    std::printf("largest category: %d live channels in a %.1f MB get_live_streams answer; platform %s\n", rows, body,
                qPrintable(QGuiApplication::platformName()));

    bool ok = true;
    auto largeImport = runPhase({QStringLiteral("import"), panels.large(), largeFolder}, ok);
    auto smallImport = runPhase({QStringLiteral("import"), panels.small(), smallFolder}, ok);
    auto largeStart = runPhase({QStringLiteral("startup"), largeFolder, QStringLiteral("open")}, ok);
    auto smallStart = runPhase({QStringLiteral("startup"), smallFolder}, ok);
    if (!ok) {
        std::printf("a phase failed\n");
        return 1;
    }

    const double importPeak = largeImport["import_peak"];
    const double startupPeak = largeStart["startup_peak"];
    const double held = largeStart["idle_held"] - smallStart["idle_held"];
    const double open = largeStart["open_largest_seconds"];
    std::printf("import of the account: %.1f s, peak %+.0f MB over the program at home = %.2fx the body "
                "(target <= 3x: %s); the small account's import peaks at %+.0f MB\n",
                largeImport["import_seconds"], importPeak, importPeak / body, bench::verdict(importPeak <= 3 * body),
                smallImport["import_peak"]);
    std::printf("start-up with it: first page of its first category (the largest, fetched and read) at %.2f s; "
                "peak %+.0f MB over the process before the entry = %.2fx the body (target <= 3x: %s); "
                "with the small account %+.0f MB\n",
                largeStart["startup_first_page_seconds"], startupPeak, startupPeak / body,
                bench::verdict(startupPeak <= 3 * body), smallStart["startup_peak"]);
    std::printf("held once idle at home: %+.0f MB, %+.0f MB with the small account: %.0f MB = %.2fx the body "
                "(target <= 1.5x: %s)\n",
                largeStart["idle_held"], smallStart["idle_held"], held, held / body, bench::verdict(held <= 1.5 * body));
    std::printf("choosing the largest category (%.0f channels, its answer read at the start-up) from another: "
                "first page shown in %.3f s (target <= 0.5 s: %s)\n",
                largeStart["total_count"], open, bench::verdict(open >= 0 && open <= 0.5));
    std::printf("  second page %.3f s, twentieth page %.3f s; the whole category in another order (every row's "
                "name read and sorted) %.3f s; a search (%.0f found) %.3f s\n",
                largeStart["second_page_seconds"], largeStart["twentieth_page_seconds"],
                largeStart["descending_order_seconds"], largeStart["search_total"], largeStart["search_seconds"]);
    std::printf("  after browsing it: held %+.0f MB, peak %+.0f MB\n", largeStart["opened_held"],
                largeStart["opened_peak"]);
    return bench::finish();
}
