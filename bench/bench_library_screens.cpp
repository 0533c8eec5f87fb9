// The library's screens over a large catalog (a million items by default, a third of
// them live channels, movies and episodes), opened on the real root view as a user
// opens them: each section, its favourites, a large group, a search in each section
// and the movies reopened after their sort changed. For each: when the first page
// shows and when the view settles (its counts and groups in), from the call that a
// key or the debounce of a search makes, against 300 ms. A search's figure counts
// from the end of its debounce, which is printed beside it.
//
//   bench_library_screens [items] [folder] [sources] [small sources]
//
// With a folder, the library is kept there and used again by the next run with it.
// With a number of sources, the items are shared out among that many sources, each
// holding a part of the list, and the screens read over all of them; with a number
// of small sources, that many more lists of 40 items each sit beside them. Exits
// non-zero when a screen misses its target.
#include "features/home/library_shell.h"
#include "state/app_controller.h"
#include "ui_bench_support.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace orvik;

namespace {

constexpr double kTargetMs = 300;
const QString kLargeGroup = QStringLiteral("Filmes Destaques");

// The catalog of the other benches, with one movie group ten times the size of the
// others.
QList<ChannelItem> libraryItems(int count, const QString& sourceId)
{
    QList<ChannelItem> items = bench::generateCatalog(count, sourceId);
    for (int i = 0; i < items.size(); ++i) {
        ChannelItem& item = items[i];
        if (item.kind == ContentKind::movies && (i / 3) % 100 == 0)
            item.groupName = kLargeGroup;
    }
    return items;
}

// A favourite every 97 items and every episode of every 50th series, marked as the
// screens mark them (an import takes the flags of the rows it replaces, not its own).
void markFavourites(const QString& databasesFolder)
{
    AppDatabase database(databasesFolder);
    orvik::testing::runTask(database.run([](SqlConnection& c) {
        c.execScript(QStringLiteral("UPDATE channels SET is_favorite = 1 WHERE kind <> 'series' AND id % 97 = 0"));
        c.execScript(QStringLiteral("UPDATE channels SET is_favorite = 1 WHERE kind = 'series' AND series_key IN "
                                    "(SELECT DISTINCT series_key FROM channels WHERE kind = 'series' AND id % 1500 = 0)"));
        c.execScript(QStringLiteral("ANALYZE"));
    }));
    orvik::testing::runTask(database.close());
}

struct Timing {
    bool ok = false;
    double shownMs = -1;   // the first page in the state, loading over
    double settledMs = -1; // the last change of the state
};

// Runs `start`, then waits for the view to stop loading and for the state to stay
// unchanged for a while; the figures count from `from` (the start, or the end of a
// search's debounce).
Timing measure(AppController& controller, const std::function<void()>& start, double offsetMs = 0)
{
    QElapsedTimer clock;
    double shown = -1;
    double last = -1;
    bool started = false;
    const auto connection = QObject::connect(&controller, &AppController::changed, &controller, [&] {
        if (!started)
            return;
        const double now = clock.nsecsElapsed() / 1e6;
        if (!controller.state().isLoading && shown < 0 && last >= 0)
            shown = now;
        last = now;
    });
    clock.start();
    started = true;
    start();
    Timing timing;
    timing.ok = bench::spinUntil([&] { return shown >= 0; }, 60000);
    // Quiet for a second: every count and group the reload reads has come in.
    double seen = last;
    for (;;) {
        bench::spinUntil([] { return false; }, 1000);
        if (last == seen)
            break;
        seen = last;
    }
    QObject::disconnect(connection);
    timing.shownMs = shown - offsetMs;
    timing.settledMs = last - offsetMs;
    return timing;
}

bool allMet = true;

void print(const char* what, const Timing& t, const AppController& controller, const char* note = "")
{
    const bool met = t.ok && t.settledMs < kTargetMs;
    allMet = allMet && met;
    const AppSnapshot& s = controller.state();
    std::printf("  %-34s page shown %7.1f ms, settled %7.1f ms (target < %.0f ms: %s); %lld of %lld %s%s\n", what,
                t.shownMs, t.settledMs, kTargetMs, bench::verdict(met),
                qint64(s.items.size() + s.seriesFolders.size()), qint64(s.totalCount),
                s.seriesFolders.isEmpty() ? "items" : "folders", note);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bench::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? QString(argv[1]).toInt() : 1000000;
    const int sources = argc > 3 ? std::max(1, QString(argv[3]).toInt()) : 1;
    const int smallSources = argc > 4 ? std::max(0, QString(argv[4]).toInt()) : 0;

    QTemporaryDir dir;
    const QString databases =
        QDir(argc > 2 ? QString::fromLocal8Bit(argv[2]) : dir.path()).filePath(QStringLiteral("databases"));
    QElapsedTimer seeding;
    seeding.start();
    if (!QDir(databases).exists()) {
        const QList<ChannelItem> all = libraryItems(count, QString());
        bench::seedSpread(databases, all, sources);
        for (int s = 0; s < smallSources; ++s) {
            const QString sourceId = QStringLiteral("pequena:%1").arg(s + 1);
            bench::seedLibrary(databases, libraryItems(40, sourceId), sourceId);
        }
        markFavourites(databases);
    }
    std::printf("%d items in %d source(s) and %d small source(s) beside (seeded in %.1f s); platform %s, "
                "scene graph %s\n",
                count, sources, smallSources, seeding.elapsed() / 1000.0, qPrintable(QGuiApplication::platformName()),
                qPrintable(QQuickWindow::sceneGraphBackend()));

    bench::BenchWindow host;
    if (!host.startAtHome(databases, QStringLiteral(ORVIK_BENCH_ASSETS)))
        return 1;
    home::LibraryShellModel* shell = bench::libraryShell(host.root);
    if (!shell) {
        std::printf("no library shell in the root view\n");
        return 1;
    }
    AppController& controller = *host.state->controller();
    bench::spinUntil([] { return false; }, 1500); // the start-up's own reads

    struct Section {
        const char* word;
        const char* title;
        const char* groupSearch; // found in a name of many of the section's groups
    };
    const Section sections[] = {
        {"live", "Canais", "canais 1"}, {"movies", "Filmes", "filmes 1"}, {"series", "Séries", "séries 1"}};
    for (const auto& [word, title, groupSearch] : sections) {
        shell->showHomeMenu();
        const Timing opening = measure(controller, [&, word = word] { shell->openCategory(QString::fromLatin1(word)); });
        print(qPrintable(QStringLiteral("opening %1").arg(QString::fromUtf8(title))), opening, controller);
        const Timing favourites = measure(controller, [&] { shell->showRailFavorites(); });
        print(qPrintable(QStringLiteral("%1: favourites").arg(QString::fromUtf8(title))), favourites, controller);
    }
    for (const auto& [word, title, groupSearch] : sections) {
        shell->showHomeMenu();
        const Timing favourites =
            measure(controller, [&, word = word] { shell->openCategory(QString::fromLatin1(word), true); });
        print(qPrintable(QStringLiteral("home: favourite %1").arg(QString::fromUtf8(title))), favourites, controller);
    }

    shell->showHomeMenu();
    measure(controller, [&] { shell->openCategory(QStringLiteral("movies")); });
    const Timing group = measure(controller, [&] { shell->selectGroup(kLargeGroup); });
    print(qPrintable(QStringLiteral("Filmes: group '%1'").arg(kLargeGroup)), group, controller);

    const double debounce = home::LibraryShellModel::kSearchDebounceMs;
    const char note[] = " (debounce of 320 ms not counted)";
    for (const auto& [word, title, groupSearch] : sections) {
        for (const char* text : {"estrela", "amor 12", groupSearch}) {
            shell->showHomeMenu();
            measure(controller, [&, word = word] { shell->openCategory(QString::fromLatin1(word)); });
            const Timing searching =
                measure(controller, [&, text = text] { shell->search(QString::fromUtf8(text)); }, debounce);
            print(qPrintable(QStringLiteral("%1: search '%2'").arg(QString::fromUtf8(title), QString::fromUtf8(text))),
                  searching, controller, note);
            measure(controller, [&] { shell->search(QString()); }, debounce);
        }
    }

    for (const CatalogSortPreference preference :
         {CatalogSortPreference::newestFirst, CatalogSortPreference::alphabeticalDescending,
          CatalogSortPreference::playlistOrder, CatalogSortPreference::automatic}) {
        shell->showHomeMenu();
        auto changing = controller.setCatalogSortPreference(ContentKind::movies, preference);
        orvik::testing::runTask(std::move(changing));
        bench::spinUntil([] { return false; }, 300);
        const Timing reopening = measure(controller, [&] { shell->openCategory(QStringLiteral("movies")); });
        print(qPrintable(QStringLiteral("Filmes reopened, sort %1").arg(catalogSortPreferenceName(preference))), reopening, controller);
    }

    std::printf("%s\n", allMet ? "every screen met its target" : "some screen MISSED its target");
    delete host.root;
    bench::spinUntil([] { return false; }, 200);
    return bench::finish();
}
