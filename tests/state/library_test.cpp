/*
 * Checks what the library shows as a user pages, searches, sorts, marks favourites and moves
 * between sections. The tests import a generated list, store rows through the repository or record
 * playback, then call AppController and read its state snapshot. The calls return tasks: waiting
 * for each one gives a settled state, while starting two before waiting makes them overlap on
 * purpose. Where the state is changed in memory, the view is opened again or the database read
 * anew to see that both agree.
 */
#include "data/repositories/playlist_repository.h"
#include "state/app_controller.h"
#include "state_harness.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;

// A page holds 120 items, so a list of 130 needs exactly one more load, which brings the last 10.
TEST(Library, PagingAndGenerations)
{
    StateHarness harness;
    auto controller = harness.start();
    orvik::testing::runTask(controller->importBytes(playlist(130), u"Grande"_qs));
    EXPECT_EQ(controller->state().items.size(), 120);
    EXPECT_EQ(controller->state().totalCount, 130);
    EXPECT_TRUE(controller->hasMoreChannels());
    orvik::testing::runTask(controller->loadMoreChannels());
    EXPECT_EQ(controller->state().items.size(), 130);
    EXPECT_FALSE(controller->hasMoreChannels());

    // Two reloads in quick succession: the second one wins, loading ends cleared.
    auto first = controller->setSearch(u"Canal 001"_qs);
    // Started before the first task has been waited for, so the two searches overlap. The earlier
    // one alone would leave a single item, Canal 001.
    auto second = controller->setSearch(u"Canal 12"_qs);
    orvik::testing::runTask(std::move(first));
    orvik::testing::runTask(std::move(second));
    // The names carry three digits, so Canal 012 does not contain the searched text and the ten
    // names from 120 on remain.
    EXPECT_EQ(controller->state().items.size(), 10); // 120..129
    EXPECT_FALSE(controller->state().isLoading);

    // A page load overtaken by a reload is dropped.
    orvik::testing::runTask(controller->setSearch(QString()));
    // The page load is only started here, and the reload on the next line overtakes it. If its
    // result were still appended, the view would hold 130 items instead of 120.
    auto more = controller->loadMoreChannels();
    auto reload = controller->refreshLibrary({.showLoading = true});
    orvik::testing::runTask(std::move(more));
    orvik::testing::runTask(std::move(reload));
    EXPECT_EQ(controller->state().items.size(), 120);
    EXPECT_FALSE(controller->state().isLoading);
    // The dropped page load has to clear its own flag too, or the view would go on showing that
    // more is being loaded.
    EXPECT_FALSE(controller->state().isLoadingMore);
}

TEST(Library, SortModesOfTheView)
{
    StateHarness harness;
    auto controller = harness.start();
    struct Case {
        ContentKind kind;
        CatalogSortPreference preference;
        CatalogSortMode mode;
    };
    // Automatic means a different order for movies than for live channels. Newest first applies to
    // series, but live channels fall back to the alphabet with it, while playlist order is taken
    // as it is.
    const QList<Case> cases = {
        {ContentKind::movies, CatalogSortPreference::automatic, CatalogSortMode::recentMoviesThenAlphabetical},
        {ContentKind::live, CatalogSortPreference::automatic, CatalogSortMode::alphabeticalAscending},
        {ContentKind::series, CatalogSortPreference::newestFirst, CatalogSortMode::newestFirst},
        {ContentKind::live, CatalogSortPreference::newestFirst, CatalogSortMode::alphabeticalAscending},
        {ContentKind::live, CatalogSortPreference::playlistOrder, CatalogSortMode::playlistOrder},
    };
    for (const Case& item : cases) {
        // The section is selected first because activeCatalogSortMode takes no argument and
        // answers for the view that is shown.
        orvik::testing::runTask(controller->selectCategory(item.kind));
        orvik::testing::runTask(controller->setCatalogSortPreference(item.kind, item.preference));
        EXPECT_EQ(controller->activeCatalogSortMode(), item.mode);
    }
    // Movies still have the automatic preference from the first case, yet their favourites are
    // sorted by the alphabet and not with recent ones first.
    orvik::testing::runTask(controller->showFavorites(ContentKind::movies));
    EXPECT_EQ(controller->activeCatalogSortMode(), CatalogSortMode::alphabeticalAscending);

    // A section not shown, or the favourites view, does not reload.
    const int before = harness.notifications;
    // The favourites view is open, so the change of preference is announced once and brings no
    // further notifications from a reload.
    orvik::testing::runTask(controller->setCatalogSortPreference(ContentKind::movies, CatalogSortPreference::automatic));
    EXPECT_EQ(harness.notifications, before + 1);
}

