/*
 * Runs a controller against scripted panels on the loopback server, from adding an account to
 * paging, sorting, restarting and marking favourites. Each test first scripts a panel's replies,
 * then imports an account that points at it, and judges the result by the controller's state, by
 * the settings in the database file and by the requests the panel received. Replies are looked up
 * by action and id, so a category's streams must be scripted under that category's id or the
 * controller gets an empty list.
 */
#include "core/base/errors.h"
#include "state/app_controller.h"
#include "state/xtream_catalog_view.h"
#include "state_harness.h"
#include "support/fake_xtream_panel.h"
#include "support/run_task.h"
#include "support/temp_database.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace orvik;
using namespace orvik::testing;
using orvik::testing::FakePanel;

namespace {

// Scripted under an empty action, because the login request names none. Without it the panel would
// answer `[]`, which holds no user_info.
const QByteArray kLogin = R"({"user_info":{"auth":1,"status":"Active"}})";

// The checks on the stored envelope and on the playback address look for this same user and
// password. Changed only here, the envelope checks would still pass but no longer prove anything.
XtreamAccountInput accountOn(const FakePanel& panel, const QString& name)
{
    return {name, panel.server.urlText(QStringLiteral("/")), QStringLiteral("joao"), QStringLiteral("s3cr3t"),
            QStringLiteral("ts")};
}

// Keeps the order of the items, so comparing the names also checks the sorting.
QStringList namesOf(const QList<ChannelItem>& items)
{
    QStringList names;
    for (const ChannelItem& item : items)
        names << item.name;
    return names;
}

// A missing setting reads as empty text, which is how the deletion check below recognises it.
QString settingOf(const StateHarness& harness, const QString& key)
{
    return rawScalar(QDir(harness.databaseFolder()).filePath(QStringLiteral("orvik-free.db")),
                     u"SELECT COALESCE(MAX(value), '') FROM app_settings WHERE key = '"_qs + key + u"'"_qs);
}

} // namespace

