// Opening a library section whose list has very many groups, from the home menu as a
// user does: the longest stall of the UI loop until the rail and the grid show (and
// what the opening still does after), the memory it takes, and the same for choosing
// a group in the rail. Each section runs in a process of its own, so the memory of
// one does not hide in the heap left by another.
//
//   bench_library_section [groups] [section]
//
// section: live, movies, series or xtream (a live section of an Xtream account served
// from a loopback panel on a thread of its own); none runs them all.
#include "data/catalog_ordering.h"
#include "features/home/library_shell.h"
#include "loop_watch.h"
#include "state/app_controller.h"
#include "support/fake_xtream_panel.h"
#include "ui_bench_support.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

using namespace orvik;

namespace {

// Group names spread over the whole alphabet, accents and a collection now and then,
// so the sort has real keys to compare.
QString groupName(int i)
{
    static const char* const words[] = {"Ação", "Esportes", "Notícias", "Infantil", "Música", "Documentários",
                                        "Coleção", "Variedades", "Religião", "Séries", "Clássicos", "Regionais"};
    return QStringLiteral("%1 %2 | %3").arg(QString::fromUtf8(words[(i * 7) % std::size(words)])).arg(i % 997).arg(i);
}

// One entry per group, of the section's kind.
QList<ChannelItem> sectionEntries(int groups, ContentKind kind, const QString& sourceId)
{
    QList<ChannelItem> items = bench::generateLiveSection(groups, sourceId);
    for (int i = 0; i < items.size(); ++i) {
        ChannelItem& item = items[i];
        item.kind = kind;
        item.groupName = groupName(i);
        if (kind == ContentKind::movies)
            item.year = 1990 + i % 36;
        if (kind == ContentKind::series) {
            item.seriesTitle = QStringLiteral("Série %1").arg(i);
            item.season = 1;
            item.episode = 1;
            item.name = *item.seriesTitle + QStringLiteral(" S01E01");
        }
    }
    return items;
}

// A panel answering on a thread of its own, so serving its answers is not counted as
// the application's stall.
class PanelThread {
public:
    explicit PanelThread(int groups)
    {
        m_thread.reset(QThread::create([this, groups] {
            testing::FakePanel panel;
            panel.answer(QString(), QByteArray(R"({"user_info":{"auth":1,"status":"Active"}})"));
            QByteArray categories = "[";
            for (int i = 0; i < groups; ++i) {
                if (i > 0)
                    categories += ',';
                categories += R"({"category_id":")" + QByteArray::number(i + 1) + R"(","category_name":")" +
                              groupName(i).toUtf8() + R"(","parent_id":0})";
            }
            categories += ']';
            panel.answer(QStringLiteral("get_live_categories"), categories);
            QByteArray streams = "[";
            for (int i = 0; i < 120; ++i) {
                if (i > 0)
                    streams += ',';
                streams += R"({"stream_id":)" + QByteArray::number(i + 1) + R"(,"name":"Canal )" +
                           QByteArray::number(i) + R"(","category_id":"1"})";
            }
            streams += ']';
            panel.answer(QStringLiteral("get_live_streams"), streams, QStringLiteral("1"));
            // The group chosen below, in the middle of the rail, lists channels too, so
            // its size is remembered as a user's choice makes it.
            QStringList names;
            for (int i = 0; i < groups; ++i)
                names << groupName(i);
            const QString middle = CatalogOrdering::sortedGroups(names, ContentKind::live).value(groups / 2);
            const QByteArray middleId = QByteArray::number(names.indexOf(middle) + 1);
            panel.answer(QStringLiteral("get_live_streams"), QByteArray(streams).replace(R"("category_id":"1")", R"("category_id":")" + middleId + '"'),
                         QString::fromLatin1(middleId));
            panel.server.route(QStringLiteral("/xmltv.php"),
                               testing::LoopbackReply::text(200, "<?xml version=\"1.0\"?><tv></tv>", "text/xml"));
            m_address = panel.server.urlText(QStringLiteral("/"));
            m_ready.release();
            QEventLoop loop;
            QObject::connect(QThread::currentThread(), &QThread::finished, &loop, &QEventLoop::quit);
            m_loop = &loop;
            m_ready.release();
            loop.exec();
        }));
        m_thread->start();
        m_ready.acquire(2);
    }
    ~PanelThread()
    {
        QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
        m_thread->wait();
    }
    QString address() const { return m_address; }

private:
    std::unique_ptr<QThread> m_thread;
    QSemaphore m_ready;
    QString m_address;
    QEventLoop* m_loop = nullptr;
};

struct Figures {
    double stallMs = 0;
    double stallOnCpuMs = 0;
    qint64 shownMs = 0;
    double residentMb = 0;
    double anonymousMb = 0;
};