TEST(Library, ContinueWatchingAndResumePoints)
{
    StateHarness harness;
    // Time moves only when the test moves it, which makes the order of the entries depend on the
    // steps below and not on the speed of the machine.
    ManualClock clock;
    auto options = harness.options();
    options.clock = clock.function();
    auto controller = harness.start(options, harness.services());
    using std::chrono::minutes;
    const ChannelItem first = movie(u"manual:1"_qs, u"a"_qs, u"Primeiro"_qs);
    const ChannelItem second = movie(u"manual:2"_qs, u"b"_qs, u"Segundo"_qs);
    orvik::testing::runTask(controller->recordPlaybackProgress(first, minutes(100), minutes(10)));
    // Moves on five seconds so the second entry is newer than the first. Under a stopped clock
    // both would carry the same time and their order would prove nothing.
    clock.now = clock.now.plusSeconds(5);
    orvik::testing::runTask(controller->recordPlaybackProgress(second, minutes(100), minutes(20)));
    ASSERT_EQ(controller->state().continueWatching.size(), 2);
    // The entry recorded last comes first.
    EXPECT_EQ(controller->state().continueWatching[0].item.stableKey, u"b");
    EXPECT_EQ(controller->resumePositionFor(second), minutes(20));

    clock.now = clock.now.plusSeconds(5);
    // Recording the first movie again moves its entry to the front instead of adding another, so
    // there are still two below.
    orvik::testing::runTask(controller->recordPlaybackProgress(first, minutes(100), minutes(30)));
    EXPECT_EQ(controller->state().continueWatching[0].item.stableKey, u"a");
    EXPECT_EQ(controller->continueWatchingFor(ContentKind::movies).size(), 2);
    EXPECT_TRUE(controller->continueWatchingFor(ContentKind::live).isEmpty());
    orvik::testing::runTask(controller->setSearch(u"   "_qs)); // spaces alone are no search
    EXPECT_EQ(controller->continueWatchingFor(ContentKind::movies).size(), 2);
    // A search with real text hides the continue watching entries, unlike the spaces before it.
    orvik::testing::runTask(controller->setSearch(u"x"_qs));
    EXPECT_TRUE(controller->continueWatchingFor(ContentKind::movies).isEmpty());
    orvik::testing::runTask(controller->setSearch(QString()));
    // The search was cleared just before, so the chosen group alone is what hides the entries
    // here.
    orvik::testing::runTask(controller->setGroup(u"Filmes"_qs));
    EXPECT_TRUE(controller->continueWatchingFor(ContentKind::movies).isEmpty());

    // Near the end is not worth keeping: the resume point goes.
    orvik::testing::runTask(controller->recordPlaybackProgress(first, minutes(100), minutes(99)));
    EXPECT_FALSE(controller->playbackProgressFor(first));
    // With no stored progress the position is zero, so playback starts from the beginning.
    EXPECT_EQ(controller->resumePositionFor(first), minutes(0));

    // Live channels keep no resume point.
    ChannelItem live = first;
    // A copy of the movie with another kind and key. The minutes are ones that were kept for the
    // movie, so the kind is what decides here.
    live.kind = ContentKind::live;
    live.stableKey = u"live"_qs;
    orvik::testing::runTask(controller->recordPlaybackProgress(live, minutes(100), minutes(10)));
    EXPECT_FALSE(controller->playbackProgressFor(live));

    // A fresh start reads the kept ones back.
    harness.stop(controller);
    // The new controller reads what the stopped one stored. Only the second movie is left: the
    // first lost its point at minute 99 of 100, and the live channel never had one.
    auto restarted = harness.start();
    EXPECT_EQ(restarted->state().continueWatching.size(), 1);
    // Nothing was downloaded in this test, so the stream address is the single place to play from.
    EXPECT_EQ(restarted->playbackUris(second), QStringList{second.streamUrl});
}

// A favourite changes the flag of the loaded item where it stands: the pages loaded
// below the first stay; a favourites view lets go of an item that is no longer one.
TEST(Library, AFavouriteChangesTheLoadedItemsInPlace)
{
    StateHarness harness;
    auto controller = harness.start();
    orvik::testing::runTask(controller->importBytes(playlist(250), u"Lista"_qs));
    orvik::testing::runTask(controller->loadMoreChannels());
    // Two pages of 120 out of 250 items, so index 200 below lies on the second page.
    ASSERT_EQ(controller->state().items.size(), 240);
    orvik::testing::runTask(controller->toggleFavorite(controller->state().items[200]));
    // A reload from the first page would bring this back to 120 and take the marked item out of
    // the view.
    EXPECT_EQ(controller->state().items.size(), 240);
    EXPECT_TRUE(controller->state().items[200].isFavorite);
    EXPECT_EQ(controller->state().totalCount, 250);

    orvik::testing::runTask(controller->showFavorites(ContentKind::live));
    ASSERT_EQ(controller->state().items.size(), 1);
    // The item is a favourite already, so this call takes the mark away and the view has to let go
    // of it.
    orvik::testing::runTask(controller->toggleFavorite(controller->state().items[0]));
    EXPECT_TRUE(controller->state().items.isEmpty());
    EXPECT_EQ(controller->catalogItemCount(), 0);
    // Opening the view again asks the stored flags, so a change made only in memory would bring
    // the item back here.
    orvik::testing::runTask(controller->showFavorites(ContentKind::live));
    EXPECT_TRUE(controller->state().items.isEmpty()) << "the stored flag agrees";
}