// Two accounts added against fake panels: validated, stored protected, their
// categories merged, their pages mixed, their playback addresses built.
TEST(XtreamView, AccountsAreValidatedProtectedMergedAndMixed)
{
    // Esportes has a total and scripted streams under id 7. Cinema has neither, so its count has
    // nothing to come from.
    FakePanel first;
    first.answer(QString(), kLogin);
    first.answer(QStringLiteral("get_live_categories"),
                 QByteArray(R"([{"category_id":"7","category_name":"Esportes","total":"2"},
                                {"category_id":"8","category_name":"Cinema"}])"));
    // Listed as Bola, Arena on purpose: the page must come out as Arena, Bola, so sorting by name
    // shows.
    first.answer(QStringLiteral("get_live_streams"),
                 QByteArray(R"([{"stream_id":1,"name":"Bola","category_id":"7"},
                                {"stream_id":2,"name":"Arena","category_id":"7"}])"),
                 QStringLiteral("7"));
    // The same category name under another id, 3 instead of 7. Merging has to go by name, while
    // each panel is still asked with its own id.
    FakePanel second;
    second.answer(QString(), kLogin);
    second.answer(QStringLiteral("get_live_categories"),
                  QByteArray(R"([{"category_id":"3","category_name":"Esportes","total":"1"}])"));
    second.answer(QStringLiteral("get_live_streams"), QByteArray(R"([{"stream_id":5,"name":"Copa","category_id":"3"}])"),
                  QStringLiteral("3"));
    // An empty but well-formed guide, so that the guide queue awaited further down gets an answer
    // from both panels.
    for (FakePanel* panel : {&first, &second})
        panel->server.route(QStringLiteral("/xmltv.php"),
                            orvik::testing::LoopbackReply::text(200, "<?xml version=\"1.0\"?><tv></tv>", "text/xml"));

    StateHarness harness;
    auto controller = harness.start();

    orvik::testing::runTask(controller->importXtream(accountOn(first, QStringLiteral("  Conta A "))));
    const AppSnapshot& state = controller->state();
    ASSERT_TRUE(state.selectedSourceId);
    // Drops the first seven characters of the source id; the rest is what the envelope's setting
    // key ends with.
    const QString firstUuid = state.selectedSourceId->mid(7);
    EXPECT_TRUE(controller->usesRemoteCatalog());
    EXPECT_EQ(state.sources.first().name, u"Conta A");
    // The first category becomes the group; the page comes from the panel.
    EXPECT_EQ(state.selectedGroup, u"Esportes");
    EXPECT_EQ(namesOf(state.items), (QStringList{u"Arena"_qs, u"Bola"_qs}));
    EXPECT_EQ(state.totalCount, 2);
    EXPECT_EQ(state.groupCounts.value(u"Esportes"_qs), 2);
    // value() also gives 0 for an absent key, so this holds whether Cinema is counted as zero or
    // not listed.
    EXPECT_EQ(state.groupCounts.value(u"Cinema"_qs), 0);

    // Stored only inside the envelope.
    const QString envelope = settingOf(harness, u"local_xtream:"_qs + firstUuid);
    // Must come first: an empty envelope would satisfy the two checks after it without showing
    // anything.
    EXPECT_FALSE(envelope.isEmpty());
    EXPECT_FALSE(envelope.contains(u"s3cr3t"));
    EXPECT_FALSE(envelope.contains(u"joao"));

    // Real addresses only when asked for.
    EXPECT_TRUE(state.items[0].streamUrl.startsWith(u"orvik-xtream:"));
    // After sorting, items[0] is Arena, stream 2, hence `2.ts`; the extension follows the output
    // given in accountOn().
    EXPECT_TRUE(controller->playbackUris(state.items[0]).contains(first.server.urlText(u"/live/joao/s3cr3t/2.ts"_qs)));

    orvik::testing::runTask(controller->importXtream(accountOn(second, QStringLiteral("Conta B"))));
    EXPECT_NE(controller->state().selectedSourceId->mid(7), firstUuid);

    // All accounts at once: no group yet gives an empty page, the categories merged.
    orvik::testing::runTask(controller->selectSource(std::nullopt));
    EXPECT_TRUE(controller->usesRemoteCatalog());
    EXPECT_TRUE(controller->state().items.isEmpty());
    // 2 from the first account and 1 from the second make 3, before any group is opened.
    EXPECT_EQ(controller->state().groupCounts.value(u"Esportes"_qs), 3);

    orvik::testing::runTask(controller->setGroup(u"Esportes"_qs));
    // Arena and Bola come from the first panel, Copa from the second. All three fit in one page,
    // so nothing is left to load.
    EXPECT_EQ(namesOf(controller->state().items), (QStringList{u"Arena"_qs, u"Bola"_qs, u"Copa"_qs}));
    EXPECT_EQ(controller->state().totalCount, 3);
    EXPECT_FALSE(controller->hasMoreChannels());

    // Guides of accounts are stored without an address of their own.
    ASSERT_TRUE(waitUntil([&] { return !controller->isGuideQueueRunning(); }));
    for (const PlaylistSource& source : controller->state().sources)
        EXPECT_FALSE(source.epgUrl);

    // Deleting one account removes its envelope and keeps the other's.
    const PlaylistSource gone = controller->state().sources.first();
    // `gone` is a copy of the list entry, because its id is still needed once the entry has left
    // the list. After the deletion, first() is the other account.
    orvik::testing::runTask(controller->deleteSource(gone));
    EXPECT_TRUE(settingOf(harness, u"local_xtream:"_qs + gone.id.mid(7)).isEmpty());
    EXPECT_FALSE(settingOf(harness, u"local_xtream:"_qs + controller->state().sources.first().id.mid(7)).isEmpty());
}

TEST(XtreamView, NameIsCheckedBeforeAnyRequest)
{
    // The panel would accept the login, so a refusal can only come from the name.
    FakePanel panel;
    panel.answer(QString(), kLogin);
    StateHarness harness;
    auto controller = harness.start();
    // Surrounding spaces do not count: " A " is three characters long but leaves one, which is too
    // short.
    const auto refused =
        orvik::testing::taskError<FormatError>(controller->importXtream(accountOn(panel, QStringLiteral(" A "))));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), PlaylistImports::nameTooShortMessage);
    EXPECT_TRUE(panel.server.requests().isEmpty());
    EXPECT_TRUE(controller->state().sources.isEmpty());
}

