/*
 * Drives the content details page and the series page by keys over an imported playlist, and
 * checks the rules behind them (durations, chips, progress, episode order) by direct calls. The
 * page fixture imports the playlist and registers the real page entries; a test then opens a
 * section, opens a page through the shell and reads the page's model, the focused name and items
 * found by name. Pages load and save asynchronously, so tests wait for a state of the model before
 * they read it. Some tests go round the controller with raw SQL or a second database connection,
 * to cause a failure or to add guide data that the page can learn of only by its own refresh. The
 * last test replaces the closed port with a loopback server, so that a download can finish.
 */
#include "library_fixture.h"

#include "core/app_shell_destinations.h"
#include "core/ui/ui_preferences.h"
#include "features/details/content_details_model.h"
#include "features/series/series_details_model.h"
#include "state/async_helpers.h"
#include "support/qt_printers.h"
#include "support/loopback_http_server.h"
#include "support/temp_database.h"
#include "services/network/http_client.h"
#include "services/offline/http_offline_downloader.h"

#include <QDir>

using namespace orvik;
using orvik::testing::LibraryFixture;
using orvik::testing::UiHarness;

namespace {

// A missing item gives a marker instead of a crash, and the marker cannot be confused with an item
// whose text is empty.
QString text(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// The name doubles as the stable key, so entries with different names are different items. Season
// and number may each be absent, which the ordering rules depend on.
ChannelItem episode(const QString& name, std::optional<qint64> season, std::optional<qint64> number)
{
    ChannelItem item;
    item.sourceId = QStringLiteral("manual:1");
    item.stableKey = name;
    item.name = name;
    item.kind = ContentKind::series;
    item.season = season;
    item.episode = number;
    return item;
}

QStringList names(const QList<ChannelItem>& items)
{
    QStringList list;
    for (const ChannelItem& item : items)
        list.append(item.name);
    return list;
}

// Streams on a closed loopback port: a play opens nothing and looks nothing up.
const QByteArray kLibrary =
    "#EXTM3U\n"
    "#EXTINF:3600 tvg-year=\"2021\" tvg-genre=\"Drama\" tvg-rating=\"14\" plot=\"Um <i>drama</i> longo.\" "
    "group-title=\"Filmes\",Filme Longo\nhttp://127.0.0.1:9/filmes/longo.mp4\n"
    "#EXTINF:59 group-title=\"Filmes\",Filme Curto\nhttp://127.0.0.1:9/filmes/curto.mp4\n"
    "#EXTINF:-1 series-name=\"Casa\" season=\"2\" episode=\"1\" group-title=\"Series Drama\",Casa T2 E1\n"
    "http://127.0.0.1:9/series/casa-2-1.mp4\n"
    "#EXTINF:-1 series-name=\"Casa\" season=\"1\" episode=\"2\" group-title=\"Series Drama\",Casa T1 E2\n"
    "http://127.0.0.1:9/series/casa-1-2.mp4\n"
    "#EXTINF:-1 series-name=\"Casa\" season=\"1\" episode=\"1\" group-title=\"Series Drama\",Casa T1 E1\n"
    "http://127.0.0.1:9/series/casa-1-1.mp4\n"
    "#EXTINF:-1 tvg-id=\"sem-guia\" group-title=\"Noticias\",Canal Sem Guia\nhttp://127.0.0.1:9/live/9\n";

// The library fixture with the real entries and a small mixed library.
struct PagesFixture {
    // Built before the constructor body runs, which needs its controller and its engine.
    LibraryFixture f;
    PagesFixture()
    {
        // Waits for the import to end, as the sections and the lookups by name below read the
        // state it fills.
        orvik::testing::runTask(f.controller->importBytes(kLibrary, QStringLiteral("Principal")));
        // Registered on the engine, where the shell finds them when it opens a page, and where the
        // series test fetches the same object back.
        shell::setDestinations(&f.ui->engine(), std::make_shared<AppShellDestinations>());
    }
    // Null while the top page has no model or one of another type, so the call also serves as the
    // condition to wait for after opening a page.
    template <typename T> T* pageModel() const
    {
        QQuickItem* page = f.navigator()->topItem();
        return page ? qobject_cast<T*>(qvariant_cast<QObject*>(page->property("model"))) : nullptr;
    }
    // Returns a copy, which stays valid when the controller's state is replaced. With equal names
    // the first one wins.
    std::optional<ChannelItem> item(const QString& name) const
    {
        for (const ChannelItem& each : f.controller->state().items)
            if (each.name == name)
                return each;
        return std::nullopt;
    }
    details::ContentDetailsModel* openDetails(const QString& name)
    {
        const auto found = item(name);
        if (!found)
            return nullptr;
        // Passes the position in the controller's present list together with the key, so the item
        // has to be looked up in that same state just before.
        f.shellModel()->openDetails(QStringLiteral("items"), int(f.controller->state().items.indexOf(*found)),
                                    found->stableKey);
        // Waits for the model and then for the page itself to show. Null means that the item is
        // missing or that the page did not open in time.
        if (!f.waitFor([&] { return pageModel<details::ContentDetailsModel>() != nullptr; })
            || !f.shows(QStringLiteral("contentDetailsPage")))
            return nullptr;
        return pageModel<details::ContentDetailsModel>();
    }
    // Reads the model without a null check, so the details page has to be on top: call it after
    // openDetails has succeeded.
    QStringList chipTexts() const
    {
        QStringList texts;
        for (const QVariant& chip : pageModel<details::ContentDetailsModel>()->chips())
            texts.append(chip.toMap().value(QStringLiteral("text")).toString());
        return texts;
    }
    // The file the controller works on, for tests that change it with a connection of their own.
    QString databasePath() const { return QDir(f.state.databaseFolder()).filePath(QStringLiteral("orvik-free.db")); }
};

} // namespace

TEST(ContentDetailsRules, DurationsAndChips)
{
    // Seconds are cut to whole minutes: 59 gives 0min, and 3900 is 65 minutes, so 1h 05min with
    // the minutes padded to two digits. Zero and negative lengths give no text at all.
    const struct {
        qint64 seconds;
        std::optional<QString> text;
    } durations[] = {{3600, QStringLiteral("1h 00min")}, {59, QStringLiteral("0min")}, {2700, QStringLiteral("45min")},
                     {3900, QStringLiteral("1h 05min")}, {0, std::nullopt},             {-1, std::nullopt}};
    for (const auto& c : durations)
        EXPECT_EQ(details::durationText(c.seconds), c.text) << c.seconds;

    // An item with every field set, to fix the order of the chips: year, genre, rating, length,
    // season and episode, then the badges for the tracks.
    ChannelItem item = episode(QStringLiteral("Casa"), 2, 5);
    item.year = 2020;
    item.genre = QStringLiteral("Drama");
    item.rating = QStringLiteral("16");
    item.duration = 2700;
    MediaTrackCapabilities one;
    one.audioTrackCount = 1;
    MediaTrackCapabilities rich;
    rich.audioTrackCount = 2;
    rich.externalSubtitleCount = 1;
    const auto textsOf = [](const QList<details::Chip>& chips) {
        QStringList texts;
        for (const auto& chip : chips)
            texts.append(chip.text);
        return texts;
    };
    EXPECT_EQ(textsOf(details::metadataChips(item, rich)),
              (QStringList{QStringLiteral("2020"), QStringLiteral("Drama"), QStringLiteral("Classificação 16"),
                           QStringLiteral("45min"), QStringLiteral("T2 E5"), QStringLiteral("Dual áudio"),
                           QStringLiteral("Legendas")}));
    // The sixth chip is the audio badge. Its key is also the name by which the movie test finds
    // the badge on the page.
    EXPECT_EQ(details::metadataChips(item, rich).at(5).key, QStringLiteral("media-badge-dual-audio"));
    // The season stays at 2, so the missing chip is due to the episode number alone. One audio
    // track and no external subtitles also take both badges away.
    item.episode.reset();
    EXPECT_EQ(textsOf(details::metadataChips(item, one)),
              (QStringList{QStringLiteral("2020"), QStringLiteral("Drama"), QStringLiteral("Classificação 16"),
                           QStringLiteral("45min")}))
        << "no season chip without an episode number, no badge for one audio track";
    // Without metadata and without known tracks the list is empty, not filled with blank chips.
    EXPECT_TRUE(details::metadataChips(episode(QStringLiteral("x"), std::nullopt, std::nullopt), std::nullopt).isEmpty());
}

TEST(ContentDetailsRules, ProgressIsClampedAndTimesFollowTheClockSetting)
{
    EpgProgram program;
    program.startsAt = Instant::fromMillis(1'000'000'000);
    // The programme lasts 100 seconds, so 25 seconds in is 0.25. Five seconds before the start and
    // five after the end are held at 0 and 1.
    program.endsAt = program.startsAt.plusSeconds(100);
    EXPECT_DOUBLE_EQ(details::programProgress(program, program.startsAt.plusSeconds(25)), 0.25);
    EXPECT_DOUBLE_EQ(details::programProgress(program, program.startsAt.plusSeconds(-5)), 0.0);
    EXPECT_DOUBLE_EQ(details::programProgress(program, program.endsAt.plusSeconds(5)), 1.0);
    // The length becomes minus 60 seconds; the result has to be 0 rather than a negative share.
    program.endsAt = program.startsAt.plusSeconds(-60);
    EXPECT_DOUBLE_EQ(details::programProgress(program, program.startsAt), 0.0) << "an end before the start";

    const QDateTime evening(QDate(2026, 3, 1), QTime(21, 5));
    EXPECT_EQ(details::timeOfDay(evening, true), QStringLiteral("21:05"));
    EXPECT_EQ(details::timeOfDay(evening, false), QStringLiteral("9:05 PM"));
}

TEST(ContentDetails, MovieShowsChipsBadgesAndItsFavouriteChangesAfterTheToggle)
{
    PagesFixture p;
    ASSERT_TRUE(p.f.openSection(QStringLiteral("movies")));
    const ChannelItem longMovie = *p.item(QStringLiteral("Filme Longo"));
    // Two audio tracks and one external subtitle, with the value between them unknown. They are
    // stored before the page opens, so its first set of chips already has both badges.
    orvik::testing::runTask(p.f.controller->rememberMediaTrackCapabilities(longMovie, 2, std::nullopt, 1));

    auto* details = p.openDetails(QStringLiteral("Filme Longo"));
    ASSERT_TRUE(details);
    p.f.settle();
    EXPECT_EQ(p.chipTexts(), (QStringList{QStringLiteral("2021"), QStringLiteral("Drama"),
                                          QStringLiteral("Classificação 14"), QStringLiteral("1h 00min"),
                                          QStringLiteral("Dual áudio"), QStringLiteral("Legendas")}));
    EXPECT_TRUE(p.f.find(QStringLiteral("media-badge-dual-audio")));
    EXPECT_EQ(text(p.f.find(QStringLiteral("detailsHeaderLabel"))), QStringLiteral("DETALHES"));
    // The tags in the playlist's synopsis reach the label unchanged, as plain characters of its
    // text.
    EXPECT_EQ(text(p.f.find(QStringLiteral("detailsDescription"))), QStringLiteral("Um <i>drama</i> longo."));
    EXPECT_TRUE(p.f.find(QStringLiteral("detailsArtworkFallback")));
    EXPECT_EQ(p.f.ui->focusedName(), "detailsPlay") << "play has the first focus";

    ASSERT_TRUE(p.f.focus(QStringLiteral("detailsFavorite")));
    p.f.ui->tap(Qt::Key_Return);
    EXPECT_EQ(text(p.f.find(QStringLiteral("detailsFavorite"))), QStringLiteral("Adicionar aos favoritos"))
        << "nothing changes before the toggle has completed";
    ASSERT_TRUE(p.f.waitFor([&] { return details->isFavorite(); }));
    EXPECT_EQ(text(p.f.find(QStringLiteral("detailsFavorite"))), QStringLiteral("Remover dos favoritos"));
    EXPECT_TRUE(p.item(QStringLiteral("Filme Longo"))->isFavorite);

    // A failed toggle changes nothing on the page, and nothing escapes.
    orvik::testing::writeRawSql(p.databasePath(), QStringLiteral("ALTER TABLE channels RENAME TO channels_away;"));
    details->toggleFavorite();
    // Waits for the toggle to end, not for a change of the heart, because the expected result is
    // that the heart does not change.
    ASSERT_TRUE(p.f.waitFor([&] { return !details->favoriteRunning(); }));
    EXPECT_TRUE(details->isFavorite());
    orvik::testing::writeRawSql(p.databasePath(), QStringLiteral("ALTER TABLE channels_away RENAME TO channels;"));

    // Play is the shell's play; the page stays below.
    ASSERT_TRUE(p.f.focus(QStringLiteral("detailsPlay")));
    p.f.ui->tap(Qt::Key_Return);
    p.f.settle();
    EXPECT_TRUE(p.f.ui->find(QStringLiteral("contentDetailsPage")));
    // Playing puts something above the details page, so routes are closed until that page is on
    // top again and the next Escape is meant for it.
    while (p.f.navigator()->topItem()->objectName() != u"contentDetailsPage")
        p.f.navigator()->close();

    p.f.ui->tap(Qt::Key_Escape);
    p.f.settle();
    EXPECT_EQ(p.f.navigator()->depth(), 1);

    auto* shortMovie = p.openDetails(QStringLiteral("Filme Curto"));
    ASSERT_TRUE(shortMovie);
    // This entry has a length of 59 seconds and no year, genre, rating or plot. One chip is left,
    // and a fixed sentence takes the place of the synopsis.
    EXPECT_EQ(p.chipTexts(), QStringList{QStringLiteral("0min")});
    EXPECT_EQ(text(p.f.find(QStringLiteral("detailsDescription"))),
              QStringLiteral("A playlist não forneceu uma sinopse para este conteúdo."));
}

TEST(ContentDetails, LiveChannelNowNextAndRefresh)
{
    PagesFixture p;
    ASSERT_TRUE(p.f.openSection(QStringLiteral("live")));
    auto* details = p.openDetails(QStringLiteral("Canal Sem Guia"));
    ASSERT_TRUE(details);
    // The channel has a guide id but no programmes are stored for it, so the guide ends as empty
    // and not as an error.
    ASSERT_TRUE(p.f.waitFor([&] { return details->guideState() != details::ContentDetailsModel::Loading; }));
    EXPECT_EQ(text(p.f.find(QStringLiteral("detailsHeaderLabel"))), QStringLiteral("INFORMAÇÕES DO CANAL"));
    EXPECT_EQ(text(p.f.find(QStringLiteral("detailsOverline"))), QStringLiteral("AO VIVO · NOTICIAS"));
    EXPECT_EQ(details->guideState(), details::ContentDetailsModel::Empty);
    EXPECT_TRUE(p.f.find(QStringLiteral("detailsGuideEmpty"))->isVisible());
    EXPECT_EQ(text(p.f.find(QStringLiteral("detailsPlay"))), QStringLiteral("Assistir ao canal"));

    // Every 60 s the now/next is read again, with the progress indicator meanwhile.
    p.f.ui->clock().advance(details::ContentDetailsModel::kRefreshMs);
    // Read straight after the clock moves, with no waiting in between: the refresh has to show the
    // loading state at once.
    EXPECT_EQ(details->guideState(), details::ContentDetailsModel::Loading);
    ASSERT_TRUE(p.f.waitFor([&] { return details->guideState() != details::ContentDetailsModel::Loading; }));

    // Only a next programme: the heading and only "A SEGUIR".
    const ChannelItem channel = *p.item(QStringLiteral("Canal Sem Guia"));
    EpgProgram next;
    next.sourceId = channel.sourceId;
    next.channelId = QStringLiteral("sem-guia");
    next.title = QStringLiteral("Mais tarde");
    // Starts an hour from now and no other programme is stored, so nothing is on at present and
    // only the next row can appear.
    next.startsAt = Instant::now().plusSeconds(3600);
    next.endsAt = next.startsAt.plusSeconds(1800);
    next.episodeLabel = QStringLiteral("Ep. 3");
    {
        // A second connection writes the programme without the controller knowing, so the page can
        // find it only by reading the guide again. The block closes the connection before that
        // refresh.
        orvik::testing::SideDatabase side(p.f.state.databaseFolder());
        orvik::testing::runTask(side.repository().replaceGuide(channel.sourceId, {next}, Instant::now(), std::nullopt));
    }
    p.f.ui->clock().advance(details::ContentDetailsModel::kRefreshMs);
    ASSERT_TRUE(p.f.waitFor([&] { return details->guideState() != details::ContentDetailsModel::Loading; }));
    EXPECT_EQ(details->guideState(), details::ContentDetailsModel::Programs);
    const ui::StableListModel* rows = details->guideRows();
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->value(0, details::ContentDetailsModel::GuideLabelRole).toString(), QStringLiteral("A SEGUIR"));
    // The episode label follows the times after a dot. Only the end is compared, since the times
    // depend on when the test runs.
    EXPECT_TRUE(rows->value(0, details::ContentDetailsModel::GuideTimesRole).toString().endsWith(QStringLiteral(" · Ep. 3")));
    EXPECT_FALSE(p.f.find(QStringLiteral("detailsNow")));
    EXPECT_TRUE(p.f.find(QStringLiteral("detailsNext")));
    // The label column holds "A SEGUIR" whole at the large text size too.
    ui::UiPreferences::forEngine(&p.f.ui->engine())->setInterfaceScale(1.12);
    p.f.settle();
    QQuickItem* label = UiHarness::findItem(p.f.find(QStringLiteral("detailsNext")), QStringLiteral("programLabel"));
    ASSERT_TRUE(label);
    // An implicit width no larger than the given width means that the text is neither cut nor
    // elided.
    EXPECT_LE(label->implicitWidth(), label->width());
    // Puts the normal scale back, so the rest of the test runs at the usual text size.
    ui::UiPreferences::forEngine(&p.f.ui->engine())->setInterfaceScale(1.0);

    // Guide off: the controller answers an empty guide at once.
    orvik::testing::runTask(p.f.controller->setEpgEnabled(false));
    p.f.ui->clock().advance(details::ContentDetailsModel::kRefreshMs);
    ASSERT_TRUE(p.f.waitFor([&] { return details->guideState() != details::ContentDetailsModel::Loading; }));
    EXPECT_EQ(details->guideState(), details::ContentDetailsModel::Empty);
}

TEST(SeriesRules, OrderSeasonsCodesAndCounts)
{
    // Given as season and episode 2/1, 1/2, 1/1, none/none, 1/none. The order has to become 1/1,
    // 1/2, 1/none, 2/1, none/none: a missing episode number comes last in its season, and a
    // missing season comes after all the numbered ones.
    const QList<ChannelItem> given{episode(QStringLiteral("S2E1"), 2, 1), episode(QStringLiteral("S1E2"), 1, 2),
                                   episode(QStringLiteral("S1E1"), 1, 1),
                                   episode(QStringLiteral("Sem numeros"), std::nullopt, std::nullopt),
                                   episode(QStringLiteral("S1 sem episodio"), 1, std::nullopt)};
    const auto ordered = series::orderedEpisodes(given);
    EXPECT_EQ(names(ordered), (QStringList{QStringLiteral("S1E1"), QStringLiteral("S1E2"),
                                           QStringLiteral("S1 sem episodio"), QStringLiteral("S2E1"),
                                           QStringLiteral("Sem numeros")}));
    EXPECT_EQ(series::seasonsOf(ordered), (QList<std::optional<qint64>>{1, 2, std::nullopt}));
    // Episodes without a season still form one group, so such a series does not end up with an
    // empty list of seasons.
    EXPECT_EQ(series::seasonsOf({episode(QStringLiteral("a"), std::nullopt, 1)}),
              (QList<std::optional<qint64>>{std::nullopt}));
    // Season and episode are equal here, so the name decides.
    EXPECT_EQ(names(series::orderedEpisodes({episode(QStringLiteral("beta"), 1, 1), episode(QStringLiteral("Alfa"), 1, 1)})),
              (QStringList{QStringLiteral("Alfa"), QStringLiteral("beta")}));

    // The short code needs both numbers. Without a season only the episode number is shown, and
    // without an episode number the season is left out too.
    EXPECT_EQ(series::episodeCode(episode(QStringLiteral("x"), 2, 5)), QStringLiteral("T2 · E5"));
    EXPECT_EQ(series::episodeCode(episode(QStringLiteral("x"), std::nullopt, 5)), QStringLiteral("EPISÓDIO 5"));
    EXPECT_EQ(series::episodeCode(episode(QStringLiteral("x"), 3, std::nullopt)), QStringLiteral("EPISÓDIO"));

}

TEST(SeriesDetails, BrowserBackQueueAndAQuickDoubleFavourite)
{
    PagesFixture p;
    ASSERT_TRUE(p.f.openSection(QStringLiteral("series")));
    ASSERT_FALSE(p.f.controller->state().seriesFolders.isEmpty());
    const SeriesCollection folder = p.f.controller->state().seriesFolders.first();
    // Takes the name of the episode played and the length of the queue handed over with it.
    QList<std::pair<QString, int>> played;
    // The fixture registered this very type on the engine, which is what makes the static cast
    // valid.
    auto* destinations = static_cast<AppShellDestinations*>(shell::destinationsFor(&p.f.ui->engine()).get());
    bool ended = false;
    // The lambda captures nothing and gets all it needs as parameters: the lambda object is gone
    // at the end of this statement, while the coroutine's frame keeps its own copies of the
    // parameters. The two results are passed as pointers to locals that live until the test ends.
    orvik::detach(
        [](AppShellDestinations* d, QQuickItem* from, AppController* c, SeriesCollection s,
           QList<std::pair<QString, int>>* out, bool* done) -> QCoro::Task<> {
            auto opening = d->openSeriesDetails(from, *c, s, [out](ChannelItem e, QList<ChannelItem> queue) {
                out->append({e.name, int(queue.size())});
            });
            co_await std::move(opening);
            *done = true;
        }(destinations, p.f.find(QStringLiteral("shell")), p.f.controller.get(), folder, &played, &ended),
        {});
    // The page is there before its episodes are, so the test waits for the model and then for the
    // end of its loading.
    ASSERT_TRUE(p.f.waitFor([&] { return p.pageModel<series::SeriesDetailsModel>() &&
                                         !p.pageModel<series::SeriesDetailsModel>()->loading(); }));
    auto* page = p.pageModel<series::SeriesDetailsModel>();
    EXPECT_EQ(p.f.ui->focusedName(), "open-series-episodes");
    // The playlist has three episodes of Casa over seasons 1 and 2. Only the first two pills are
    // compared.
    EXPECT_EQ(page->pills().mid(0, 2), (QStringList{QStringLiteral("2 temporadas"), QStringLiteral("3 episódios")}));
    // The playlist lists T2 E1 first and T1 E1 last, so this order is the page's own sorting.
    EXPECT_EQ(names(page->episodes()), (QStringList{QStringLiteral("Casa T1 E1"), QStringLiteral("Casa T1 E2"),
                                                    QStringLiteral("Casa T2 E1")}));

    p.f.ui->tap(Qt::Key_Return);
    p.f.settle();
    EXPECT_TRUE(page->episodesOpen());
    EXPECT_EQ(p.f.ui->focusedName(), "series-season-1");
    // Season 2, then its episode: played with every season queued.
    p.f.ui->tap(Qt::Key_Down);
    EXPECT_EQ(p.f.ui->focusedName(), "series-season-2");
    p.f.ui->tap(Qt::Key_Return);
    p.f.settle();
    ASSERT_TRUE(page->seasonRows()->get(1).value(QStringLiteral("selected")).toBool());
    // Choosing season 2 narrows the visible list to its one episode, which makes the queue of
    // three below meaningful.
    ASSERT_EQ(page->episodeRows()->rowCount(), 1);
    p.f.ui->tap(Qt::Key_Right);
    const ChannelItem last = page->episodes().last();
    EXPECT_EQ(p.f.ui->focusedName(), QStringLiteral("episode-") + last.stableKey);
    p.f.ui->tap(Qt::Key_Return);
    p.f.settle();
    ASSERT_EQ(played.size(), 1);
    // The queue has 3 entries although one is on view, so playback can go on across seasons.
    EXPECT_EQ(played.first(), std::make_pair(QStringLiteral("Casa T2 E1"), 3));

    // Two quick presses on one heart: one toggle, and the heart shows what is stored.
    page->toggleFavorite(last.stableKey);
    // Called before the first toggle could finish. If it counted as well, the heart would end
    // where it began.
    page->toggleFavorite(last.stableKey);
    ASSERT_TRUE(p.f.waitFor([&] { return page->episodes().last().isFavorite; }));
    p.f.settle();
    // Read again through the controller, so the check covers what was saved and not only what the
    // page shows.
    const auto stored = orvik::testing::runTask(p.f.controller->episodesForSeries(folder.title, folder.seriesKey));
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(),
                            [&](const ChannelItem& e) { return e.stableKey == last.stableKey && e.isFavorite; }));
    EXPECT_EQ(p.f.find(QStringLiteral("episodeFavorite-") + last.stableKey)->property("iconName").toString(),
              QStringLiteral("heart"));

    // Back in the browser returns to the overview; back again leaves.
    p.f.ui->tap(Qt::Key_Escape);
    p.f.settle();
    EXPECT_FALSE(page->episodesOpen());
    EXPECT_EQ(p.f.ui->focusedName(), "open-series-episodes");
    // Leaving the browser closes no page, so the coroutine that opened the series is still
    // waiting.
    EXPECT_FALSE(ended);
    p.f.ui->tap(Qt::Key_Escape);
    p.f.settle();
    EXPECT_EQ(p.f.navigator()->depth(), 1);
    EXPECT_TRUE(p.f.waitFor([&] { return ended; })) << "the entry ends when its page closes";
}