// Runs `start` with the watch on and waits for `shown`, then lets the tail of the
// work run.
Figures measure(const std::function<void()>& start, const std::function<bool()>& shown, bool& ok)
{
    malloc_trim(0);
    const double resident = bench::residentMb();
    const double anonymous = bench::residentMb("RssAnon");
    bench::LoopWatch watch;
    QElapsedTimer clock;
    watch.start();
    clock.start();
    start();
    ok = bench::spinUntil(shown, 120000);
    Figures figures;
    figures.shownMs = clock.elapsed();
    bench::spinUntil([] { return false; }, 400);
    figures.stallMs = watch.stop();
    figures.stallOnCpuMs = watch.longestOnCpuMs();
    figures.residentMb = bench::residentMb() - resident;
    figures.anonymousMb = bench::residentMb("RssAnon") - anonymous;
    return figures;
}

void print(const char* what, const Figures& f)
{
    std::printf("  %-26s shown in %6lld ms; longest UI-loop stall %7.1f ms (target < 50 ms: %s; %.1f ms of it "
                "on the UI thread's CPU); resident %+7.1f MB, anonymous %+7.1f MB\n",
                what, f.shownMs, f.stallMs, bench::verdict(f.stallMs < 50), f.stallOnCpuMs, f.residentMb,
                f.anonymousMb);
}

int runSection(int groups, const QString& section)
{
    const bool xtream = section == u"xtream";
    const ContentKind kind = xtream ? ContentKind::live : contentKindFromStorage(section);
    const QString kindWord = contentKindLabel(kind);

    QTemporaryDir dir;
    const QString databases = QDir(dir.path()).filePath(QStringLiteral("databases"));
    std::unique_ptr<PanelThread> panel;
    if (xtream)
        panel = std::make_unique<PanelThread>(groups);
    else
        bench::seedLibrary(databases, sectionEntries(groups, kind, QStringLiteral("manual:1")),
                           QStringLiteral("manual:1"));

    bench::BenchWindow host;
    if (!host.startAtHome(databases, QStringLiteral(ORVIK_BENCH_ASSETS)))
        return 1;
    home::LibraryShellModel* shell = bench::libraryShell(host.root);
    AppController& controller = *host.state->controller();
    if (xtream) {
        XtreamAccountInput account{QStringLiteral("Conta"), panel->address(), QStringLiteral("joao"),
                                   QStringLiteral("s3cr3t"), QStringLiteral("ts")};
        orvik::testing::runTask(controller.importXtream(account));
        // The account's first reload read the categories; the section opens afresh below.
        shell->showHomeMenu();
    }
    bench::spinUntil([] { return false; }, 300);

    const QString prefix = QStringLiteral("library-") + kindWord;
    const auto railShows = [&](int tile) {
        QQuickItem* count = bench::findNamed(host.root, QStringLiteral("railGroupCount"));
        QQuickItem* shown = bench::findNamed(host.root, prefix + QStringLiteral("-filter-group-") + QString::number(tile));
        return !controller.state().isLoading && count && count->property("text").toString() == QString::number(groups) &&
               shown && shown->isVisible();
    };
    bool ok = false;
    // As the home menu's tiles do: live opens on its favourites, the others on everything.
    const Figures opening = measure([&] { shell->openCategory(kindWord, kind == ContentKind::live); },
                                    [&] { return railShows(0); }, ok);
    if (!ok) {
        std::printf("the rail did not show %d groups\n", groups);
        return 1;
    }
    print("opening the section", opening);

    // A group far down the list, chosen as the rail's tile does.
    const QString chosen = controller.state().groups.value(groups / 2);
    const Figures choosing = measure([&] { shell->selectGroup(chosen); }, [&] {
        return !controller.state().isLoading && controller.state().selectedGroup == chosen;
    }, ok);
    if (!ok) {
        std::printf("the chosen group did not show\n");
        return 1;
    }
    print("choosing a group", choosing);
    std::printf("  memory now %s\n", bench::memoryLine().constData());

    delete host.root;
    bench::spinUntil([] { return false; }, 200);
    return bench::finish();
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each line as it comes, through the parent's pipe
    bench::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    const int groups = argc > 1 ? QString(argv[1]).toInt() : 100000;
    if (argc > 2) {
        std::printf("%s, %d groups of one entry each; platform %s, scene graph %s\n", argv[2], groups,
                    qPrintable(QGuiApplication::platformName()), qPrintable(QQuickWindow::sceneGraphBackend()));
        std::fflush(stdout);
        return runSection(groups, QString::fromLocal8Bit(argv[2]));
    }
    int failures = 0;
    for (const char* section : {"live", "movies", "series", "xtream"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::number(groups), QString::fromLatin1(section)});
        child.waitForFinished(-1);
        failures += child.exitCode() != 0;
    }
    return failures == 0 ? 0 : 1;
}
