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
// its answers from files), so its peak (VmHWM) is its own. A start shows the home
// menu and asks the account nothing; opening the live section reads its first
// category, the largest. Printed with their verdicts: the peaks during the import,
// the start-up, the opening of the section and a start that opens the last section
// (target <= 3x the body + 40 MB), the memory held once idle after each over what the
// small account holds there (target <= 1.5x the body), and the first page of the
// largest category after choosing it (target <= 0.5 s).
#include "bench_child_runs.h"
#include "bench_support.h"
#include "features/home/library_shell.h"
#include "state/app_controller.h"
#include "support/fake_xtream_panel.h"
#include "ui_bench_support.h"

#include <QGuiApplication>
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
    bench::printFigure("import_seconds", clock.elapsed() / 1000.0);
    bench::printFigure("import_items", controller.state().items.size());
    settle();
    bench::printFigure("import_peak", bench::peakMb() - before);
    bench::printFigure("import_held", rss() - before);
    delete host.root;
    settle(300);
    return 0;
}

bool pageShown(AppController& controller, const QString& group, qsizetype count)
{
    const AppSnapshot& state = controller.state();
    return !state.isLoading && !state.isLoadingMore && state.selectedGroup == group && state.items.size() == count;
}

// How far a start-up phase goes: to the home menu; on to the live section, whose first
// category (the largest) is read then; on to browsing that category; or a start that
// opens the last section, which reads it at once.
enum class StartMode { home, section, browse, lastSection };

int runStartup(const QString& folder, StartMode mode)
{
    const QString databases = QDir(folder).filePath(QStringLiteral("databases"));
    bench::BenchWindow host;
    settle(300);
    const double before = bench::resetPeak();
    const qint64 start = host.now();
    if (!host.startApplication(databases, QStringLiteral(ORVIK_BENCH_ASSETS)))
        return 1;
    const bool toLibrary = mode == StartMode::lastSection;
    qint64 shown = -1;
    const bool ready = bench::spinUntil([&] {
        if (!host.state->startupFinished())
            return false;
        if (!toLibrary && !bench::findNamed(host.root, QStringLiteral("homeMenu")))
            return false;
        const AppSnapshot& state = host.state->controller()->state();
        if (shown < 0 && !state.isLoading && (!toLibrary || !state.items.isEmpty()))
            shown = host.now();
        return shown >= 0;
    }, 120000);
    if (!ready) {
        std::printf("the start-up did not reach %s\n", toLibrary ? "the last section with its first page" : "the home menu");
        return 1;
    }
    bench::printFigure("startup_seconds", bench::ms(shown - start) / 1000.0);
    settle(3000);
    bench::printFigure("startup_peak", bench::peakMb() - before);
    bench::printFigure("idle_held", rss() - before);
    AppController& controller = *host.state->controller();
    const auto finish = [&] {
        // The next start of this folder opens the last section.
        orvik::testing::runTask(controller.setOpenLastSection(true));
        delete host.root;
        settle(300);
        return 0;
    };
    if (mode == StartMode::home || mode == StartMode::lastSection)
        return finish();

    home::LibraryShellModel* shell = bench::libraryShell(host.root);
    if (!shell) {
        std::printf("no library shell\n");
        return 1;
    }
    // The live section from the home menu: its first category is the largest.
    const qint64 opening = host.now();
    shell->openCategory(QStringLiteral("live"), false);
    if (!bench::spinUntil([&] { return pageShown(controller, kLargest, 120) && !controller.state().groups.isEmpty(); },
                          120000)) {
        std::printf("the live section did not show its first category\n");
        return 1;
    }
    bench::printFigure("section_seconds", bench::ms(host.now() - opening) / 1000.0);
    settle(3000);
    bench::printFigure("section_peak", bench::peakMb() - before);
    bench::printFigure("section_held", rss() - before);
    if (mode == StartMode::section)
        return finish();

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
    bench::printFigure("open_largest_seconds",
           timeUntilShown([&] { shell->selectGroup(kLargest); }, [&] { return pageShown(controller, kLargest, 120); }));
    bench::printFigure("total_count", controller.state().totalCount);
    bench::printFigure("second_page_seconds", timeUntilShown([&] { orvik::testing::runTask(controller.loadMoreChannels()); },
                                                 [&] { return pageShown(controller, kLargest, 240); }));
    for (int page = 3; page < 20; ++page) {
        orvik::testing::runTask(controller.loadMoreChannels());
        bench::spinUntil([&] { return pageShown(controller, kLargest, page * 120); });
    }
    bench::printFigure("twentieth_page_seconds", timeUntilShown([&] { orvik::testing::runTask(controller.loadMoreChannels()); },
                                                    [&] { return pageShown(controller, kLargest, 20 * 120); }));
    // Another order over every row: each row's name is read and the whole category sorted.
    bench::printFigure("descending_order_seconds", timeUntilShown([&] {
        orvik::testing::runTask(controller.setCatalogSortPreference(ContentKind::live,
                                                                     CatalogSortPreference::alphabeticalDescending));
    }, [&] { return pageShown(controller, kLargest, 120); }));
    bench::printFigure("search_seconds", timeUntilShown([&] { orvik::testing::runTask(controller.setSearch(QStringLiteral("notícias 12"))); },
                                            [&] {
                                                const AppSnapshot& state = controller.state();
                                                return !state.isLoading && state.search == u"notícias 12"
                                                    && !state.items.isEmpty();
                                            }));
    bench::printFigure("search_total", controller.state().totalCount);
    settle(1000);
    bench::printFigure("browsed_held", rss() - before);
    bench::printFigure("browsed_peak", bench::peakMb() - before);
    // Back to the first order and no search, so the next start opens the category as
    // it was first shown.
    orvik::testing::runTask(controller.setSearch(QString()));
    orvik::testing::runTask(controller.setCatalogSortPreference(ContentKind::live, CatalogSortPreference::automatic));
    return finish();
}