TEST(XtreamView, MixedPagesFollowTheirCursor)
{
    FakePanel panel;
    panel.answer(QString(), kLogin);
    // No total here, so the size of 150 checked below has to come from the stream list itself.
    panel.answer(QStringLiteral("get_live_categories"),
                 QByteArray(R"([{"category_id":"1","category_name":"Todos"}])"));
    QByteArray streams = "[";
    // The numbers are padded to three digits so that name order equals number order. Unpadded,
    // "Canal 99" would sort after "Canal 150" and the last item would be another one.
    for (int i = 1; i <= 150; ++i)
        streams += (i > 1 ? "," : "") + QByteArray("{\"stream_id\":") + QByteArray::number(i) +
                   ",\"category_id\":\"1\",\"name\":\"Canal " + QByteArray::number(i).rightJustified(3, '0') + "\"}";
    panel.answer(QStringLiteral("get_live_streams"), streams + "]", QStringLiteral("1"));
    StateHarness harness;
    auto controller = harness.start();
    orvik::testing::runTask(controller->importXtream(accountOn(panel, QStringLiteral("Conta"))));

    // 150 streams do not fit in a page of 120; the cursor holds the position where the next page
    // starts.
    EXPECT_EQ(controller->state().items.size(), 120);
    EXPECT_EQ(controller->state().remoteNextCursor, u"mix:120");
    EXPECT_TRUE(controller->hasMoreChannels());
    // Opened with no search, the category's size is remembered.
    EXPECT_EQ(controller->state().groupCounts.value(u"Todos"_qs), 150);

    // The second page adds the remaining 30 to the 120 already shown, and the cursor goes away
    // with the last of them.
    orvik::testing::runTask(controller->loadMoreChannels());
    EXPECT_EQ(controller->state().items.size(), 150);
    EXPECT_EQ(controller->state().items.last().name, u"Canal 150");
    EXPECT_FALSE(controller->state().remoteNextCursor);
    EXPECT_FALSE(controller->hasMoreChannels());
    EXPECT_FALSE(controller->state().isLoadingMore);
}

// A start that shows the home menu asks the account's panel nothing: its lists, which
// run to hundreds of megabytes, are read once the library opens on the account. A
// start that opens the last section reads them at once.
TEST(XtreamView, PanelsAreAskedOnceTheLibraryOpens)
{
    // Each pass has its own panel and folder, so neither requests nor settings carry over from one
    // to the other.
    for (const bool openLastSection : {false, true}) {
        SCOPED_TRACE(openLastSection);
        FakePanel panel;
        panel.answer(QString(), kLogin);
        panel.answer(QStringLiteral("get_live_categories"),
                     QByteArray(R"([{"category_id":"7","category_name":"Esportes"}])"));
        // These streams carry no category_id; they belong to Esportes because they were asked for
        // under id 7.
        panel.answer(QStringLiteral("get_live_streams"),
                     QByteArray(R"([{"stream_id":1,"name":"Bola"},{"stream_id":2,"name":"Arena"}])"),
                     QStringLiteral("7"));
        panel.server.route(QStringLiteral("/xmltv.php"),
                           orvik::testing::LoopbackReply::text(200, "<?xml version=\"1.0\"?><tv></tv>", "text/xml"));
        StateHarness harness;
        auto controller = harness.start();
        orvik::testing::runTask(controller->importXtream(accountOn(panel, QStringLiteral("Conta"))));
        // Set on the first controller but tested on the second, so the choice has to survive in
        // storage.
        orvik::testing::runTask(controller->setOpenLastSection(openLastSection));
        // Lets the guide work finish before the controller is destroyed.
        ASSERT_TRUE(waitUntil([&] { return !controller->isGuideQueueRunning(); }));
        harness.stop(controller);

        // The import has already asked the panel for its lists, so only the difference from these
        // counts belongs to the second start.
        const int categoriesBefore = panel.calls(QStringLiteral("get_live_categories"));
        const int streamsBefore = panel.calls(QStringLiteral("get_live_streams"), QStringLiteral("7"));
        controller = harness.start();
        const AppSnapshot& state = controller->state();
        // The account is still selected after the restart, even when its panel has not been asked
        // yet.
        EXPECT_TRUE(controller->usesRemoteCatalog());
        EXPECT_FALSE(state.isLoading);
        EXPECT_EQ(panel.calls(QStringLiteral("get_live_categories")) - categoriesBefore, openLastSection ? 1 : 0);
        EXPECT_EQ(panel.calls(QStringLiteral("get_live_streams"), QStringLiteral("7")) - streamsBefore,
                  openLastSection ? 1 : 0);
        const QStringList shown = openLastSection ? QStringList{u"Arena"_qs, u"Bola"_qs} : QStringList();
        const QStringList groups = openLastSection ? QStringList{u"Esportes"_qs} : QStringList();
        EXPECT_EQ(namesOf(state.items), shown);
        EXPECT_EQ(state.groups, groups);

        // The home menu's section opens the library: the panel is read now.
        orvik::testing::runTask(controller->selectCategory(ContentKind::live));
        // Both passes must end the same way: one reads the lists only now, the other had them
        // since the start.
        EXPECT_EQ(namesOf(controller->state().items), (QStringList{u"Arena"_qs, u"Bola"_qs}));
        EXPECT_EQ(controller->state().selectedGroup, u"Esportes");
        EXPECT_EQ(controller->state().totalCount, 2);
    }
}