TEST(Library, ASeriesFavouriteChangesTheLoadedFoldersInPlace)
{
    StateHarness harness;
    auto controller = harness.start();
    // Three episodes of two series: the part of the title before the season and episode mark is
    // shared by the first two, which therefore become one folder.
    const QByteArray series = "#EXTM3U\n"
                              "#EXTINF:-1 group-title=\"Series\",Serie A S01E01\nhttp://x/series/a1.mp4\n"
                              "#EXTINF:-1 group-title=\"Series\",Serie A S01E02\nhttp://x/series/a2.mp4\n"
                              "#EXTINF:-1 group-title=\"Series\",Serie B S01E01\nhttp://x/series/b1.mp4\n";
    orvik::testing::runTask(controller->importBytes(series, u"Series"_qs));
    orvik::testing::runTask(controller->selectCategory(ContentKind::series, false));
    ASSERT_EQ(controller->state().seriesFolders.size(), 2);
    orvik::testing::runTask(controller->toggleSeriesFavorite(controller->state().seriesFolders[1]));
    ASSERT_EQ(controller->state().seriesFolders.size(), 2);
    EXPECT_TRUE(controller->state().seriesFolders[1].isFavorite);
    // The mark belongs to one folder and must not spread to its neighbour.
    EXPECT_FALSE(controller->state().seriesFolders[0].isFavorite);

    orvik::testing::runTask(controller->showFavorites(ContentKind::series));
    ASSERT_EQ(controller->state().seriesFolders.size(), 1);
    // As with single items, removing the last favourite empties the open view without opening it
    // again.
    orvik::testing::runTask(controller->toggleSeriesFavorite(controller->state().seriesFolders[0]));
    EXPECT_TRUE(controller->state().seriesFolders.isEmpty());
    orvik::testing::runTask(controller->showFavorites(ContentKind::series));
    EXPECT_TRUE(controller->state().seriesFolders.isEmpty()) << "the stored flags agree";
}

TEST(Library, FavoritesOfStoredItems)
{
    StateHarness harness;
    auto controller = harness.start();
    orvik::testing::runTask(controller->importBytes(playlist(3), u"Lista"_qs));
    orvik::testing::runTask(controller->toggleFavorite(controller->state().items[1]));
    EXPECT_TRUE(controller->state().items[1].isFavorite);
    orvik::testing::runTask(controller->showFavorites(ContentKind::live));
    ASSERT_EQ(controller->state().items.size(), 1);
    // The second item was marked, so the view holds Canal 002, while the groups remain those of
    // the whole section.
    EXPECT_EQ(controller->state().items[0].name, u"Canal 002");
    EXPECT_EQ(controller->state().groups, QStringList{u"Noticias"_qs});
}