TEST(ContentDetails, DownloadButtonsSitBesidePlayAndOnEveryEpisode)
{
    PagesFixture p;
    ASSERT_TRUE(p.f.openSection(QStringLiteral("movies")));
    const ChannelItem movie = *p.item(QStringLiteral("Filme Longo"));
    // Opened in the normal way from the movies section, because the order of the buttons is tested
    // by keys from the first focus on.
    ASSERT_TRUE(p.openDetails(movie.name));
    p.f.settle();
    ASSERT_EQ(p.f.ui->focusedName(), "detailsPlay");
    p.f.ui->tap(Qt::Key_Right);
    EXPECT_EQ(p.f.ui->focusedName(), "downloadButton") << "Right from play reaches the download";
    p.f.ui->tap(Qt::Key_Return);
    // The stream sits on a closed port: the copy starts, then fails, and stays listed.
    ASSERT_TRUE(p.f.waitFor([&] {
        const auto download = p.f.controller->offlineDownloadFor(movie);
        return download && download->status == OfflineDownloadStatus::failed;
    }));
    // The page says why, as the downloads screen does, beside "Tentar novamente".
    p.f.settle();
    QQuickItem* failure = p.f.find(QStringLiteral("detailsDownloadFailure"));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->isVisible());
    // Compared with the controller's own message for this download, so the test does not depend on
    // the wording of a network error.
    EXPECT_EQ(failure->property("text").toString(), *p.f.controller->offlineDownloadFor(movie)->errorMessage);
    // The second Right goes from the download to the favourite, which fixes the row as play,
    // download, favourite.
    p.f.ui->tap(Qt::Key_Right);
    EXPECT_EQ(p.f.ui->focusedName(), "detailsFavorite");
    p.f.ui->tap(Qt::Key_Escape);
    p.f.settle();

    // A live channel has nothing to download.
    ASSERT_TRUE(p.f.openSection(QStringLiteral("live")));
    ASSERT_TRUE(p.openDetails(QStringLiteral("Canal Sem Guia")));
    p.f.settle();
    // The item exists on a live channel but is hidden. Asserting that it is there keeps a renamed
    // item from passing as a hidden one.
    ASSERT_TRUE(p.f.find(QStringLiteral("detailsDownload")));
    EXPECT_FALSE(p.f.find(QStringLiteral("detailsDownload"))->isVisible());
    p.f.ui->tap(Qt::Key_Escape);
    p.f.settle();

    // Each episode of the browser carries its compact button.
    ASSERT_TRUE(p.f.openSection(QStringLiteral("series")));
    const SeriesCollection folder = p.f.controller->state().seriesFolders.first();
    // Playing a series folder opens the series page, through the shell this time and not by a
    // direct call as in the test before.
    p.f.shellModel()->play(QStringLiteral("folders"), 0, folder.title);
    ASSERT_TRUE(p.f.waitFor([&] { return p.pageModel<series::SeriesDetailsModel>() &&
                                         !p.pageModel<series::SeriesDetailsModel>()->loading(); }));
    auto* page = p.pageModel<series::SeriesDetailsModel>();
    page->openEpisodes();
    // The list builds its cards when it is next laid out, not when the rows change.
    for (const ChannelItem& episode : page->episodes()) {
        // Only the chosen season has cards, and the browser opens on the first one. For Casa that
        // means the two episodes of season 1.
        if (episode.season != page->episodes().first().season)
            continue;
        const QString name = QStringLiteral("episodeDownload-") + episode.stableKey;
        EXPECT_TRUE(p.f.waitFor([&] {
            QQuickItem* button = p.f.find(name);
            return button && button->isVisible();
        })) << episode.name.toStdString();
    }
}