TEST(XtreamView, SortWords)
{
    // Two modes share the word `recent`, so a word cannot be turned back into its mode.
    EXPECT_EQ(XtreamCatalogView::sortWord(CatalogSortMode::alphabeticalDescending), u"alpha_desc");
    EXPECT_EQ(XtreamCatalogView::sortWord(CatalogSortMode::recentMoviesThenAlphabetical), u"recent");
    EXPECT_EQ(XtreamCatalogView::sortWord(CatalogSortMode::newestFirst), u"recent");
    EXPECT_EQ(XtreamCatalogView::sortWord(CatalogSortMode::playlistOrder), u"playlist");
    EXPECT_EQ(XtreamCatalogView::sortWord(CatalogSortMode::alphabeticalAscending), u"alpha_asc");
}

// Two series of one name are two favourites: each is marked, and let go, by the key
// it is stored under.
TEST(XtreamView, SeriesFavouritesFollowTheirKeyNotTheirTitle)
{
    FakePanel panel;
    panel.answer(QString(), kLogin);
    // Only series are scripted; the live section opened by the import gets empty lists.
    panel.answer(QStringLiteral("get_series_categories"),
                 QByteArray(R"([{"category_id":"4","category_name":"Comédia"}])"));
    panel.answer(QStringLiteral("get_series"),
                 QByteArray(R"([{"series_id":10,"name":"Friends","category_id":"4"},
                                {"series_id":11,"name":"Friends","category_id":"4"}])"),
                 QStringLiteral("4"));
    StateHarness harness;
    auto controller = harness.start();
    orvik::testing::runTask(controller->importXtream(accountOn(panel, QStringLiteral("Conta"))));
    orvik::testing::runTask(controller->selectCategory(ContentKind::series));
    orvik::testing::runTask(controller->setGroup(u"Comédia"_qs));
    // Reads the state afresh on each call, so it shows the marks as they are after the latest
    // toggle.
    const auto marks = [&] {
        QList<bool> marked;
        for (const SeriesCollection& folder : controller->state().seriesFolders)
            marked << folder.isFavorite;
        return marked;
    };
    ASSERT_EQ(controller->state().seriesFolders.size(), 2);
    // The test rests on this: with equal keys the two could not be told apart.
    ASSERT_NE(controller->state().seriesFolders[0].seriesKey, controller->state().seriesFolders[1].seriesKey);

    orvik::testing::runTask(controller->toggleSeriesFavorite(controller->state().seriesFolders[0]));
    // Marking by title would give {true, true} here, since both are named Friends.
    EXPECT_EQ(marks(), (QList<bool>{true, false}));
    orvik::testing::runTask(controller->toggleSeriesFavorite(controller->state().seriesFolders[1]));
    EXPECT_EQ(marks(), (QList<bool>{true, true}));

    // The second argument narrows the list to favourites; both are marked, so both appear.
    orvik::testing::runTask(controller->selectCategory(ContentKind::series, true));
    ASSERT_EQ(controller->state().seriesFolders.size(), 2);
    // Copied before the toggle, because the remaining folder then moves from index 1 to index 0.
    const SeriesCollection kept = controller->state().seriesFolders[1];
    orvik::testing::runTask(controller->toggleSeriesFavorite(controller->state().seriesFolders[0]));
    ASSERT_EQ(controller->state().seriesFolders.size(), 1) << "the other one stays in the favourites";
    EXPECT_EQ(controller->state().seriesFolders[0].seriesKey, kept.seriesKey);
    EXPECT_EQ(controller->state().totalCount, 1);
}
