// The live preview on loopback HLS: OK on another channel to that channel's first
// frame, against a plain open of the same stream; memory and open streams over many
// switches; the way back after a live channel's server went away for a while; and OK
// on the preview to the full-screen player's first frame.
#include "features/home/library_shell.h"
#include "features/live/live_guide_model.h"
#include "features/live/live_preview.h"
#include "services/dns/stream_playback_policy.h"
#include "state/app_controller.h"
#include "support/live_channel_servers.h"
#include "support/loopback_http_server.h"
#include "support/media_clips.h"
#include "ui_bench_support.h"
#include "video/video_controller.h"
#include "video/video_process.h"
#include "video/video_qml.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace orvik;
using namespace std::chrono_literals;

namespace {

// The measurements run one after another in a single process and lean on each other. Plain opens
// come first, because their medians are the yardsticks for the later ratios and for the recovery
// bound. The application then starts on a seeded library, and its live guide is driven through the
// guide and preview objects found in the scene. One preview goes from the channel switches through
// the outage to full screen, so each stage begins with what the previous one left playing. Waiting
// means spinning the event loop until a condition on the controller holds.
constexpr int kChannels = 10;

// Works on its own copy, so sorting leaves the caller's samples in order. An even count gives the
// upper of the two middle values: ten samples give index 5, the sixth smallest. No samples give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A picture is on screen once the position has moved past the start.
bool showing(const video::VideoController* controller)
{
    // The null and disposed tests come first, so value() is read only from a live controller.
    // Playing alone is not enough, because a controller told to play can still sit at position 0.
    return controller && !controller->isDisposed() && controller->value().playing &&
           controller->value().position > 0ms;
}

// What malloc holds: growth in use is a leak, growth of the free part is fragmentation.
QByteArray heapLine()
{
    // fordblks is the number of free bytes the allocator still holds; dividing by 1048576 turns it
    // into binary megabytes.
    return QStringLiteral(", heap in use %1 MB, free in the heap %2 MB")
        .arg(bench::heapInUseMb(), 0, 'f', 1)
        .arg(mallinfo2().fordblks / 1048576.0, 0, 'f', 1)
        .toUtf8();
}

// Gives null while the scene has no player route, and also when the route's property holds no
// object, so it can be polled from the moment full screen is asked for.
QObject* playerStateOf(QQuickItem* root)
{
    QQuickItem* route = bench::findNamed(root, QStringLiteral("playerRoute"));
    return route ? route->property("player").value<QObject*>() : nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // What the host does first.
    video::boundAllocatorArenas();
    // Qt picks its platform plugin while QGuiApplication is constructed, so this has to come
    // before it.
    bench::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    const int switches = argc > 1 ? QString(argv[1]).toInt() : 100;
    video::VideoController::setNullOutputs(true);
    // What the host does for the application before it starts.
    video::registerVideoQmlTypes();

    const auto& clips = orvik::testing::MediaClips::get();
    if (clips.hlsFolder.isEmpty())
        return 1;
    orvik::testing::LoopbackHttpServer server;
    // All the paths serve the same folder, so the channels differ only by address and a slower
    // switch cannot be put down to different content.
    for (int i = 0; i < kChannels; ++i)
        orvik::testing::serveFolder(server, clips.hlsFolder, QStringLiteral("/ch%1").arg(i));
    const auto playlistRequests = [&] {
        int count = 0;
        for (int i = 0; i < kChannels; ++i)
            count += server.count(QStringLiteral("/ch%1/index.m3u8").arg(i));
        return count;
    };

    // The baseline: a plain controller opened and played, to its first frame.
    std::vector<double> plain;
    std::vector<double> disposals;
    for (int i = 0; i < 10; ++i) {
        // The clock starts before construction and stops at the first movement, so it covers
        // creating, initialising and playing. Disposal has a clock of its own and adds nothing to
        // the open time.
        QElapsedTimer timer;
        timer.start();
        auto controller = video::VideoController::forNetwork(
            server.urlText(QStringLiteral("/ch%1/index.m3u8").arg(i % kChannels)), QStringLiteral("hls"), {});
        orvik::testing::runTask(controller->initialize(25s));
        orvik::testing::runTask(controller->play());
        bench::spinUntil([&] { return showing(controller.get()); }, 30000);
        plain.push_back(timer.nsecsElapsed() / 1e6);
        QElapsedTimer disposing;
        disposing.start();
        orvik::testing::runTask(controller->dispose());
        disposals.push_back(disposing.nsecsElapsed() / 1e6);
    }
    const double baseline = median(plain);
    // The live MPEG-TS channel of the outage, opened plainly the same way.
    orvik::testing::LiveTsChannel outageChannel(server, QStringLiteral("/outage/canal.ts"), clips.liveTs);
    // The recovery bound is about this channel, so it needs an open time of its own rather than
    // the HLS one. With five opens the median is the third smallest.
    std::vector<double> plainTs;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto controller = video::VideoController::forNetwork(server.urlText(QStringLiteral("/outage/canal.ts")),
                                                             std::nullopt, {});
        orvik::testing::runTask(controller->initialize(25s));
        orvik::testing::runTask(controller->play());
        bench::spinUntil([&] { return showing(controller.get()); }, 30000);
        plainTs.push_back(timer.nsecsElapsed() / 1e6);
        orvik::testing::runTask(controller->dispose());
    }
    const double baselineTs = median(plainTs);
    std::printf("plain open to first frame (baseline): median %.1f ms over %zu opens; disposing one: median %.1f ms\n",
                baseline, plain.size(), median(disposals));

