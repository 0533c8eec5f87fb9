#pragma once

#include "bench_support.h"
#include "catalog_bench_data.h"
#include "core/orvik_app.h"
#include "core/ui/ui_preferences.h"
#include "features/home/library_shell.h"
#include "data/database/app_database.h"
#include "data/repositories/playlist_repository.h"
#include "services/network/compatible_http_client_factory.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QThread>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace orvik::bench {

// The process's resident memory now (VmRSS, or another field of /proc/self/status
// such as "RssAnon" or "RssFile": the database file is mapped, so its pages read count
// as file-backed), in MB.
inline double residentMb(const QByteArray& field = "VmRSS")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// The heap the process holds in use, in MB: resident memory also counts freed heap
// the allocator keeps for later, which says nothing of what a screen holds.
inline double heapInUseMb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// A live section of `count` channels in 200 groups, named so the alphabetical
// order interleaves the groups as a real list does.
inline QList<ChannelItem> generateLiveSection(int count, const QString& sourceId)
{
    QList<ChannelItem> items = generateCatalog(count, sourceId);
    int i = 0;
    for (ChannelItem& item : items) {
        item.kind = ContentKind::live;
        item.seriesTitle.reset();
        item.season.reset();
        item.episode.reset();
        item.year.reset();
        // No logos: fetching them is what bench_remote_images measures.
        item.logoUrl.reset();
        item.groupName = QStringLiteral("Canais %1").arg(i % 200);
        item.tvgId = QStringLiteral("canal%1.br").arg(i);
        ++i;
    }
    return items;
}

// Stores one source with `items` in the database file the application opens from
// `databasesFolder`, then closes it so the application is its only user. The library
// is one this release made: its one-time repairs of older libraries ran when it was
// still empty, so a start-up does not repair it again.
inline void seedLibrary(const QString& databasesFolder, QList<ChannelItem> items, const QString& sourceId)
{
    AppDatabase database(databasesFolder);
    {
        PlaylistRepository repository(database);
        orvik::testing::runTask(repository.reclassifyLegacyLiveGroups());
        orvik::testing::runTask(repository.repairLegacySeriesGrouping());
        orvik::testing::runTask(repository.replaceSource(benchSource(sourceId), std::move(items)));
    }
    orvik::testing::runTask(database.run([](SqlConnection& c) { c.execScript(QStringLiteral("ANALYZE")); }));
    orvik::testing::runTask(database.close());
    // Hands the generated list's heap back, so resident memory measures the application.
    malloc_trim(0);
}

// Shares `items` out among `sources` sources in turn ("manual:1", "manual:2"...), each
// stored as seedLibrary stores one.
inline void seedSpread(const QString& databasesFolder, const QList<ChannelItem>& items, int sources)
{
    const qsizetype count = items.size();
    for (int s = 0; s < sources; ++s) {
        const QString sourceId = QStringLiteral("manual:%1").arg(s + 1);
        QList<ChannelItem> part = items.mid(count * s / sources, count * (s + 1) / sources - count * s / sources);
        for (ChannelItem& item : part)
            item.sourceId = sourceId;
        seedLibrary(databasesFolder, std::move(part), sourceId);
    }
}

// Before the application object: the offscreen platform unless another is asked for;
// it has no OpenGL, so the software scene graph draws the frames. The root view's
// update check goes to a closed loopback port, as in the tests, never to the real
// control server.
inline void useOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("ORVIK_CONTROL_SERVER_URL"))
        qputenv("ORVIK_CONTROL_SERVER_URL", "http://127.0.0.1:9");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
}

inline bool spinUntil(const std::function<bool()>& done, int limitMs = 60000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

inline QQuickItem* findItem(QQuickItem* from, const std::function<bool(QQuickItem*)>& match)
{
    if (!from)
        return nullptr;
    if (match(from))
        return from;
    const auto children = from->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findItem(child, match))
            return found;
    }
    return nullptr;
}

inline QQuickItem* findNamed(QQuickItem* from, const QString& name)
{
    return findItem(from, [&](QQuickItem* item) { return item->objectName() == name; });
}

// The host's part: a shown 1280x720 window and a QML engine, with the time of every
// frame the window swaps.
class BenchWindow {
public:
    BenchWindow()
    {
        m_clock.start();
        QObject::connect(&window, &QQuickWindow::beforeSynchronizing, &window,
                         [this] { m_frameStart = m_clock.nsecsElapsed(); }, Qt::DirectConnection);
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            swaps.push_back(now);
            renderNs.push_back(m_frameStart >= 0 ? now - m_frameStart : 0);
            m_frameStart = -1;
        }, Qt::DirectConnection);
        window.resize(1280, 720);
        window.show();
        spinUntil([this] { return window.isExposed(); }, 5000);
    }

    // What the application's entry does, timed from here.
    QQuickItem* startApplication(const QString& databasesFolder, const QString& assetsFolder)
    {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        ui::AppAssets::forEngine(&engine)->setFolder(assetsFolder);
        state = new OrvikAppState(CompatibleHttpClientFactory::load(), databasesFolder);
        state->setUp();
        root = createRootView(engine, window, *state);
        return root;
    }

    // Starts as startApplication does and waits for the home menu, saying so when it
    // never shows.
    bool startAtHome(const QString& databasesFolder, const QString& assetsFolder)
    {
        if (!startApplication(databasesFolder, assetsFolder))
            return false;
        if (spinUntil([this] { return findNamed(root, QStringLiteral("homeMenu")) != nullptr; }))
            return true;
        std::printf("the home menu did not show\n");
        return false;
    }

    qint64 now() const { return m_clock.nsecsElapsed(); }
    // The first swap at or after `since`, or -1.
    qint64 firstSwapAfter(qint64 since) const
    {
        for (qint64 swap : swaps) {
            if (swap >= since)
                return swap;
        }
        return -1;
    }

    QQmlEngine engine;
    QQuickWindow window;
    OrvikAppState* state = nullptr; // owned by the root view
    QQuickItem* root = nullptr;
    std::vector<qint64> swaps;
    std::vector<qint64> renderNs;

private:
    QElapsedTimer m_clock;
    qint64 m_frameStart = -1;
};

// The library shell's state under the root view, or null before the shell is built.
inline home::LibraryShellModel* libraryShell(QQuickItem* root)
{
    QQuickItem* item = findItem(root, [](QQuickItem* candidate) {
        return candidate->property("shellState").value<QObject*>() != nullptr;
    });
    return item ? qobject_cast<home::LibraryShellModel*>(item->property("shellState").value<QObject*>()) : nullptr;
}

inline QByteArray memoryLine()
{
    return QStringLiteral("%1 MB (anonymous %2, file-backed %3)")
        .arg(residentMb(), 0, 'f', 1)
        .arg(residentMb("RssAnon"), 0, 'f', 1)
        .arg(residentMb("RssFile"), 0, 'f', 1)
        .toUtf8();
}

inline double ms(qint64 ns)
{
    return ns / 1e6;
}

} // namespace orvik::bench