// Runs this program again for one phase and gathers its figures; a phase measures
// and judges nothing itself, so any exit but 0 is a failed run.
std::map<QString, double> runPhase(const QStringList& arguments, bool& ok)
{
    std::map<QString, double> figures = bench::runChild(arguments, ok, 600000);
    if (figures.count(QStringLiteral("missed")))
        ok = false;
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
    if (arguments.value(0) == u"startup") {
        static const std::map<QString, StartMode> modes{{QStringLiteral("home"), StartMode::home},
                                                         {QStringLiteral("section"), StartMode::section},
                                                         {QStringLiteral("browse"), StartMode::browse},
                                                         {QStringLiteral("last"), StartMode::lastSection}};
        const auto mode = modes.find(arguments.value(2));
        return mode == modes.end() ? 2 : runStartup(arguments.value(1), mode->second);
    }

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
    auto largeStart = runPhase({QStringLiteral("startup"), largeFolder, QStringLiteral("browse")}, ok);
    auto smallStart = runPhase({QStringLiteral("startup"), smallFolder, QStringLiteral("section")}, ok);
    // Both folders now open their last section at start.
    auto largeLast = runPhase({QStringLiteral("startup"), largeFolder, QStringLiteral("last")}, ok);
    auto smallLast = runPhase({QStringLiteral("startup"), smallFolder, QStringLiteral("last")}, ok);
    if (!ok) {
        std::printf("a phase failed\n");
        return 1;
    }

    // Peaks against three times the body and 40 MB; what is held at idle, over what the
    // small account holds in the same place, against one and a half times the body.
    const double peakLimit = 3 * body + 40;
    const double heldLimit = 1.5 * body;
    const auto peakLine = [&](const char* what, double peak, double smallPeak) {
        std::printf("%s: peak %+.0f MB = %.2fx the body (target <= 3x + 40 MB = %.0f MB: %s); with the small account "
                    "%+.0f MB\n",
                    what, peak, peak / body, peakLimit, bench::verdict(peak <= peakLimit), smallPeak);
    };
    const auto heldLine = [&](const char* what, double held, double smallHeld) {
        const double over = held - smallHeld;
        std::printf("%s: %+.0f MB, %+.0f MB with the small account: %.0f MB = %.2fx the body (target <= 1.5x = "
                    "%.0f MB: %s)\n",
                    what, held, smallHeld, over, over / body, heldLimit, bench::verdict(over <= heldLimit));
    };
    std::printf("import of the account (its first category read as the library opens on it): %.1f s\n",
                largeImport["import_seconds"]);
    peakLine("  import, over the program at home", largeImport["import_peak"], smallImport["import_peak"]);
    std::printf("start-up at the home menu: %.2f s; the account's lists are not asked for\n",
                largeStart["startup_seconds"]);
    peakLine("  start-up, over the process before the entry", largeStart["startup_peak"], smallStart["startup_peak"]);
    heldLine("  held once idle at home", largeStart["idle_held"], smallStart["idle_held"]);
    std::printf("the live section opened from the home menu: first page of its first category (the largest, "
                "fetched and read now) in %.2f s\n",
                largeStart["section_seconds"]);
    peakLine("  since the entry", largeStart["section_peak"], smallStart["section_peak"]);
    heldLine("  held once idle in the section", largeStart["section_held"], smallStart["section_held"]);
    std::printf("start-up that opens the last section (the largest category, fetched and read at the start): "
                "first page at %.2f s\n",
                largeLast["startup_seconds"]);
    peakLine("  start-up, over the process before the entry", largeLast["startup_peak"], smallLast["startup_peak"]);
    heldLine("  held once idle in the section", largeLast["idle_held"], smallLast["idle_held"]);
    const double open = largeStart["open_largest_seconds"];
    std::printf("choosing the largest category (%.0f channels, its answer read when the section opened) from "
                "another: first page shown in %.3f s (target <= 0.5 s: %s)\n",
                largeStart["total_count"], open, bench::verdict(open >= 0 && open <= 0.5));
    std::printf("  second page %.3f s, twentieth page %.3f s; the whole category in another order (every row's "
                "name read and sorted) %.3f s; a search (%.0f found) %.3f s\n",
                largeStart["second_page_seconds"], largeStart["twentieth_page_seconds"],
                largeStart["descending_order_seconds"], largeStart["search_total"], largeStart["search_seconds"]);
    std::printf("  after browsing it: held %+.0f MB, peak %+.0f MB\n", largeStart["browsed_held"],
                largeStart["browsed_peak"]);
    return bench::finish();
}
