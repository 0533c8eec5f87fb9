// Holding Down through the grid of a 200,000-channel live section: how long each key
// takes to show on screen, and whether memory stays flat while pages load.
#include "features/home/library_shell.h"
#include "state/app_controller.h"
#include "ui_bench_support.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace orvik;

namespace {

constexpr int kRepeatMs = 33; // a keyboard's auto-repeat, about 30 a second

// An empty name stands for no focus, so the prefix tests on it simply fail and the waits that use
// them carry on.
QString focusedName(QQuickWindow& window)
{
    QQuickItem* item = window.activeFocusItem();
    return item ? item->objectName() : QString();
}

// The focused card's place in the loaded items, or -1 when focus is on no card.
int focusedIndex(QQuickWindow& window, const AppController& controller)
{
    static const QString prefix = QStringLiteral("catalog-item-");
    const QString name = focusedName(window);
    if (!name.startsWith(prefix))
        return -1;
    // A view into name, which has to stay alive until the search below is done.
    const QStringView key = QStringView(name).mid(prefix.size());
    const auto& items = controller.state().items;
    // Searched from the end, because holding Down keeps moving focus towards the last items
    // loaded. The cost is linear, and the press loop calls this after the handling time is taken
    // but before events run again, so a long search delays whatever the loop does next.
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        if (items[i].stableKey == key)
            return i;
    }
    return -1;
}

// sendEvent delivers synchronously: when this returns, the window's handlers have run. That lets
// the event live on the stack and lets the caller time the handling by reading the clock on either
// side.
void sendKey(QQuickWindow& window, QEvent::Type type, bool repeat, int key = Qt::Key_Down)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
    QCoreApplication::sendEvent(&window, &event);
}