// A view's totals, whether its matches fill the first page (counted in the database)
// or fit on it (the page is the count).
TEST(Library, TotalsOfViewsThatFillTheFirstPageOrFitOnIt)
{
    StateHarness harness;
    // The services are taken out before the start so the rows can be stored through the
    // repository. That way the test sets the year of each movie itself.
    AppServices services = harness.services();
    // Taken from today's date because the count of recent movies depends on the current year, and
    // a fixed number would stop being recent.
    const int year = QDate::currentDate().year();
    QList<ChannelItem> items;
    // Makes 60 Alfa movies numbered 0 to 59 and 65 Beta movies numbered 60 to 124. Numbers
    // divisible by five get this year: 25 in all, 12 of them Alfa.
    for (int i = 0; i < 125; ++i) {
        const QString name = (i < 60 ? u"Alfa %1"_qs : u"Beta %1"_qs).arg(i);
        items.append(movie(u"manual:1"_qs, QString::number(i), name, i % 5 == 0 ? year : 2000));
    }
    // Makes three shows of two episodes each: i = 3 gives Show 1 S01E02. The helper returns a
    // movie, so the kind and the series fields are set afterwards.
    for (int i = 0; i < 6; ++i) {
        ChannelItem episode = movie(u"manual:1"_qs, u"e%1"_qs.arg(i), u"Show %1 S01E0%2"_qs.arg(i / 2).arg(i % 2 + 1));
        episode.kind = ContentKind::series;
        episode.groupName = u"Séries"_qs;
        episode.seriesTitle = u"Show %1"_qs.arg(i / 2);
        episode.season = 1;
        episode.episode = i % 2 + 1;
        items.append(episode);
    }
    PlaylistSource source;
    source.id = u"manual:1"_qs;
    source.name = u"Lista"_qs;
    source.originType = u"file"_qs;
    source.updatedAt = Instant::now();
    // Has to come before the start, which takes the services over. The controller then finds the
    // source already stored.
    orvik::testing::runTask(services.playlistRepository->replaceSource(source, items));
    auto controller = harness.start(harness.options(), std::move(services));

    struct Case {
        const char* what;
        ContentKind kind;
        QString search;
        qint64 shown;
        qint64 total;
        qint64 recent;
    };
    // The search for a matches the 125 names and still fills the page. Beta 12 leaves 120 to 124,
    // of which only 120 has this year. Folders are counted as shows, so six episodes give 3.
    const Case cases[] = {
        {"every movie", ContentKind::movies, QString(), 120, 125, 25},
        {"a search that fills the page", ContentKind::movies, u"a"_qs, 120, 125, 25},
        {"a search that fits", ContentKind::movies, u"alfa"_qs, 60, 60, 12},
        {"a search of a few", ContentKind::movies, u"beta 12"_qs, 5, 5, 1},
        {"nothing found", ContentKind::movies, u"gama"_qs, 0, 0, 0},
        {"the series folders", ContentKind::series, QString(), 3, 3, 0},
        {"a search of folders", ContentKind::series, u"show 1"_qs, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        orvik::testing::runTask(controller->selectCategory(c.kind));
        orvik::testing::runTask(controller->setSearch(c.search));
        const AppSnapshot& state = controller->state();
        // Movies fill the items and series fill the folders, so the sum gives the number shown for
        // either kind.
        EXPECT_EQ(state.items.size() + state.seriesFolders.size(), c.shown);
        EXPECT_EQ(state.totalCount, c.total);
        EXPECT_EQ(state.recentMovieTotal, c.recent);
    }
}

// The groups a view shows are those of its section as the catalog holds them now,
// whether the view read them or kept those of the view before it (a search, a group,
// the section's favourites), and after a list is added beside.
TEST(Library, GroupsShownAreTheSectionsOwnAfterEveryStep)
{
    StateHarness harness;
    AppServices services = harness.services();
    // The reference is taken before the services are moved. Moving the owning pointer leaves the
    // database object where it is, so the reference holds while the controller lives.
    AppDatabase& database = *services.database;
    auto controller = harness.start(harness.options(), std::move(services));
    // Shares the Noticias group with the generated list and adds Esportes, so both the names and
    // the counts have to change when it is imported.
    const QByteArray other = "#EXTM3U\n#EXTINF:-1 group-title=\"Esportes\",Jogo do Dia\nhttp://127.0.0.1:9/jogo\n"
                             "#EXTINF:-1 group-title=\"Noticias\",Jornal\nhttp://127.0.0.1:9/jornal\n";
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    // The steps build on one another: each starts from the source, search, group and section the
    // step before has left, so their order matters.
    const Step steps[] = {
        {"a list imported", [&] { orvik::testing::runTask(controller->importBytes(playlist(3), u"Lista"_qs)); }},
        {"a search", [&] { orvik::testing::runTask(controller->setSearch(u"canal"_qs)); }},
        {"a second list imported", [&] { orvik::testing::runTask(controller->importBytes(other, u"Outra"_qs)); }},
        {"a search after it", [&] { orvik::testing::runTask(controller->setSearch(u"jogo"_qs)); }},
        {"a group", [&] { orvik::testing::runTask(controller->setGroup(u"Esportes"_qs)); }},
        {"the section's favourites", [&] { orvik::testing::runTask(controller->showFavorites(ContentKind::live)); }},
        {"another section", [&] { orvik::testing::runTask(controller->selectCategory(ContentKind::movies)); }},
        {"the first section's favourites",
         [&] { orvik::testing::runTask(controller->showFavorites(ContentKind::live)); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        const AppSnapshot& state = controller->state();
        // A new repository for every step reads the groups anew, so nothing the controller's own
        // repository may have kept can answer for it.
        PlaylistRepository fresh(database);
        const OrderedGroups read =
            orvik::testing::runTask(fresh.orderedGroupCounts(state.selectedKind, state.selectedSourceId));
        // Names and counts are compared with a reading for the same section and source, and the
        // order of the names counts too.
        EXPECT_EQ(state.groups, read.names);
        EXPECT_EQ(state.groupCounts, read.counts);
    }
    // Shows that the comparisons did not merely pass on empty lists: the group of the second list
    // is there at the end.
    EXPECT_TRUE(controller->state().groups.contains(u"Esportes"_qs));
}
