// The live guide over a large live section, on the real root view, with "Todas as
// playlists": how long OK on a channel takes to show the guide with channels in its
// list and then with every channel in it and the rail filled, the longest stall of
// the UI loop meanwhile, and how long each key takes to show on screen while Down is
// held through every channel.
//
//   bench_live_guide [channels [presses [sources [others]]]]
//
// Given a number of channels it measures the guide once, over that many live
// channels shared among `sources` playlists (4), each library also holding `others`
// movies and episodes per channel (9: 200,000 channels in a library of 2,000,000).
// Given none it measures 50,000, 100,000 and 200,000 channels, each in a process of
// its own, and whether the whole list's time grows no faster than the channels.
#include "bench_child_runs.h"
#include "bench_support.h"
#include "core/ui/app_navigator.h"
#include "features/home/library_shell.h"
#include "features/live/live_guide_model.h"
#include "loop_watch.h"
#include "state/app_controller.h"
#include "ui_bench_support.h"
#include "video/video_qml.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>

using namespace orvik;

namespace {

constexpr int kRepeatMs = 33; // a keyboard's auto-repeat, about 30 a second

QString focusedName(QQuickWindow& window)
{
    QQuickItem* item = window.activeFocusItem();
    return item ? item->objectName() : QString();
}

void sendKey(QQuickWindow& window, QEvent::Type type, bool repeat, int key = Qt::Key_Down)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
    QCoreApplication::sendEvent(&window, &event);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5))];
}

// One playlist of a large library: its share of the live channels, then movies and
// episodes (`others` of them), keyed apart from the channels.
QList<ChannelItem> playlistItems(int channels, int others, const QString& sourceId, unsigned seed)
{
    QList<ChannelItem> items = bench::generateLiveSection(channels, sourceId);
    for (ChannelItem& item : items)
        item.stableKey = QStringLiteral("live-") + item.stableKey;
    QList<ChannelItem> library = bench::generateCatalog(others, sourceId, seed);
    for (ChannelItem& item : library) {
        item.stableKey = QStringLiteral("vod-") + item.stableKey;
        // The catalog's live third become movies: the live section is the one above.
        if (item.kind == ContentKind::live) {
            item.kind = ContentKind::movies;
            item.groupName = QStringLiteral("Filmes ") + item.groupName.section(u' ', 1);
            item.tvgId.reset();
            item.year = 2000 + qint64(item.name.size() % 25);
        }
    }
    items.append(std::move(library));
    return items;
}

