// Resident memory of the live guide over a large live section whose channels all
// have logos from a loopback server, while Down is held through the channels:
//   bench_remote_images [channels] [presses] [logos|endless|none]
// "logos": every channel its own 1 MB PNG (distinct addresses, so no cache helps);
// "endless": every logo answers 200 and writes for ever; "none": no logos, the idle
// guide to compare with. The server runs in a child process, so the figures are the
// application's alone.
#include "features/home/library_shell.h"
#include "features/live/live_guide_model.h"
#include "state/app_controller.h"
#include "support/loopback_http_server.h"
#include "ui_bench_support.h"
#include "video/video_qml.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvik;

namespace {

// Milliseconds between two Down presses, so the default 300 presses take about 9.9 s. The press
// loop multiplies this by 1,000,000 because it keeps its schedule in nanoseconds.
constexpr int kRepeatMs = 33;
constexpr double kGiveUpMb = 3072; // the old reader grows without end; stop it here

// A 600 x 600 picture of noise: about 1 MB as PNG, since noise does not compress.
QByteArray megabytePng()
{
    QImage image(600, 600, QImage::Format_RGB32);
    // The fixed seed gives the same picture, and so the same PNG size, on every run. Each pixel
    // carries three random bytes: 600 x 600 x 3 is 1,080,000 bytes.
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// The child: serves /logo.png (any query) and /endless.png until it is ended.
[[noreturn]] void serve(int portPipe, const QString& pngPath)
{
    // QCoreApplication keeps references to argc and argv, so both must outlive it. As locals of a
    // function that never returns, they do.
    int argc = 1;
    char name[] = "bench_remote_images_server";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    testing::LoopbackHttpServer server;
    testing::LoopbackReply logo = testing::LoopbackReply::text(200, QByteArray(), "image/png");
    logo.bodyFile = pngPath;
    server.route(QStringLiteral("/logo.png"), logo);
    auto endless = testing::LoopbackReply::text(200, QByteArray(), "image/png");
    endless.framing = testing::LoopbackReply::Framing::untilClose;
    endless.endlessPiece = QByteArray(256 * 1024, 'x');
    server.route(QStringLiteral("/endless.png"), endless);
    // The port crosses the pipe as raw bytes, which works because both ends are the same program.
    // The parent blocks on its read until this arrives, so it has the port before it builds a logo
    // address.
    const quint16 port = server.port();
    if (::write(portPipe, &port, sizeof port) != sizeof port)
        std::_Exit(1);
    ::close(portPipe);
    // SIGTERM from the parent normally ends the process inside this loop. _Exit skips the
    // destructors and exit handlers inherited through the fork.
    app.exec();
    std::_Exit(0);
}

// sendEvent delivers before it returns, so the event can live on the stack.
void sendKey(QQuickWindow& window, QEvent::Type type, bool repeat)
{
    QKeyEvent event(type, Qt::Key_Down, Qt::NoModifier, QString(), repeat);
    QCoreApplication::sendEvent(&window, &event);
}

// Null while the page is not there or its model is of another type, so callers can poll it while
// the guide is being built.
live::LiveGuideModel* guideOf(QQuickItem* root)
{
    QQuickItem* page = bench::findNamed(root, QStringLiteral("liveGuidePage"));
    return page ? qobject_cast<live::LiveGuideModel*>(page->property("model").value<QObject*>()) : nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? QString(argv[1]).toInt() : 20000;
    const int presses = argc > 2 ? QString(argv[2]).toInt() : 300;
    const QString mode = argc > 3 ? QString(argv[3]) : QStringLiteral("logos");

    QTemporaryDir dir;
    const QString pngPath = QDir(dir.path()).filePath(QStringLiteral("logo.png"));
    qint64 pngBytes = 0;
    {
        // Before any application object or thread, so the fork below copies nothing
        // that runs.
        const QByteArray png = megabytePng();
        pngBytes = png.size();
        QFile file(pngPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
            return 1;
    }
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return 1;
    // The child stays in serve() and never unwinds main, so its copy of `dir` does not remove the
    // folder that the parent still uses.
    const pid_t server = ::fork();
    if (server == 0) {
        ::close(pipeEnds[0]);
        serve(pipeEnds[1], pngPath);
    }
    ::close(pipeEnds[1]);
    quint16 port = 0;
    // With the parent's write end closed, a child that dies before writing makes this read return
    // 0 instead of blocking for ever.
    if (::read(pipeEnds[0], &port, sizeof port) != sizeof port)
        return 1;
    ::close(pipeEnds[0]);
    // Every return below must call this first, or the child would go on serving after the
    // benchmark ends. waitpid reaps it.
    const auto stopServer = [server] {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    };

    // Must precede QGuiApplication, which picks its platform plugin while it is constructed.
    bench::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    video::registerVideoQmlTypes();

    const QString databases = QDir(dir.path()).filePath(QStringLiteral("databases"));
    QList<ChannelItem> items = bench::generateLiveSection(count, QStringLiteral("manual:1"));
    int n = 0;
    for (ChannelItem& item : items) {
        // The query makes each address distinct: the third item asks for canal=2. Any mode other
        // than the two named here leaves the logos as generated.
        if (mode == QLatin1String("logos"))
            item.logoUrl = QStringLiteral("http://127.0.0.1:%1/logo.png?canal=%2").arg(port).arg(n);
        else if (mode == QLatin1String("endless"))
            item.logoUrl = QStringLiteral("http://127.0.0.1:%1/endless.png").arg(port);
        ++n;
    }
    bench::seedLibrary(databases, std::move(items), QStringLiteral("manual:1"));
    std::printf("%d live channels, logos: %s (PNG of %.2f MB each, distinct addresses)\n", count, qPrintable(mode),
                pngBytes / 1048576.0);

    bench::BenchWindow host;
    if (!host.startApplication(databases, QStringLiteral(ORVIK_BENCH_ASSETS))) {
        stopServer();
        return 1;
    }
    if (!bench::spinUntil([&] { return bench::findNamed(host.root, QStringLiteral("homeMenu")) != nullptr; })) {
        std::printf("the home menu did not show\n");
        stopServer();
        return 1;
    }
    auto* shell = bench::libraryShell(host.root);
    if (!shell) {
        stopServer();
        return 1;
    }
    AppController& controller = *host.state->controller();
    const double beforeGuide = bench::residentMb();
    shell->openCategory(QStringLiteral("live"));
    // Waits for a non-empty list as well as the end of loading, since the next line takes its
    // first item.
    bench::spinUntil([&] { return !controller.state().isLoading && !controller.state().items.isEmpty(); });
    shell->play(QStringLiteral("items"), 0, controller.state().items.first().stableKey);
    live::LiveGuideModel* guide = nullptr;
    QQuickItem* list = nullptr;
    // Both pointers are looked up afresh on each pass, so a page replaced while loading is not
    // held on to. After a timeout they keep the last result, which is tested below.
    bench::spinUntil([&] {
        guide = guideOf(host.root);
        list = guide ? bench::findNamed(host.root, QStringLiteral("liveGuideChannelList")) : nullptr;
        return guide && !guide->catalogLoading() && list && list->property("count").toInt() > 0;
    });
    if (!guide || !list) {
        std::printf("the guide did not show its channels\n");
        stopServer();
        return 1;
    }
    // An empty QVariant selects no group. The wait then asks for every channel to be visible, so
    // the presses run over the whole section.
    guide->selectGroup(QVariant());
    bench::spinUntil([&] { return guide->visibleCount() == int(guide->channelCount()); });
    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    // A list view creates its tiles lazily. Laying it out now lets the search below find the tile
    // with index 0.
    QMetaObject::invokeMethod(list, "forceLayout");
    QQuickItem* firstTile = bench::findItem(list, [](QQuickItem* item) {
        return item->objectName().startsWith(u"live-guide-channel-") && item->property("index").toInt() == 0;
    });
    if (firstTile)
        firstTile->forceActiveFocus();

    // The first screenful of logos loads (or, endless, is read) while the guide stands.
    double peak = bench::residentMb();
    QElapsedTimer clock;
    clock.start();
    bool gaveUp = false;
    // The limit is tested against the peak, so gaveUp stays set even if memory falls again.
    const auto sample = [&] {
        peak = std::max(peak, bench::residentMb());
        if (peak > kGiveUpMb)
            gaveUp = true;
    };
    // The condition serves as a timer: it samples on each pass and ends the wait after 5 s or at
    // the memory limit.
    bench::spinUntil([&] {
        sample();
        return gaveUp || clock.elapsed() > 5000;
    }, 10000);
    const double standing = bench::residentMb();
    std::printf("resident memory before the guide  %7.1f MB\n", beforeGuide);
    std::printf("guide standing 5 s                %7.1f MB%s\n", standing, gaveUp ? " (gave up: still growing)" : "");

    // Down held through the channels: every tile shown asks for its own logo.
    const qint64 begin = host.now();
    for (int k = 0; k < presses && !gaveUp; ++k) {
        // Due times count from `begin`, not from the previous press, so delays do not add up:
        // press 10 is due at 330 ms. A late press goes out at once.
        const qint64 due = begin + qint64(k) * kRepeatMs * 1000000;
        while (host.now() < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // Only the first press is a fresh one. The rest are marked as auto-repeat, with a single
        // release after the loop, as a held key behaves.
        sendKey(host.window, QEvent::KeyPress, k > 0);
        if (k % 4 == 0)
            sample();
    }
    sendKey(host.window, QEvent::KeyRelease, false);
    clock.restart();
    bench::spinUntil([&] {
        sample();
        return gaveUp || clock.elapsed() > 3000;
    }, 6000);
    const double after = bench::residentMb();
    int pictures = 0;
    int shown = 0;
    std::function<void(QQuickItem*)> countPictures = [&](QQuickItem* item) {
        // A picture is recognised by having both properties, whatever its type. isVisible is also
        // false when an ancestor is hidden.
        if (item->property("fallback").isValid() && item->property("address").isValid() && item->isVisible()) {
            ++pictures;
            shown += item->property("loaded").toBool() ? 1 : 0;
        }
        for (QQuickItem* child : item->childItems())
            countPictures(child);
    };
    countPictures(list);
    std::printf("logos on screen at the end: %d of %d tiles show their picture\n", shown, pictures);
    std::printf("after %d presses and 3 s of rest  %7.1f MB (%s)\n", presses, after, bench::memoryLine().constData());
    std::printf("peak while the guide was shown    %7.1f MB%s\n", peak, gaveUp ? " - stopped at the give-up limit" : "");

    stopServer();
    delete host.root;
    // The condition never holds, so events run for the full 200 ms and work queued by the deletion
    // can finish.
    bench::spinUntil([] { return false; }, 200);
    return bench::finish();
}