    QTemporaryDir dir;
    const QString databases = QDir(dir.path()).filePath(QStringLiteral("databases"));
    QList<ChannelItem> items = bench::generateLiveSection(kChannels, QStringLiteral("manual:1"));
    for (int i = 0; i < items.size(); ++i)
        items[i].streamUrl = server.urlText(QStringLiteral("/ch%1/index.m3u8").arg(i));
    // The extra item gets a key of its own, by which it is picked out again once the application
    // has loaded the list.
    items.append(bench::generateLiveSection(1, QStringLiteral("manual:1")).first());
    items.last().stableKey = QStringLiteral("outage");
    items.last().name = QStringLiteral("Canal da queda");
    items.last().streamUrl = server.urlText(QStringLiteral("/outage/canal.ts"));
    // Seeding has to be done before startApplication, which is given the same database folder.
    bench::seedLibrary(databases, items, QStringLiteral("manual:1"));

    bench::BenchWindow host;
    if (!host.startApplication(databases, QStringLiteral(ORVIK_BENCH_ASSETS)))
        return 1;
    bench::spinUntil([&] { return bench::findNamed(host.root, QStringLiteral("homeMenu")) != nullptr; });
    auto* shell = bench::libraryShell(host.root);
    if (!shell)
        return 1;
    AppController& controller = *host.state->controller();
    shell->openCategory(QStringLiteral("live"));
    // Both halves are needed: an empty list that is not loading may simply not have begun to load.
    bench::spinUntil([&] { return !controller.state().isLoading && !controller.state().items.isEmpty(); });
    QList<ChannelItem> channels;
    ChannelItem outage;
    // The items are copied, so later changes to the application's state do not touch them. Keeping
    // the outage channel out of the list leaves only HLS channels for the switches.
    for (const ChannelItem& item : controller.state().items) {
        if (item.stableKey == u"outage")
            outage = item;
        else
            channels.append(item);
    }
    shell->play(QStringLiteral("items"), 0, channels.first().stableKey);
    QQuickItem* page = nullptr;
    live::LiveGuideModel* guide = nullptr;
    live::LivePreview* preview = nullptr;
    // The page and its two objects are looked up again on each turn, since they appear only after
    // the guide has opened. All three stay null until then.
    bench::spinUntil([&] {
        page = bench::findNamed(host.root, QStringLiteral("liveGuidePage"));
        guide = page ? qobject_cast<live::LiveGuideModel*>(page->property("model").value<QObject*>()) : nullptr;
        preview = page ? qobject_cast<live::LivePreview*>(page->property("preview").value<QObject*>()) : nullptr;
        return guide && preview && showing(preview->videoController());
    });
    // The wait above can also end by running out of time, so its condition is tested again before
    // anything uses the preview.
    if (!preview || !showing(preview->videoController())) {
        std::printf("the preview did not play\n");
        return 1;
    }

