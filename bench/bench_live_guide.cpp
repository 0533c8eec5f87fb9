// The live guide over a large live section: how long OK on a channel takes to show
// the guide with its channel list filled, and how long each key takes to show on
// screen while Down is held through every channel.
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

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    // What the host does for the application before it starts.
    video::registerVideoQmlTypes();
    const int count = argc > 1 ? QString(argv[1]).toInt() : 100000;
    const int presses = argc > 2 ? QString(argv[2]).toInt() : 400;

    QTemporaryDir dir;
    const QString databases = QDir(dir.path()).filePath(QStringLiteral("databases"));
    bench::seedLibrary(databases, bench::generateLiveSection(count, QStringLiteral("manual:1")), QStringLiteral("manual:1"));
    std::printf("%d live channels in one source; platform %s, scene graph %s\n", count,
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
    const auto findGuide = [&] {
        for (ui::AppNavigator* navigator : navigators) {
            QQuickItem* top = navigator->topItem();
            if (!guide && top && top->objectName() == u"liveGuidePage") {
                guide = qobject_cast<live::LiveGuideModel*>(top->property("model").value<QObject*>());
                list = bench::findNamed(top, QStringLiteral("liveGuideChannelList"));
            }
        }
    };
    // Shown: a frame swapped with the list filled and its first tile laid out.
    const auto listShown = [&] {
        if (!guide || !list || guide->catalogLoading() || !list->isVisible() || list->property("count").toInt() == 0)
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
        if (openMs < 0 && listShown()) {
            openMs = opening.elapsed();
            shown.quit();
        }
    }, Qt::QueuedConnection));
    QTimer::singleShot(60000, &shown, &QEventLoop::quit);
    shell->play(QStringLiteral("items"), 0, first.stableKey);
    if (openMs < 0)
        shown.exec();
    for (const QMetaObject::Connection& wait : waits)
        QObject::disconnect(wait);
    const bool filled = openMs >= 0;
    // What the opening still does once the list shows (its tail work) counts too.
    bench::spinUntil([] { return false; }, 300);
    const double openStall = watch.stop();
    if (!filled) {
        std::printf("the guide did not show its channels\n");
        return 1;
    }
    std::printf("guide pushed to a filled channel list shown in %lld ms over %d channels (target < 1000 ms over "
                "100000: %s); %d channels listed\n",
                openMs, count, openMs < 1000 && count >= 100000 ? "met" : "MISSED", guide->visibleCount());
    std::printf("opening the guide: longest UI-loop stall %.1f ms (target < 50 ms: %s; %.1f ms of it on the UI "
                "thread's CPU); resident memory %+.1f MB, heap in use %+.1f MB\n",
                openStall, openStall < 50 ? "met" : "MISSED", watch.longestOnCpuMs(), bench::residentMb() - residentBeforeGuide,
                bench::heapInUseMb() - heapBeforeGuide);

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
                    what, guide->visibleCount(), choiceMs, stall, stall < 50 ? "met" : "MISSED", watch.longestOnCpuMs(),
                    bench::residentMb() - residentBefore, bench::heapInUseMb() - heapBefore);
    };
    const int inPlayedGroup = guide->visibleCount();
    choose(QVariant(), int(guide->channels().size()), "every channel");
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
    std::printf("longest frame %.1f ms (target <= 50 ms: %s)\n", longest, longest <= 50 ? "met" : "MISSED");
    std::printf("resident memory before %s\n                 after %s (%+.1f MB)\n", memoryBeforeLine.constData(),
                bench::memoryLine().constData(), bench::residentMb() - memoryBefore);

    choose(first.groupName, inPlayedGroup, "the played channel's group");

    delete host.root;
    bench::spinUntil([] { return false; }, 200);
    return 0;
}