// A download that finishes while its episode's button holds the focus: the copy that
// is there leaves the button nothing to do, and the focus stays on the episode, never
// on the next control of its card (the favourite heart).
TEST(SeriesDetails, AnEpisodeWhoseDownloadFinishesKeepsTheFocusOnTheEpisode)
{
    // Declared before the library fixture, and so destroyed after it: a download still running can
    // reach its server until the application objects are gone.
    orvik::testing::LoopbackHttpServer server;
    const QByteArray body(64 * 1024, 'v');
    server.route(QStringLiteral("/series/casa-1-1.mp4"), [&body](const orvik::testing::LoopbackRequest& request) {
        return orvik::testing::LoopbackReply::ranged(request, body, "video/mp4");
    });
    // The downloader has to be in place when the fixture is built, so this test uses the library
    // fixture directly and repeats the import and the registration that the page fixture would do.
    LibraryFixture f(0, {}, {}, [](orvik::testing::StateHarness& state, AppServices& services) {
        const QString root = QDir(state.folder()).filePath(QStringLiteral("downloads"));
        // The folder is copied into the lambda because the downloader keeps calling it long after
        // this setup function has returned. Files land inside the test's own state folder.
        services.offlineMediaDownloader = std::make_unique<HttpOfflineMediaDownloader>(
            [] { return std::make_unique<HttpClient>(); }, [root] { return root; });
    });
    // Put together at run time, as the address is known only once the server is up.
    const QByteArray playlist = "#EXTM3U\n#EXTINF:-1 series-name=\"Casa\" season=\"1\" episode=\"1\" "
                                "group-title=\"Series Drama\",Casa T1 E1\n"
                                + server.urlText(QStringLiteral("/series/casa-1-1.mp4")).toUtf8() + "\n";
    orvik::testing::runTask(f.controller->importBytes(playlist, QStringLiteral("Principal")));
    shell::setDestinations(&f.ui->engine(), std::make_shared<AppShellDestinations>());
    ASSERT_TRUE(f.openSection(QStringLiteral("series")));
    const SeriesCollection folder = f.controller->state().seriesFolders.first();
    f.shellModel()->play(QStringLiteral("folders"), 0, folder.title);
    // Looks up the page again on each call, since the top page changes as the test goes on.
    const auto model = [&] {
        QQuickItem* page = f.navigator()->topItem();
        return page ? qobject_cast<series::SeriesDetailsModel*>(qvariant_cast<QObject*>(page->property("model")))
                    : nullptr;
    };
    ASSERT_TRUE(f.waitFor([&] { return model() && !model()->loading(); }));
    f.settle();
    ASSERT_EQ(f.ui->focusedName(), "open-series-episodes");
    f.ui->tap(Qt::Key_Return);
    f.settle();
    ASSERT_EQ(f.ui->focusedName(), "series-season-1");
    const ChannelItem episode = model()->episodes().first();
    // Cards are built when the list is laid out, so the key to the right would have no target
    // before the card exists.
    ASSERT_TRUE(f.waitFor([&] { return f.find(QStringLiteral("episode-") + episode.stableKey); }));
    f.ui->tap(Qt::Key_Right);
    ASSERT_EQ(f.ui->focusedName(), QStringLiteral("episode-") + episode.stableKey);
    f.ui->tap(Qt::Key_Right);
    const QString button = QStringLiteral("download-") + episode.stableKey;
    // The download has to start with the focus on this very button, as the test is about where the
    // focus goes when the button has nothing left to do.
    ASSERT_EQ(f.ui->focusedName(), button);

    f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] {
        const auto download = f.controller->offlineDownloadFor(episode);
        return download && download->status == OfflineDownloadStatus::completed;
    })) << f.controller->offlineDownloadFor(episode).value_or(OfflineDownload{}).errorMessage.value_or(QString()).toStdString();
    // Lets the page take in the finished download first; a focus that was going to jump has done
    // so by the next lines.
    f.settle();
    EXPECT_EQ(text(f.find(button)), QStringLiteral("Baixado"));
    const QString focused = f.ui->focusedName();
    // Both places are accepted because either keeps the user on the same episode. The favourite
    // heart is not, as the next OK there would change a favourite.
    EXPECT_TRUE(focused == button || focused == QStringLiteral("episode-") + episode.stableKey) << focused.toStdString();
    // The keys go on from there: Left reaches the episode.
    f.ui->tap(Qt::Key_Left);
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("episode-") + episode.stableKey);
}