    // Channel switches, each to the new channel's first frame.
    std::vector<double> switchMs;
    // Weak pointers do not keep the controllers alive, so those that have not expired at the end
    // are still owned by something else.
    std::vector<std::weak_ptr<video::VideoController>> made;
    // This reading stands only when fewer than ten switches are run; otherwise the one taken at k
    // == 9 replaces it.
    double memoryBefore = bench::residentMb();
    QByteArray memoryBeforeLine = bench::memoryLine();
    for (int k = 0; k < switches; ++k) {
        // The first entry is already playing, so k = 0 goes to index 1 and k = 9 comes back to
        // index 0. Neighbouring switches therefore never ask for the same channel.
        const ChannelItem& next = channels.at((k + 1) % channels.size());
        const QString key = next.sourceId + u'-' + next.stableKey;
        QElapsedTimer timer;
        timer.start();
        guide->activateChannel(key);
        // The address has to match as well, because the previous channel may still be moving just
        // after the request and would otherwise count as the new picture.
        const bool shown = bench::spinUntil([&] {
            const video::VideoController* video = preview->videoController();
            return video && video->dataSource() == next.streamUrl && showing(video);
        }, 30000);
        if (!shown) {
            std::printf("switch %d did not show the channel\n", k);
            return 1;
        }
        switchMs.push_back(timer.nsecsElapsed() / 1e6);
        made.push_back(preview->currentController());
        // Memory is compared from the tenth switch on, once the allocator has its pools.
        if (k == 9) {
            // A condition that is never true makes this a plain 500 ms wait with the event loop
            // running, so pending clean-up can finish. Trimming then hands free pages back to the
            // system. The final reading is prepared the same way, which keeps the two comparable.
            bench::spinUntil([] { return false; }, 500);
            malloc_trim(0);
            memoryBefore = bench::residentMb();
            memoryBeforeLine = bench::memoryLine() + heapLine();
        }
    }
    bench::spinUntil([] { return false; }, 500);
    malloc_trim(0);
    const auto alive = std::count_if(made.begin(), made.end(), [](const auto& weak) { return !weak.expired(); });
    std::printf("controllers still alive of the %zu the switches made: %lld\n", made.size(), qint64(alive));
    const double switchMedian = median(switchMs);
    std::printf("preview switch to first frame: median %.1f ms, max %.1f ms over %d switches; ratio to baseline %.2f "
                "(target <= 1.5: %s)\n",
                switchMedian, *std::max_element(switchMs.begin(), switchMs.end()), switches, switchMedian / baseline,
                bench::verdict(switchMedian / baseline <= 1.5));
    const double memoryAfter = bench::residentMb();
    // The change is relative to the earlier reading: 200 MB growing to 206 MB is +3 % and passes.
    // The verdict uses the absolute value, so a fall of more than 5 % misses the target too.
    const double growth = (memoryAfter - memoryBefore) / memoryBefore * 100.0;
    std::printf("resident memory after 10 switches %s\n            after %d switches %s (%+.1f MB, %+.1f %%; "
                "target within 5 %%: %s)\n",
                memoryBeforeLine.constData(), switches, (bench::memoryLine() + heapLine()).constData(),
                memoryAfter - memoryBefore, growth, bench::verdict(std::abs(growth) <= 5.0));
    std::printf("streams held by the preview at the end: %d\n", preview->videoController() ? 1 : 0);