// Takes a copy, since sorting would break the press order other steps rely on. p runs from 0 to 1
// and picks the nearest rank: with 400 values, 0.99 gives 0.99 * 399 + 0.5 = 395.51, so index 395,
// and 1.0 gives the maximum. No values give 0.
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
    // Has to come before the application object, which picks its platform plugin while being
    // constructed.
    bench::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    // Text that is not a number reads as 0 here and for the presses.
    const int count = argc > 1 ? QString(argv[1]).toInt() : 200000;
    const int presses = argc > 2 ? QString(argv[2]).toInt() : 400;

    // Declared before the window host, so it is destroyed after it and the directory outlasts
    // whatever the host has open there.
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
    QElapsedTimer opening;
    opening.start();
    shell->openCategory(QStringLiteral("live"));
    // The section opens with focus on the rail's first filter; Right enters the grid.
    bench::spinUntil([&] { return !controller.state().isLoading && focusedName(host.window).startsWith(u"library-"); });
    // Stops at the first Right that puts focus on a card; a press that shows no card within its
    // wait is followed by another, three at most.
    for (int i = 0; i < 3 && focusedIndex(host.window, controller) < 0; ++i) {
        sendKey(host.window, QEvent::KeyPress, false, Qt::Key_Right);
        sendKey(host.window, QEvent::KeyRelease, false, Qt::Key_Right);
        bench::spinUntil([&] { return focusedIndex(host.window, controller) >= 0; }, 500);
    }
    if (focusedIndex(host.window, controller) < 0) {
        std::printf("the live section did not open (focus on '%s')\n", qPrintable(focusedName(host.window)));
        return 1;
    }
    std::printf("section opened, first card focused in %lld ms; %d columns, %lld items loaded\n",
                qint64(opening.elapsed()), shell->columns(), qint64(controller.state().items.size()));
    bench::spinUntil([] { return false; }, 500); // lets the first page's images and frames settle

    // Read rather than taken as 0, so the rows moved are counted from wherever focus really
    // landed.
    const int startIndex = focusedIndex(host.window, controller);
    const double memoryBefore = bench::residentMb();
    const QByteArray memoryBeforeLine = bench::memoryLine();
    // Frames up to here belong to the opening; the render and gap figures start from this index.
    const size_t swapsBefore = host.swaps.size();

    // Auto-repeated presses on a fixed beat; each press's figure is the time from its
    // delivery to the end of the next frame swapped after it was handled.
    std::vector<qint64> sentAt;
    std::vector<double> handleMs;
    std::vector<int> focusAfter;
    const qint64 begin = host.now();
    for (int k = 0; k < presses; ++k) {
        // Counted from the start, not from the previous press, so delays do not add up: press 100
        // is due 3.3 s in, whatever came before. The product is in nanoseconds and would overflow
        // a 32-bit int from press 66 on, hence the cast.
        const qint64 due = begin + qint64(k) * kRepeatMs * 1000000;
        // Events, and with them the page loads, run while waiting. When a press is already overdue
        // the loop is skipped, and presses go out back to back until the beat is caught up.
        while (host.now() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        const qint64 sent = host.now();
        // Only the first press is a fresh one; the rest carry the auto-repeat flag, and the single
        // release comes after the loop, as with a key held down.
        sendKey(host.window, QEvent::KeyPress, k > 0);
        handleMs.push_back(bench::ms(host.now() - sent));
        sentAt.push_back(sent);
        focusAfter.push_back(focusedIndex(host.window, controller));
    }
    sendKey(host.window, QEvent::KeyRelease, false);
    // Gives the last presses time to get their frame. The duration printed below includes this
    // second.
    bench::spinUntil([] { return false; }, 1000);
    const qint64 end = host.now();

    std::vector<double> keyToFrame;
    int unanswered = 0;
    for (qint64 sent : sentAt) {
        // Negative when no frame followed the press. Such a press adds no time, so positions in
        // keyToFrame match press numbers only while unanswered is 0, which the list of slowest
        // presses checks.
        const qint64 swap = host.firstSwapAfter(sent);
        if (swap < 0)
            ++unanswered;
        else
            keyToFrame.push_back(bench::ms(swap - sent));
    }
    // The slowest presses and where focus was, to tell page loads from plain moves.
    std::vector<size_t> order(keyToFrame.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts positions instead of times, so each time can still be traced to its press and to the
    // focus recorded after it.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keyToFrame[a] > keyToFrame[b]; });
    std::printf("slowest presses (press: ms, focused item after):");
    for (size_t i = 0; i < std::min<size_t>(6, order.size()) && unanswered == 0; ++i)
        std::printf(" #%zu: %.1f, %d;", order[i], keyToFrame[order[i]], focusAfter[order[i]]);
    std::printf("\n");
    // Presses that left focus where it was, and where that happened.
    int stayed = 0;
    QStringList stayedAt;
    // Starts at 1 because each press is compared with the one before. Two in a row with focus on
    // no card count as well, and show as -1.
    for (size_t i = 1; i < focusAfter.size(); ++i) {
        if (focusAfter[i] == focusAfter[i - 1]) {
            ++stayed;
            stayedAt.append(QString::number(focusAfter[i]));
        }
    }
    std::printf("%d presses left focus in place, on items: %s\n", stayed, qPrintable(stayedAt.join(u' ')));
    std::vector<double> render;
    for (size_t i = swapsBefore; i < host.swaps.size(); ++i)
        render.push_back(bench::ms(host.renderNs[i]));
    std::vector<double> gaps;
    // One later than the render loop: the gap before the first measured frame would reach back
    // into the settling time.
    for (size_t i = swapsBefore + 1; i < host.swaps.size(); ++i)
        gaps.push_back(bench::ms(host.swaps[i] - host.swaps[i - 1]));

    const int endIndex = focusedIndex(host.window, controller);
    // At least 1, as it divides the distance below: from item 0 to item 1600 in 4 columns is 400
    // rows.
    const int columns = std::max(1, shell->columns());
    const double memoryAfter = bench::residentMb();
    std::printf("%d presses every %d ms over %.1f s; focus went from item %d to %d: %d rows moved\n", presses, kRepeatMs,
                bench::ms(end - begin) / 1000.0, startIndex, endIndex, (endIndex - startIndex) / columns);
    std::printf("items loaded at the end: %lld of %d (more pages: %s)\n", qint64(controller.state().items.size()),
                count, shell->hasMore() ? "yes" : "no");
    std::printf("key handled (event delivery)      max %7.1f ms  p99 %7.1f ms  median %6.1f ms\n",
                percentile(handleMs, 1.0), percentile(handleMs, 0.99), percentile(handleMs, 0.5));
    std::printf("key to next frame swapped         max %7.1f ms  p99 %7.1f ms  median %6.1f ms  (%d with no frame)\n",
                percentile(keyToFrame, 1.0), percentile(keyToFrame, 0.99), percentile(keyToFrame, 0.5), unanswered);
    std::printf("frame sync+render                 max %7.1f ms  p99 %7.1f ms  median %6.1f ms  (%zu frames)\n",
                percentile(render, 1.0), percentile(render, 0.99), percentile(render, 0.5), render.size());
    std::printf("gap between frames                max %7.1f ms  p99 %7.1f ms  median %6.1f ms\n",
                percentile(gaps, 1.0), percentile(gaps, 0.99), percentile(gaps, 0.5));
    // The worse of the two, so a slow frame counts even if no key was waiting for it.
    const double longest = std::max(percentile(keyToFrame, 1.0), percentile(render, 1.0));
    std::printf("longest frame %.1f ms (target <= 50 ms: %s)\n", longest, bench::verdict(longest <= 50));
    std::printf("resident memory before %s\n                 after %s (%+.1f MB)\n", memoryBeforeLine.constData(),
                bench::memoryLine().constData(), memoryAfter - memoryBefore);

    // Deleted while events can still be processed, so that work queued by the teardown gets to run
    // in the wait that follows.
    delete host.root;
    bench::spinUntil([] { return false; }, 200);
    return bench::finish();
}