// The guide at each size, and the whole list's time against the number of channels.
int compareSizes()
{
    const QList<int> sizes{50000, 100000, 200000};
    QList<double> wholeMs;
    for (const int size : sizes) {
        bool ok = true;
        std::map<QString, double> figures = bench::runChild({QString::number(size), QStringLiteral("100")}, ok);
        if (!ok || !figures.count(QStringLiteral("whole_ms"))) {
            std::printf("the run over %d channels failed\n", size);
            return 1;
        }
        if (figures.count(QStringLiteral("missed")))
            std::printf("the run over %d channels missed a target: %s\n", size, bench::verdict(false));
        wholeMs.append(figures[QStringLiteral("whole_ms")]);
        std::printf("%d channels: channels shown %.0f ms, every channel %.0f ms, longest stall %.1f ms\n", size,
                    figures[QStringLiteral("shown_ms")], wholeMs.last(), figures[QStringLiteral("stall_ms")]);
    }
    // Linear: each step of the channels costs at most a quarter more than in proportion.
    for (qsizetype i = 1; i < sizes.size(); ++i) {
        const double step = double(sizes[i]) / sizes[0];
        const double ratio = wholeMs[i] / wholeMs[0];
        std::printf("every channel listed, %d -> %d channels (%.0fx): %.0f -> %.0f ms = %.2fx (target <= %.2fx: %s)\n",
                    sizes[0], sizes[i], step, wholeMs[0], wholeMs[i], ratio, 1.25 * step,
                    bench::verdict(ratio <= 1.25 * step));
    }
    return bench::finish();
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return compareSizes();
    // What the host does for the application before it starts.
    video::registerVideoQmlTypes();
    const int count = QString(argv[1]).toInt();
    const int presses = argc > 2 ? QString(argv[2]).toInt() : 400;
    const int sources = argc > 3 ? std::max(1, QString(argv[3]).toInt()) : 4;
    const int othersPerChannel = argc > 4 ? std::max(0, QString(argv[4]).toInt()) : 9;

    QTemporaryDir dir;
    const QString databases = QDir(dir.path()).filePath(QStringLiteral("databases"));
    QElapsedTimer seeding;
    seeding.start();
    for (int s = 0; s < sources; ++s) {
        const QString sourceId = QStringLiteral("manual:%1").arg(s + 1);
        const int channels = int(qint64(count) * (s + 1) / sources - qint64(count) * s / sources);
        bench::seedLibrary(databases, playlistItems(channels, channels * othersPerChannel, sourceId, 7 + s), sourceId);
    }
    std::printf("%d live channels in %d playlists of %lld entries in all (seeded in %.0f s); platform %s, scene "
                "graph %s\n",
                count, sources, static_cast<long long>(count) * (1 + othersPerChannel), seeding.elapsed() / 1000.0,
                qPrintable(QGuiApplication::platformName()), qPrintable(QQuickWindow::sceneGraphBackend()));

    bench::BenchWindow host;
    if (!host.startAtHome(databases, QStringLiteral(ORVIK_BENCH_ASSETS)))
        return 1;
    auto* shell = bench::libraryShell(host.root);
    if (!shell) {
        std::printf("no library shell in the root view\n");
        return 1;
    }
    AppController& controller = *host.state->controller();
    shell->openCategory(QStringLiteral("live"));
    bench::spinUntil([&] { return !controller.state().isLoading && !controller.state().items.isEmpty(); });
    bench::spinUntil([] { return false; }, 300);

    // OK on the first card: the guide opens and fills its list (the played channel's
    // group), then every channel is chosen in the rail.
    const ChannelItem first = controller.state().items.first();
    const double residentBeforeGuide = bench::residentMb();
    const double heapBeforeGuide = bench::heapInUseMb();
    // The wait costs the UI thread nothing while the guide loads: the navigators are
    // found before the clock starts, and each check, made when a route is pushed or a
    // frame swapped, reads a few properties instead of walking the item tree.
    std::vector<ui::AppNavigator*> navigators;
    bench::findItem(host.root, [&](QQuickItem* item) {
        if (auto* navigator = qobject_cast<ui::AppNavigator*>(item))
            navigators.push_back(navigator);
        return false;
    });
    live::LiveGuideModel* guide = nullptr;
    QQuickItem* list = nullptr;
    QEventLoop shown;
    qint64 openMs = -1;
    qint64 wholeMs = -1;
    const auto findGuide = [&] {
        for (ui::AppNavigator* navigator : navigators) {
            QQuickItem* top = navigator->topItem();
            if (!guide && top && top->objectName() == u"liveGuidePage") {
                guide = qobject_cast<live::LiveGuideModel*>(top->property("model").value<QObject*>());
                list = bench::findNamed(top, QStringLiteral("liveGuideChannelList"));
            }
        }
    };
    // Shown: a frame swapped with channels in the list and its first tile laid out.
    const auto listShown = [&] {
        if (!guide || !list || guide->channelsLoading() || !list->isVisible() || list->property("count").toInt() == 0)
            return false;
        QQuickItem* tile = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, tile), Q_ARG(int, 0));
        return tile && tile->isVisible();
    };
    std::vector<QMetaObject::Connection> waits;
    for (ui::AppNavigator* navigator : navigators)
        waits.push_back(QObject::connect(navigator, &ui::AppNavigator::depthChanged, &shown, findGuide));
    bench::LoopWatch watch;
    watch.start();
    QElapsedTimer opening;
    opening.start();
    waits.push_back(QObject::connect(&host.window, &QQuickWindow::frameSwapped, &shown, [&] {
        findGuide();
        if (openMs < 0 && listShown())
            openMs = opening.elapsed();
        // Every channel: a frame swapped with the whole list read and the rail filled.
        if (openMs >= 0 && wholeMs < 0 && !guide->catalogLoading()) {
            wholeMs = opening.elapsed();
            shown.quit();
        }
    }, Qt::QueuedConnection));
    QTimer::singleShot(120000, &shown, &QEventLoop::quit);
    shell->play(QStringLiteral("items"), 0, first.stableKey);
    if (wholeMs < 0)
        shown.exec();
    for (const QMetaObject::Connection& wait : waits)
        QObject::disconnect(wait);
    const bool filled = openMs >= 0 && wholeMs >= 0;
    // What the opening still does once the list shows (its tail work) counts too.
    bench::spinUntil([] { return false; }, 300);
    const double openStall = watch.stop();
    if (!filled) {
        std::printf("the guide did not show its channels\n");
        return 1;
    }
    std::printf("guide pushed to a channel list with its channels shown in %lld ms over %d channels (target < 1000 "
                "ms: %s)\n",
                openMs, count, bench::verdict(openMs < 1000));
    std::printf("every channel read and the rail filled in %lld ms (target < 3000 ms: %s); %d channels listed of %lld "
                "in the guide\n",
                wholeMs, bench::verdict(wholeMs < 3000), guide->visibleCount(),
                static_cast<long long>(guide->channelCount()));
    std::printf("opening the guide: longest UI-loop stall %.1f ms (target < 50 ms: %s; %.1f ms of it on the UI "
                "thread's CPU; it ended %.0f ms after OK); resident memory %+.1f MB, heap in use %+.1f MB\n",
                openStall, bench::verdict(openStall < 50), watch.longestOnCpuMs(), watch.longestEndedMs(),
                bench::residentMb() - residentBeforeGuide, bench::heapInUseMb() - heapBeforeGuide);
    bench::printFigure("shown_ms", double(openMs));
    bench::printFigure("whole_ms", double(wholeMs));
    bench::printFigure("stall_ms", openStall);

    // The rail's choice of every channel, then of one group again: the list takes
    // them without holding anything per channel shown.
    const auto choose = [&](const QVariant& group, int expected, const char* what) {
        const double residentBefore = bench::residentMb();
        const double heapBefore = bench::heapInUseMb();
        watch.start();
        QElapsedTimer choosing;
        choosing.start();
        guide->selectGroup(group);
        bench::spinUntil([&] { return guide->visibleCount() == expected; });
        const qint64 choiceMs = choosing.elapsed();
        bench::spinUntil([] { return false; }, 300);
        const double stall = watch.stop();
        std::printf("%s (%d) listed after the rail's choice in %lld ms; longest UI-loop stall %.1f ms (target < 50 ms: "
                    "%s; %.1f ms of it on the UI thread's CPU); resident memory %+.1f MB, heap in use %+.1f MB\n",
                    what, guide->visibleCount(), choiceMs, stall, bench::verdict(stall < 50), watch.longestOnCpuMs(),
                    bench::residentMb() - residentBefore, bench::heapInUseMb() - heapBefore);
    };
    const int inPlayedGroup = guide->visibleCount();
    choose(QVariant(), int(guide->channelCount()), "every channel");
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QMetaObject::invokeMethod(list, "forceLayout");
    QQuickItem* firstTile = bench::findItem(list, [](QQuickItem* item) {
        return item->objectName().startsWith(u"live-guide-channel-") && item->property("index").toInt() == 0;
    });
    if (!firstTile) {
        std::printf("no first channel tile\n");
        return 1;
    }
    firstTile->forceActiveFocus();
    bench::spinUntil([] { return false; }, 500);

    const double memoryBefore = bench::residentMb();
    const QByteArray memoryBeforeLine = bench::memoryLine();
    const size_t swapsBefore = host.swaps.size();
    std::vector<qint64> sentAt;
    const qint64 begin = host.now();
    for (int k = 0; k < presses; ++k) {
        const qint64 due = begin + qint64(k) * kRepeatMs * 1000000;
        while (host.now() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        sentAt.push_back(host.now());
        sendKey(host.window, QEvent::KeyPress, k > 0);
    }
    sendKey(host.window, QEvent::KeyRelease, false);
    bench::spinUntil([] { return false; }, 1000);

    std::vector<double> keyToFrame;
    int unanswered = 0;
    for (qint64 sent : sentAt) {
        const qint64 swap = host.firstSwapAfter(sent);
        if (swap < 0)
            ++unanswered;
        else
            keyToFrame.push_back(bench::ms(swap - sent));
    }
    std::vector<double> render;
    for (size_t i = swapsBefore; i < host.swaps.size(); ++i)
        render.push_back(bench::ms(host.renderNs[i]));
    QQuickItem* focused = host.window.activeFocusItem();
    std::printf("%d presses every %d ms; focus ended on '%s' (position %d)\n", presses, kRepeatMs,
                qPrintable(focusedName(host.window)), focused ? focused->property("position").toInt() : -1);
    std::printf("key to next frame swapped         max %7.1f ms  p99 %7.1f ms  median %6.1f ms  (%d with no frame)\n",
                percentile(keyToFrame, 1.0), percentile(keyToFrame, 0.99), percentile(keyToFrame, 0.5), unanswered);
    std::printf("frame sync+render                 max %7.1f ms  p99 %7.1f ms  median %6.1f ms  (%zu frames)\n",
                percentile(render, 1.0), percentile(render, 0.99), percentile(render, 0.5), render.size());
    const double longest = std::max(percentile(keyToFrame, 1.0), percentile(render, 1.0));
    std::printf("longest frame %.1f ms (target <= 50 ms: %s)\n", longest, bench::verdict(longest <= 50));
    std::printf("resident memory before %s\n                 after %s (%+.1f MB)\n", memoryBeforeLine.constData(),
                bench::memoryLine().constData(), bench::residentMb() - memoryBefore);

    choose(first.groupName, inPlayedGroup, "the played channel's group");

    delete host.root;
    bench::spinUntil([] { return false; }, 200);
    return bench::finish();
}