    // A live channel whose server drops the stream and stays away for 4 s: from the
    // server's return to the first moving frame, against the reopening delay pending
    // at that moment plus 1.5 plain opens of the channel.
    {
        // The drop time is set before the channel is opened. Waiting for 1500 ms of position makes
        // sure the picture was really running, yet stays below the 3000 ms at which the stream is
        // dropped.
        outageChannel.dropAfterMs = 3000;
        guide->activateChannel(outage.sourceId + u'-' + outage.stableKey);
        bench::spinUntil([&] {
            const video::VideoController* video = preview->videoController();
            return video && video->dataSource() == outage.streamUrl && showing(video)
                && video->value().position > 1500ms;
        }, 30000);
        // Holding this pointer keeps the old controller's address from being reused, so the later
        // comparison with it reliably tells a new controller apart.
        const auto broken = preview->currentController();
        outageChannel.down = true;
        // The outage clock starts once the preview has disposed the broken controller, not when
        // the server goes down, so the printed outage is about the 4000 ms wait that follows.
        bench::spinUntil([&] { return broken && broken->isDisposed(); }, 60000);
        QElapsedTimer outageClock;
        outageClock.start();
        bench::spinUntil([] { return false; }, 4000);
        outageChannel.down = false;
        outageChannel.dropAfterMs = 0;
        const double outageMs = outageClock.nsecsElapsed() / 1e6;
        // Read before the event loop turns again, so it is the count at the moment the server came
        // back.
        const int attempts = preview->recoveryAttempts();
        QElapsedTimer since;
        since.start();
        const bool recovered = bench::spinUntil([&] {
            const video::VideoController* video = preview->videoController();
            return video && video != broken.get() && showing(video) && video->value().position > 200ms;
        }, 60000);
        const double recoveryMs = since.nsecsElapsed() / 1e6;
        // At most the whole delay of the attempt scheduled when the server came back.
        const double pendingMs = double(StreamRecoveryPolicy::retryDelay(std::max(1, attempts)).count());
        // With a pending delay of 2000 ms and a plain open of 400 ms, the bound is 2000 + 600 =
        // 2600 ms.
        const double bound = pendingMs + 1.5 * baselineTs;
        std::printf("recovery after a %.0f ms outage: first moving frame %.1f ms after the server came back "
                    "(%s, %d reopenings scheduled by then; plain TS open %.1f ms; bound %.0f ms delay + 1.5 opens = "
                    "%.0f ms: %s)\n",
                    outageMs, recoveryMs, recovered ? "recovered" : "NOT RECOVERED", attempts, baselineTs, pendingMs,
                    bound, bench::verdict(recovered && recoveryMs <= bound));
    }

    // Full screen on the preview's stream: OK to the player's first frame.
    const int before = playlistRequests();
    // Kept only to compare addresses: the same pointer in the player means it took over the
    // preview's controller instead of opening another.
    const video::VideoController* shown = preview->videoController();
    QElapsedTimer fullscreen;
    fullscreen.start();
    preview->openFullscreen();
    // A controller taken over from the preview is already moving, so showing() could hold at once.
    // The player's showVideo must also be true before the picture counts as its own.
    const bool playerShown = bench::spinUntil([&] {
        QObject* player = playerStateOf(host.root);
        auto* video = player ? qvariant_cast<video::VideoController*>(player->property("video")) : nullptr;
        return video && showing(video) && player->property("showVideo").toBool();
    }, 30000);
    const double fullscreenMs = fullscreen.nsecsElapsed() / 1e6;
    QObject* player = playerStateOf(host.root);
    auto* playerVideo = player ? qvariant_cast<video::VideoController*>(player->property("video")) : nullptr;
    if (!playerShown) {
        std::printf("the full-screen player did not show the stream\n");
        return 1;
    }
    std::printf("preview to full screen: %.1f ms to the player's first frame, same stream: %s, playlist requests "
                "during it: %d; ratio to baseline %.2f (target <= 0.5: %s)\n",
                fullscreenMs, playerVideo == shown ? "yes" : "no", playlistRequests() - before, fullscreenMs / baseline,
                bench::verdict(fullscreenMs / baseline <= 0.5));

    // The scene is deleted while the application and the server still exist, and the short wait
    // lets the work this sets off run before the exit.
    delete host.root;
    bench::spinUntil([] { return false; }, 200);
    return bench::finish();
}
