#include "library_fixture.h"

#include "core/app_shell_destinations.h"
#include "core/ui/focus_navigator.h"
#include "core/ui/ui_preferences.h"
#include "features/live/live_guide_model.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "state/async_helpers.h"
#include "support/temp_database.h"

#include <QDir>
#include <QSignalSpy>

using namespace orvik;
using orvik::testing::LibraryFixture;
using orvik::testing::LoopbackHttpServer;
using orvik::testing::LoopbackReply;
using orvik::testing::UiHarness;

namespace {

QString text(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

QByteArray xmltvTime(Instant instant)
{
    return instant.toUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toUtf8() + " +0000";
}

// A guide server and a playlist whose channels sit in padded, case-variant and
// adult groups; "dois" has a programme running now and one after it.
struct GuideWorld {
    LoopbackHttpServer server;
    Instant now = Instant::fromMillis(Instant::now().millis() / 60000 * 60000);

    QByteArray guide() const
    {
        const Instant start = now.plusSeconds(-600);
        const Instant end = now.plusSeconds(1200);
        const Instant later = end.plusSeconds(1800);
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
               "<programme start=\"" + xmltvTime(start) + "\" stop=\"" + xmltvTime(end) +
               "\" channel=\"dois\"><title>Jornal &lt;b&gt;da Noite&lt;/b&gt;</title><desc>Manchetes</desc></programme>\n"
               "<programme start=\"" + xmltvTime(end) + "\" stop=\"" + xmltvTime(later) +
               "\" channel=\"dois\"><title>Futebol</title></programme>\n</tv>\n";
    }
    QByteArray playlist() const
    {
        const QByteArray guideUrl = server.urlText(QStringLiteral("/guia.xml")).toUtf8();
        // The streams are not there: the previews fail at once, without a lookup.
        QByteArray text = "#EXTM3U url-tvg=\"" + guideUrl + "\"\n"
               "#EXTINF:-1 tvg-id=\"um\" tvg-logo=\"ftp://logos.example/um.png\" group-title=\" Esportes \",Esporte Um\n"
               "http://cdn.example/live/1\n"
               "#EXTINF:-1 tvg-id=\"dois\" group-title=\"Esportes\",Esporte Dois\nhttp://cdn.example/live/2\n"
               "#EXTINF:-1 tvg-id=\"tres\" group-title=\"esportes\",Esporte Tres\nhttp://cdn.example/live/3\n"
               "#EXTINF:-1 tvg-id=\"quatro\" group-title=\"Noticias\",<b>Noticias</b> 24h\nhttp://cdn.example/live/4\n"
               "#EXTINF:-1 tvg-id=\"cinco\" group-title=\"Adultos\",Canal Cinco\nhttp://cdn.example/live/5\n";
        return text.replace("http://cdn.example/", server.urlText(QStringLiteral("/")).toUtf8());
    }
    GuideWorld() { server.route(QStringLiteral("/guia.xml"), LoopbackReply::text(200, guide(), "text/xml")); }
};

// The library fixture with the real entries and the guide world imported.
struct GuideFixture {
    GuideWorld world;
    LibraryFixture f;
    GuideFixture()
    {
        orvik::testing::runTask(f.controller->importBytes(world.playlist(), QStringLiteral("Principal")));
        shell::setDestinations(&f.ui->engine(), std::make_shared<AppShellDestinations>());
        EXPECT_TRUE(f.openSection(QStringLiteral("live")));
    }
    std::optional<ChannelItem> channel(const QString& name) const
    {
        for (const ChannelItem& item : f.controller->state().items)
            if (item.name == name)
                return item;
        return std::nullopt;
    }
    live::LiveGuideModel* guide() const
    {
        QQuickItem* page = f.navigator()->topItem();
        return page ? qobject_cast<live::LiveGuideModel*>(qvariant_cast<QObject*>(page->property("model"))) : nullptr;
    }
    // Opens the guide on a channel as OK on its card does.
    bool open(const QString& name)
    {
        const auto item = channel(name);
        if (!item)
            return false;
        const int index = int(f.controller->state().items.indexOf(*item));
        f.shellModel()->play(QStringLiteral("items"), index, item->stableKey);
        return f.waitFor([&] { return guide() && !guide()->catalogLoading() && guide()->scheduleState() != live::LiveGuideModel::Loading; });
    }
    QString tileName(const ChannelItem& item) const
    {
        return QStringLiteral("live-guide-channel-") + item.sourceId + u'-' + item.stableKey;
    }
    QString databasePath() const { return QDir(f.state.databaseFolder()).filePath(QStringLiteral("orvik-free.db")); }
};

} // namespace

TEST(LiveGuideRules, GroupsAreTrimmedDistinctAndOrderedAsTheLibraryRailOrdersThem)
{
    const auto channelsIn = [](const QStringList& groups) {
        QList<ChannelItem> channels;
        for (const QString& group : groups) {
            ChannelItem item;
            item.groupName = group;
            channels.append(item);
        }
        return channels;
    };
    const struct {
        QStringList groups;
        QStringList rail;
    } cases[] = {
        {{QStringLiteral(" Esportes "), QStringLiteral("Esportes")}, {QStringLiteral("Esportes")}},
        {{QStringLiteral("   "), QString(), QStringLiteral("Filmes")}, {QStringLiteral("Filmes")}},
        {{QStringLiteral("noticias"), QStringLiteral("Abertos"), QStringLiteral("Noticias")},
         {QStringLiteral("Abertos"), QStringLiteral("noticias"), QStringLiteral("Noticias")}},
        // Accents sort with their letters, as Portuguese readers expect.
        {{QStringLiteral("Ázul"), QStringLiteral("bravo")}, {QStringLiteral("Ázul"), QStringLiteral("bravo")}},
        {{QStringLiteral("Zapping"), QStringLiteral("Ópera e Música"), QStringLiteral("Árabes"), QStringLiteral("Notícias"),
          QStringLiteral("Noticias 24h")},
         {QStringLiteral("Árabes"), QStringLiteral("Notícias"), QStringLiteral("Noticias 24h"), QStringLiteral("Ópera e Música"),
          QStringLiteral("Zapping")}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(live::guideGroups(channelsIn(c.groups)), c.rail) << c.groups.join(u'|').toStdString();

    ChannelItem padded;
    padded.groupName = QStringLiteral(" Esportes ");
    padded.isFavorite = true;
    ChannelItem plain;
    plain.groupName = QStringLiteral("esportes");
    EXPECT_EQ(live::visibleChannels({padded, plain}, false, QStringLiteral("Esportes")).size(), 1);
    EXPECT_EQ(live::visibleChannels({padded, plain}, true, QStringLiteral("esportes")).size(), 1)
        << "favourites only ignores the group";
    EXPECT_EQ(live::visibleChannels({padded, plain}, false, std::nullopt).size(), 2);
}

TEST(LiveGuide, OpensOnTheChannelWithRailListAndScheduleAndBackEndsTheEntry)
{
    GuideFixture g;
    ASSERT_TRUE(g.open(QStringLiteral("Esporte Um")));
    auto* guide = g.guide();
    ASSERT_TRUE(guide);
    EXPECT_EQ(g.f.navigator()->topItem()->objectName(), "liveGuidePage");
    EXPECT_EQ(guide->groups(), (QStringList{QStringLiteral("Adultos"), QStringLiteral("Esportes"),
                                            QStringLiteral("esportes"), QStringLiteral("Noticias")}));
    // The rail starts on the played channel's group.
    EXPECT_EQ(guide->selectedGroup().toString(), QStringLiteral("Esportes"));
    EXPECT_EQ(guide->visibleCount(), 2);
    QQuickItem* railGroup = g.f.waitForItem(QStringLiteral("live-guide-filter-group-1"));
    ASSERT_TRUE(railGroup);
    EXPECT_TRUE(railGroup->property("selected").toBool());
    guide->selectGroup(QVariant());
    g.f.settle();
    EXPECT_EQ(guide->visibleCount(), 5);
    EXPECT_EQ(text(g.f.waitForItem(QStringLiteral("liveGuideTitle"))), QStringLiteral("Esporte Um"));
    EXPECT_EQ(text(g.f.find(QStringLiteral("liveGuideSource"))), QStringLiteral("Principal"));
    // The channel's stream cannot open: once its failure is in, which a busy machine
    // can bring before this line, the preview hands the focus to its own retry button.
    EXPECT_TRUE(g.f.waitFor([&] {
        return g.f.ui->focusedName() == u"live-guide-preview" || g.f.ui->focusedName() == u"livePreviewRetry";
    })) << "the preview takes the first focus, not " << g.f.ui->focusedName().toStdString();
    // A logo that is no http(s) address shows the icon.
    EXPECT_TRUE(UiHarness::findItem(g.f.waitForItem(g.tileName(*g.channel(QStringLiteral("Esporte Um")))),
                                    QStringLiteral("channelLogoFallback")));
    // Markup in a name stays text.
    QQuickItem* channels = g.f.waitForItem(QStringLiteral("liveGuideChannelList"));
    ASSERT_TRUE(channels);
    QMetaObject::invokeMethod(channels, "forceLayout");
    auto* news = g.f.waitForItem(g.tileName(*g.channel(QStringLiteral("<b>Noticias</b> 24h"))));
    EXPECT_EQ(text(UiHarness::findItem(news, QStringLiteral("channelName"))), QStringLiteral("<b>Noticias</b> 24h"));
    EXPECT_EQ(guide->scheduleState(), live::LiveGuideModel::Empty);
    EXPECT_TRUE(g.f.shows(QStringLiteral("scheduleEmpty")));

    // Back leaves the page and the shell's entry ends with it.
    g.f.ui->tap(Qt::Key_Escape);
    g.f.settle();
    EXPECT_EQ(g.f.navigator()->depth(), 1);
}

TEST(LiveGuide, ShortPressSelectsLongPressTogglesTheFavourite)
{
    GuideFixture g;
    ASSERT_TRUE(g.open(QStringLiteral("Esporte Um")));
    auto* guide = g.guide();
    const ChannelItem dois = *g.channel(QStringLiteral("Esporte Dois"));
    QQuickItem* tile = g.f.find(g.tileName(dois));
    ASSERT_TRUE(tile);
    tile->forceActiveFocus();

    // Released at 649 ms: the channel is selected, its schedule read, the preview focused.
    g.f.ui->press(Qt::Key_Return);
    g.f.ui->press(Qt::Key_Return, Qt::NoModifier, true);
    g.f.ui->clock().advance(649);
    g.f.ui->release(Qt::Key_Return);
    ASSERT_TRUE(g.f.waitFor([&] { return guide->scheduleState() == live::LiveGuideModel::Programs; }));
    EXPECT_EQ(guide->selectedName(), QStringLiteral("Esporte Dois"));
    EXPECT_TRUE(g.f.waitFor([&] { return g.f.ui->focusedName() == u"live-guide-preview"; }))
        << "the preview takes the focus once it has started again";
    EXPECT_FALSE(g.f.controller->state().items.at(int(g.f.controller->state().items.indexOf(dois))).isFavorite);

    const ui::StableListModel* rows = guide->scheduleRows();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_TRUE(rows->value(0, live::LiveGuideModel::ScheduleCurrentRole).toBool());
    EXPECT_EQ(rows->value(0, live::LiveGuideModel::ScheduleTitleRole).toString(), QStringLiteral("Jornal <b>da Noite</b>"));
    const QString expectedTimes = g.world.now.plusSeconds(-600).toLocal().toString(QStringLiteral("HH:mm")) +
                                  QStringLiteral(" – ") +
                                  g.world.now.plusSeconds(1200).toLocal().toString(QStringLiteral("HH:mm"));
    EXPECT_EQ(rows->value(0, live::LiveGuideModel::ScheduleTimesRole).toString(), expectedTimes);
    EXPECT_FALSE(rows->value(1, live::LiveGuideModel::ScheduleCurrentRole).toBool());
    EXPECT_TRUE(g.f.shows(QStringLiteral("programNow")));

    // Held 650 ms: the favourite flips, once, with its notice; the heart follows.
    tile = g.f.find(g.tileName(dois));
    tile->forceActiveFocus();
    g.f.ui->press(Qt::Key_Return);
    g.f.ui->clock().advance(650);
    g.f.ui->release(Qt::Key_Return);
    ASSERT_TRUE(g.f.waitFor([&] { return guide->favoritesCount() == 1; }));
    EXPECT_EQ(g.f.notices()->message(), QStringLiteral("Esporte Dois adicionado aos favoritos."));
    EXPECT_TRUE(guide->selectedItem().isFavorite);
    EXPECT_EQ(UiHarness::findItem(g.f.find(g.tileName(dois)), QStringLiteral("live-guide-favorite-") + dois.sourceId +
                                                                 u'-' + dois.stableKey)
                  ->property("name")
                  .toString(),
              QStringLiteral("heart"));
    const auto stored = orvik::testing::runTask(g.f.controller->liveChannelsForGuide());
    EXPECT_TRUE(std::any_of(stored.begin(), stored.end(), [&](const ChannelItem& c) {
        return live::sameChannel(c, dois) && c.isFavorite;
    }));

    // A key-up whose key-down the tile never saw does nothing.
    const QString before = guide->selectedName();
    ASSERT_TRUE(g.f.focus(g.tileName(*g.channel(QStringLiteral("Esporte Um")))));
    g.f.ui->release(Qt::Key_Return);
    g.f.settle();
    EXPECT_EQ(guide->selectedName(), before);
    EXPECT_EQ(guide->favoritesCount(), 1);
}

TEST(LiveGuide, PendingToggleIgnoresFurtherPressesAndFavouritesViewFollows)
{
    GuideFixture g;
    ASSERT_TRUE(g.open(QStringLiteral("Esporte Um")));
    auto* guide = g.guide();
    const ChannelItem um = *g.channel(QStringLiteral("Esporte Um"));
    const QString key = um.sourceId + u'-' + um.stableKey;

    guide->showFavorites();
    g.f.settle();
    EXPECT_EQ(text(g.f.find(QStringLiteral("liveGuideChannelsEmpty"))), QStringLiteral("Nenhum canal favorito."));

    guide->selectGroup(QVariant());
    g.f.settle();
    EXPECT_FALSE(guide->favoritesOnly());
    // Two toggles while the first runs: the second is ignored, the tile shows it pending.
    guide->toggleFavorite(key);
    guide->toggleFavorite(key);
    EXPECT_TRUE(guide->channelRows()->get(guide->channelRows()->indexOfKey(key)).value(QStringLiteral("pending")).toBool());
    ASSERT_TRUE(g.f.waitFor([&] { return guide->favoritesCount() == 1; }));
    EXPECT_TRUE(g.f.shows(QStringLiteral("live-guide-favorite-") + key));
    const auto stored = orvik::testing::runTask(g.f.controller->liveChannelsForGuide());
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [](const ChannelItem& c) { return c.isFavorite; }), 1);

    guide->showFavorites();
    g.f.settle();
    EXPECT_EQ(guide->visibleCount(), 1);
    // Choosing a group leaves the favourites.
    guide->selectGroup(QStringLiteral("Esportes"));
    g.f.settle();
    EXPECT_FALSE(guide->favoritesOnly());
    EXPECT_EQ(guide->visibleCount(), 2) << "the padded and the plain Esportes";
}

// The tiles shown follow a change of selection, and the favourites' list loses a
// channel whose favourite is removed while it shows, numbering the rest again.
TEST(LiveGuide, TilesFollowTheSelectionAndTheFavouritesListTheirRemoval)
{
    GuideFixture g;
    ASSERT_TRUE(g.open(QStringLiteral("Esporte Um")));
    auto* guide = g.guide();
    guide->selectGroup(QVariant());
    g.f.settle();
    const ChannelItem um = *g.channel(QStringLiteral("Esporte Um"));
    const ChannelItem dois = *g.channel(QStringLiteral("Esporte Dois"));
    const ChannelItem tres = *g.channel(QStringLiteral("Esporte Tres"));
    const auto key = [](const ChannelItem& item) { return item.sourceId + u'-' + item.stableKey; };
    const auto tile = [&](const ChannelItem& item) { return g.f.waitForItem(g.tileName(item)); };

    guide->activateChannel(key(tres));
    ASSERT_TRUE(g.f.waitFor([&] { return guide->selectedName() == u"Esporte Tres"; }));
    g.f.settle();
    ASSERT_TRUE(tile(tres) && tile(um));
    EXPECT_TRUE(tile(tres)->property("selected").toBool());
    EXPECT_FALSE(tile(um)->property("selected").toBool()) << "the channel selected before lets go";
    EXPECT_EQ(guide->selectedRow(), guide->channelRows()->indexOfKey(key(tres)));

    guide->toggleFavorite(key(dois));
    guide->toggleFavorite(key(tres));
    ASSERT_TRUE(g.f.waitFor([&] { return guide->favoritesCount() == 2; }));
    EXPECT_TRUE(tile(tres)->property("favorite").toBool());
    guide->showFavorites();
    g.f.settle();
    ASSERT_EQ(guide->visibleCount(), 2);
    ASSERT_TRUE(tile(tres));
    EXPECT_EQ(tile(tres)->property("position").toInt(), 2);

    guide->toggleFavorite(key(dois));
    ASSERT_TRUE(g.f.waitFor([&] { return guide->favoritesCount() == 1; }));
    g.f.settle();
    EXPECT_EQ(guide->visibleCount(), 1);
    EXPECT_TRUE(g.f.waitFor([&] { return !g.f.find(g.tileName(dois)); })) << "the list lets its tile go";
    ASSERT_TRUE(tile(tres));
    EXPECT_EQ(tile(tres)->property("position").toInt(), 1);
    EXPECT_TRUE(tile(tres)->property("first").toBool());
    EXPECT_EQ(text(UiHarness::findItem(tile(tres), QStringLiteral("channelPosition"))), QStringLiteral("1"));
}

TEST(LiveGuide, RefusedParentalCheckLeavesRailAndSelection)
{
    GuideFixture g;
    orvik::testing::runTask(g.f.controller->enableParentalControl(QStringLiteral("1234")));
    g.f.controller->lockParentalSession();
    ASSERT_TRUE(g.open(QStringLiteral("Esporte Dois")));
    auto* guide = g.guide();
    guide->selectGroup(QStringLiteral("Noticias"));
    g.f.settle();
    ASSERT_EQ(guide->selectedGroup().toString(), QStringLiteral("Noticias"));

    guide->selectGroup(QStringLiteral("Adultos"));
    g.f.settle();
    ASSERT_EQ(g.f.navigator()->topItem()->objectName(), "parentalPinDialog");
    g.f.ui->tap(Qt::Key_Escape);
    g.f.settle();
    EXPECT_EQ(guide->selectedGroup().toString(), QStringLiteral("Noticias"));

    const ChannelItem adult = *g.channel(QStringLiteral("Canal Cinco"));
    guide->activateChannel(adult.sourceId + u'-' + adult.stableKey);
    g.f.settle();
    ASSERT_EQ(g.f.navigator()->topItem()->objectName(), "parentalPinDialog");
    g.f.ui->tap(Qt::Key_Escape);
    g.f.settle();
    EXPECT_EQ(guide->selectedName(), QStringLiteral("Esporte Dois"));
}

TEST(LiveGuide, SchedulePanelStates)
{
    GuideFixture g;
    ASSERT_TRUE(g.open(QStringLiteral("Esporte Dois")));
    auto* guide = g.guide();
    EXPECT_EQ(guide->scheduleState(), live::LiveGuideModel::Programs);

    // Every minute the schedule is read again, showing the loading state meanwhile.
    g.f.ui->clock().advance(live::LiveGuideModel::kRefreshMs);
    EXPECT_EQ(guide->scheduleState(), live::LiveGuideModel::Loading);
    EXPECT_EQ(text(g.f.find(QStringLiteral("scheduleLoadingText"))), QStringLiteral("Carregando programação…"));
    ASSERT_TRUE(g.f.waitFor([&] { return guide->scheduleState() == live::LiveGuideModel::Programs; }));
    g.f.ui->clock().advance(live::LiveGuideModel::kRefreshMs);
    EXPECT_EQ(guide->scheduleState(), live::LiveGuideModel::Loading) << "the timer re-arms";
    ASSERT_TRUE(g.f.waitFor([&] { return guide->scheduleState() == live::LiveGuideModel::Programs; }));

    // A failing read offers a retry that reads again.
    orvik::testing::writeRawSql(g.databasePath(), QStringLiteral("ALTER TABLE epg_programs RENAME TO epg_away;"));
    guide->reloadSchedule();
    ASSERT_TRUE(g.f.waitFor([&] { return guide->scheduleState() != live::LiveGuideModel::Loading; }));
    EXPECT_EQ(guide->scheduleState(), live::LiveGuideModel::Failed);
    EXPECT_TRUE(g.f.shows(QStringLiteral("scheduleFailed")));
    EXPECT_EQ(guide->selectedName(), QStringLiteral("Esporte Dois")) << "the rest of the page works";
    EXPECT_EQ(guide->visibleCount(), 2);
    orvik::testing::writeRawSql(g.databasePath(), QStringLiteral("ALTER TABLE epg_away RENAME TO epg_programs;"));
    ASSERT_TRUE(g.f.focus(QStringLiteral("scheduleRetry")));
    g.f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(g.f.waitFor([&] { return guide->scheduleState() == live::LiveGuideModel::Programs; }));

    // When a guide download ends, the schedule is read once more after the next frame
    // (the waits up to that frame pump none).
    bool sawSyncing = false;
    bool ended = false;
    const auto watching = QObject::connect(g.f.controller.get(), &AppController::changed, [&] {
        const bool syncing = g.f.controller->state().epgSyncing;
        ended = ended || (sawSyncing && !syncing);
        sawSyncing = sawSyncing || syncing;
    });
    // The download answers late, so the panel can be seen while it runs.
    LoopbackReply slow = LoopbackReply::text(200, g.world.guide(), "text/xml");
    slow.headDelay = std::chrono::milliseconds(1500);
    g.world.server.route(QStringLiteral("/guia.xml"), slow);
    orvik::detach(g.f.controller->refreshGuides(), {});
    ASSERT_TRUE(g.f.ui->waitFor([&] { return sawSyncing; }));
    guide->reloadSchedule();
    EXPECT_EQ(text(g.f.find(QStringLiteral("scheduleLoadingText"))), QStringLiteral("Atualizando a programação…"));
    ASSERT_TRUE(g.f.ui->waitFor([&] { return ended; }));
    QObject::disconnect(watching);
    EXPECT_EQ(g.world.server.count(QStringLiteral("/guia.xml")), 2);
    EXPECT_EQ(guide->scheduleState(), live::LiveGuideModel::Programs) << "nothing read before the frame";
    EXPECT_GT(g.f.ui->frames().pendingCount(), 0);
    g.f.ui->frames().pumpFrame();
    EXPECT_EQ(guide->scheduleState(), live::LiveGuideModel::Loading);
    ASSERT_TRUE(g.f.waitFor([&] { return guide->scheduleState() == live::LiveGuideModel::Programs; }));

    // Guide off: the panel says so, with no button.
    orvik::testing::runTask(g.f.controller->setEpgEnabled(false));
    guide->reloadSchedule();
    g.f.settle();
    EXPECT_EQ(guide->scheduleState(), live::LiveGuideModel::Disabled);
    EXPECT_TRUE(g.f.shows(QStringLiteral("scheduleDisabled")));
}

// Every text a column holds fits it, measured in the theme's fonts, at the large
// text size: the programme times and the position numbers of a long list.
TEST(LiveGuide, ColumnsHoldTheirTextsAtTheLargeTextSize)
{
    GuideFixture g;
    ASSERT_TRUE(g.open(QStringLiteral("Esporte Dois")));
    ui::UiPreferences::forEngine(&g.f.ui->engine())->setInterfaceScale(1.12);
    g.f.settle();
    for (const char* row : {"scheduleRow0", "scheduleRow1"}) {
        QQuickItem* times = UiHarness::findItem(g.f.find(QString::fromLatin1(row)), QStringLiteral("programTimes"));
        ASSERT_TRUE(times) << row;
        EXPECT_LE(times->implicitWidth(), times->width()) << text(times).toStdString();
    }

    LibraryFixture f(1200);
    shell::setDestinations(&f.ui->engine(), std::make_shared<AppShellDestinations>());
    ui::UiPreferences::forEngine(&f.ui->engine())->setInterfaceScale(1.12);
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    f.shellModel()->play(QStringLiteral("items"), 0, f.controller->state().items.at(0).stableKey);
    QQuickItem* list = nullptr;
    ASSERT_TRUE(f.waitFor([&] {
        list = f.find(QStringLiteral("liveGuideChannelList"));
        return list && list->property("count").toInt() == 1200;
    }));
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    f.settle();
    int seen = 0;
    std::function<void(QQuickItem*)> check = [&](QQuickItem* item) {
        if (item->objectName() == u"channelPosition" && item->isVisible() && text(item).size() == 4) {
            ++seen;
            EXPECT_LE(item->implicitWidth(), item->width()) << text(item).toStdString();
        }
        for (QQuickItem* child : item->childItems())
            check(child);
    };
    check(list);
    EXPECT_GT(seen, 0) << "the tiles of four-digit positions are shown";
}

TEST(LiveGuide, FailedChannelLoadStopsSpinningAndRetries)
{
    GuideFixture g;
    orvik::testing::writeRawSql(g.databasePath(), QStringLiteral("ALTER TABLE channels RENAME TO channels_away;"));
    const auto item = g.channel(QStringLiteral("Esporte Dois"));
    g.f.shellModel()->play(QStringLiteral("items"), int(g.f.controller->state().items.indexOf(*item)), item->stableKey);
    ASSERT_TRUE(g.f.waitFor([&] { return g.guide() && !g.guide()->catalogLoading(); }));
    auto* guide = g.guide();
    EXPECT_EQ(guide->catalogError(), QStringLiteral("Não foi possível carregar os canais."));
    EXPECT_TRUE(g.f.shows(QStringLiteral("liveGuideChannelsError")));
    EXPECT_FALSE(g.f.find(QStringLiteral("railLoading"))->isVisible());
    EXPECT_EQ(text(g.f.find(QStringLiteral("liveGuideTitle"))), QStringLiteral("Esporte Dois"));

    orvik::testing::writeRawSql(g.databasePath(), QStringLiteral("ALTER TABLE channels_away RENAME TO channels;"));
    ASSERT_TRUE(g.f.focus(QStringLiteral("liveGuideChannelsRetry")));
    g.f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(g.f.waitFor([&] { return !guide->catalogLoading(); }));
    EXPECT_TRUE(guide->catalogError().isEmpty());
    EXPECT_EQ(guide->visibleCount(), 2);
    // Right from the rail reaches the first channel.
    ASSERT_TRUE(g.f.focus(QStringLiteral("live-guide-filter-all")));
    g.f.ui->tap(Qt::Key_Right);
    EXPECT_TRUE(g.f.ui->focusedName().startsWith(QStringLiteral("live-guide-channel-")));
}

// A playlist of `count` channels in three groups, named so the A-Z order interleaves
// the groups and the playlists.
QByteArray largePlaylist(int count, const QByteArray& tag)
{
    QByteArray text = "#EXTM3U\n";
    for (int i = 0; i < count; ++i)
        text += "#EXTINF:-1 group-title=\"Grupo " + QByteArray::number(i % 3) + "\",Canal " +
                QByteArray::number(i).rightJustified(5, '0') + " " + tag + "\nhttp://127.0.0.1:9/" + tag + "/" +
                QByteArray::number(i) + "\n";
    return text;
}

// Over several pages of channels in two playlists, the list shows the first page's
// channels while the rest is read and takes each later page at its end, without a
// reset that would drop the focus: with the played channel's group, and with every
// channel when the played group is none of the rail's.
TEST(LiveGuide, AListOfSeveralPagesShowsItsFirstPageAndGrowsAtItsEnd)
{
    struct Case {
        const char* what;
        QString playedGroup;
        std::optional<QString> shownGroup;
    };
    const Case cases[] = {{"the played group", QStringLiteral("Grupo 1"), QStringLiteral("Grupo 1")},
                          {"every channel", QStringLiteral(" Grupo 1 "), std::nullopt}};
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        LibraryFixture f;
        orvik::testing::runTask(f.controller->importBytes(largePlaylist(6001, "a"), QStringLiteral("A")));
        orvik::testing::runTask(f.controller->importBytes(largePlaylist(6001, "b"), QStringLiteral("B")));
        orvik::testing::runTask(f.controller->selectSource(std::nullopt)); // "Todas as playlists"
        shell::setDestinations(&f.ui->engine(), std::make_shared<AppShellDestinations>());
        ASSERT_TRUE(f.openSection(QStringLiteral("live")));
        ChannelItem played = f.controller->state().items.first();
        played.groupName = each.playedGroup;

        // What the list showed at each change while the whole list was still being read.
        QList<int> countsWhileLoading;
        int resetsAfterRows = 0;
        live::LiveGuideModel* guide = nullptr;
        const auto hook = QObject::connect(f.navigator(), &ui::AppNavigator::depthChanged, [&] {
            QQuickItem* page = f.navigator()->topItem();
            auto* model = page ? qobject_cast<live::LiveGuideModel*>(qvariant_cast<QObject*>(page->property("model")))
                               : nullptr;
            if (!model || guide)
                return;
            guide = model;
            QObject::connect(guide, &live::LiveGuideModel::catalogChanged, [&] {
                if (guide->catalogLoading())
                    countsWhileLoading.append(guide->visibleCount());
            });
            QObject::connect(guide->channelRows(), &QAbstractItemModel::modelReset, [&] {
                resetsAfterRows += guide->visibleCount() > 0;
            });
        });
        AppShellDestinations destinations;
        orvik::detach(destinations.openLiveGuide(f.find(QStringLiteral("shell")), *f.controller, played), {});
        ASSERT_TRUE(f.waitFor([&] { return guide && !guide->catalogLoading(); }));
        QObject::disconnect(hook);

        ASSERT_EQ(guide->channels().size(), 12002);
        const QList<int> expected = live::visiblePositions(guide->channels(), false, each.shownGroup);
        EXPECT_EQ(guide->visibleCount(), expected.size());
        QList<int> shown;
        for (int row = 0; row < guide->visibleCount(); ++row)
            shown.append(guide->channelRows()->positionAt(row));
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(guide->selectedGroup(), each.shownGroup ? QVariant(*each.shownGroup) : QVariant());
        EXPECT_EQ(guide->groups(), (QStringList{"Grupo 0", "Grupo 1", "Grupo 2"}));
        const auto firstShown = std::find_if(countsWhileLoading.cbegin(), countsWhileLoading.cend(),
                                             [](int count) { return count > 0; });
        ASSERT_NE(firstShown, countsWhileLoading.cend());
        EXPECT_LT(*firstShown, expected.size()) << "the first page is shown before the rest is read";
        EXPECT_TRUE(std::is_sorted(countsWhileLoading.cbegin(), countsWhileLoading.cend()));
        EXPECT_EQ(resetsAfterRows, 0);
    }
}

TEST(LiveGuide, APlayedGroupOutsideTheRailOpensOnEveryChannel)
{
    GuideFixture g;
    // A channel as a server's catalog may hand it over, its group padded.
    ChannelItem played = *g.channel(QStringLiteral("Esporte Dois"));
    played.groupName = QStringLiteral(" Esportes ");
    AppShellDestinations destinations;
    bool ended = false;
    orvik::detach(
        [](AppShellDestinations* d, QQuickItem* from, AppController* c, ChannelItem item, bool* done) -> QCoro::Task<> {
            auto opening = d->openLiveGuide(from, *c, item);
            co_await std::move(opening);
            *done = true;
        }(&destinations, g.f.find(QStringLiteral("shell")), g.f.controller.get(), played, &ended),
        {});
    ASSERT_TRUE(g.f.waitFor([&] { return g.guide() && !g.guide()->catalogLoading(); }));
    EXPECT_FALSE(g.guide()->selectedGroup().isValid());
    EXPECT_TRUE(g.f.find(QStringLiteral("live-guide-filter-all"))->property("selected").toBool());
    EXPECT_EQ(g.guide()->visibleCount(), 5);
    ASSERT_TRUE(g.f.focus(QStringLiteral("liveGuideBack")));
    g.f.ui->tap(Qt::Key_Return);
    EXPECT_TRUE(g.f.waitFor([&] { return ended; })) << "the entry ends when its page closes";
}

// By keys alone: Left goes from the preview to the channel it shows and from a
// channel to the category shown; after a change of category only the tiles of the
// new list take the focus; Down on the last tile stays; and a key pressed while a
// chosen channel starts keeps the focus where it went.
TEST(LiveGuide, TheKeysFollowWhatIsSelectedAndShown)
{
    GuideFixture g;
    // Esporte Um's server never answers, so its preview stays loading. A preview that
    // fails once the page has given it the focus hands the focus to its retry, and
    // whether the failure comes before or after that depends on the machine's load.
    LoopbackReply silent;
    silent.stallBeforeHead = true;
    g.world.server.route(QStringLiteral("/live/1"), silent);
    ASSERT_TRUE(g.open(QStringLiteral("Esporte Um")));
    auto* guide = g.guide();
    g.f.settle();
    ASSERT_EQ(g.f.ui->focusedName(), "live-guide-preview");
    g.f.ui->tap(Qt::Key_Left);
    EXPECT_EQ(g.f.ui->focusedName(), g.tileName(*g.channel(QStringLiteral("Esporte Um"))));
    g.f.ui->tap(Qt::Key_Left);
    EXPECT_EQ(g.f.ui->focusedName(), "live-guide-filter-group-1") << "the selected category, Esportes";

    // OK on "esportes", then Right, Right, Left, Up, OK: the channel chosen is the one
    // on screen, never a tile of the list shown before.
    g.f.ui->tap(Qt::Key_Down);
    ASSERT_EQ(g.f.ui->focusedName(), "live-guide-filter-group-2");
    g.f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(g.f.waitFor([&] { return guide->visibleCount() == 1; }));
    g.f.settle();
    const QString tres = g.tileName(*g.channel(QStringLiteral("Esporte Tres")));
    g.f.ui->tap(Qt::Key_Right);
    EXPECT_EQ(g.f.ui->focusedName(), tres);
    g.f.ui->tap(Qt::Key_Down);
    EXPECT_EQ(g.f.ui->focusedName(), tres) << "Down on the last tile stays";
    g.f.ui->tap(Qt::Key_Right);
    EXPECT_EQ(g.f.ui->focusedName(), "live-guide-preview");
    g.f.ui->tap(Qt::Key_Left);
    g.f.ui->tap(Qt::Key_Up);
    EXPECT_EQ(g.f.ui->focusedName(), tres);
    QSignalSpy started(guide, &live::LiveGuideModel::previewFocusRequested);
    g.f.ui->tap(Qt::Key_Return);
    // Left at once, while the channel starts, acts from the preview the focus is going
    // to: back on the channel, never on the rail, where Down and OK would change the
    // category. The move to the preview is dropped, so the channel keeps the focus.
    g.f.ui->tap(Qt::Key_Left);
    ASSERT_TRUE(g.f.waitFor([&] { return guide->selectedName() == QStringLiteral("Esporte Tres"); }));
    g.f.settle();
    EXPECT_EQ(started.count(), 0);
    EXPECT_EQ(g.f.ui->focusedName(), tres);
    // Once there, Left goes on to the rail as ever.
    g.f.ui->tap(Qt::Key_Left);
    EXPECT_EQ(g.f.ui->focusedName(), "live-guide-filter-group-2");
}

// A focused channel whose name is cut shows the whole name beside the list, never
// over the channel below it.
TEST(LiveGuide, TheFullNameOfACutChannelCoversNoOtherChannel)
{
    LibraryFixture f;
    const QByteArray longName = "Canal de Esportes Radicais e Aventuras ao Redor do Mundo em Alta Definicao";
    orvik::testing::runTask(f.controller->importBytes(
        "#EXTM3U\n#EXTINF:-1 tvg-id=\"a\" group-title=\"Esportes\"," + longName +
            "\nhttp://127.0.0.1:9/a\n#EXTINF:-1 tvg-id=\"b\" group-title=\"Esportes\",Curto\nhttp://127.0.0.1:9/b\n",
        QStringLiteral("Principal")));
    shell::setDestinations(&f.ui->engine(), std::make_shared<AppShellDestinations>());
    f.openSection(QStringLiteral("live"));
    const auto& items = f.controller->state().items;
    const auto at = std::find_if(items.begin(), items.end(), [](const ChannelItem& item) { return item.name != u"Curto"; });
    ASSERT_NE(at, items.end());
    f.shellModel()->play(QStringLiteral("items"), int(at - items.begin()), at->stableKey);
    const QString tileName = QStringLiteral("live-guide-channel-") + at->sourceId + u'-' + at->stableKey;
    ASSERT_TRUE(f.shows(tileName));
    QQuickItem* tile = f.find(tileName);
    ASSERT_TRUE(UiHarness::findItem(tile, QStringLiteral("channelName"))->property("truncated").toBool());
    tile->forceActiveFocus();
    // The tip's text, and the tip around it in the window's overlay.
    QQuickItem* shown = nullptr;
    ASSERT_TRUE(f.waitFor([&] {
        shown = UiHarness::findItem(f.ui->window().contentItem(), QStringLiteral("focusTipText"));
        return shown && shown->isVisible() && shown->width() > 0;
    }));
    // The tip breaks the name into the lines it lays out.
    EXPECT_EQ(shown->property("text").toString().replace(u'\n', u' '), QString::fromUtf8(longName));
    QQuickItem* tip = shown;
    while (tip->parentItem() && !tip->parentItem()->inherits("QQuickOverlay"))
        tip = tip->parentItem();
    const QRectF tipRect = ui::FocusNavigator::sceneRect(tip);
    const QRectF list = ui::FocusNavigator::sceneRect(f.find(QStringLiteral("liveGuideChannelList")));
    EXPECT_FALSE(tipRect.intersects(list)) << "the tip stands beside the channel list, over no channel";
}

// The played channel's row gives its name the room up to its icons: a name as long
// as the others of a list of thousands is shown whole there too.
TEST(LiveGuide, ThePlayedChannelsRowShowsANameThatFitsWhole)
{
    LibraryFixture f;
    QByteArray playlist = "#EXTM3U\n#EXTINF:-1 group-title=\"Adultos XXX\",Ação TV 10048\nhttp://127.0.0.1:9/a\n";
    for (int i = 1; i < 1000; ++i)
        playlist += "#EXTINF:-1 group-title=\"Adultos XXX\",Canal " + QByteArray::number(i) + "\nhttp://127.0.0.1:9/" +
                    QByteArray::number(i) + "\n";
    orvik::testing::runTask(f.controller->importBytes(playlist, QStringLiteral("Principal")));
    shell::setDestinations(&f.ui->engine(), std::make_shared<AppShellDestinations>());
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    const auto& items = f.controller->state().items;
    const auto at = std::find_if(items.begin(), items.end(), [](const ChannelItem& item) { return item.name == u"Ação TV 10048"; });
    ASSERT_NE(at, items.end());
    f.shellModel()->play(QStringLiteral("items"), int(at - items.begin()), at->stableKey);
    const QString tileName = QStringLiteral("live-guide-channel-") + at->sourceId + u'-' + at->stableKey;
    ASSERT_TRUE(f.shows(tileName));
    QQuickItem* tile = f.find(tileName);
    ASSERT_TRUE(f.waitFor([&] { return tile->property("selected").toBool(); }));
    QQuickItem* name = UiHarness::findItem(tile, QStringLiteral("channelName"));
    EXPECT_EQ(name->property("text").toString(), at->name);
    EXPECT_FALSE(name->property("truncated").toBool());
}

// Wherever a cut channel stands in the list, and whatever the window's size, the
// whole name beside it leaves the preview (its picture with the channel's own clock
// and logo, its name strip, a failure's sentence) and the schedule's header readable.
TEST(LiveGuide, TheFullNameOfACutChannelLeavesThePreviewAndTheScheduleHeaderClear)
{
    LibraryFixture f;
    QByteArray playlist = "#EXTM3U\n";
    for (int i = 1; i <= 14; ++i) {
        const QByteArray number = QByteArray::number(i);
        playlist += "#EXTINF:-1 group-title=\"Esportes\",Canal " + number +
                    " de Esportes Radicais e Aventuras ao Redor do Mundo em Alta Definicao\nhttp://127.0.0.1:9/" +
                    number + "\n";
    }
    orvik::testing::runTask(f.controller->importBytes(playlist, QStringLiteral("Principal")));
    shell::setDestinations(&f.ui->engine(), std::make_shared<AppShellDestinations>());
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    const auto& items = f.controller->state().items;
    const auto first = std::find_if(items.begin(), items.end(),
                                    [](const ChannelItem& item) { return item.name.startsWith(u"Canal 1 "); });
    ASSERT_NE(first, items.end());
    f.shellModel()->play(QStringLiteral("items"), int(first - items.begin()), first->stableKey);
    const QString firstTile = QStringLiteral("live-guide-channel-") + first->sourceId + u'-' + first->stableKey;
    ASSERT_TRUE(f.shows(firstTile));
    // The stream is on a closed port: the preview fails and says so.
    ASSERT_TRUE(f.waitFor([&] {
        QQuickItem* sentence = f.find(QStringLiteral("livePreviewErrorText"));
        return sentence && sentence->isVisible() && !text(sentence).isEmpty();
    }));
    for (const QSize size : {QSize(1024, 576), QSize(1280, 720), QSize(1920, 1080), QSize(800, 450)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        f.ui->window().resize(size);
        f.settle();
        f.find(firstTile)->forceActiveFocus();
        f.settle();
        const QRectF preview = ui::FocusNavigator::sceneRect(f.find(QStringLiteral("live-guide-preview")));
        const QRectF strip = ui::FocusNavigator::sceneRect(f.find(QStringLiteral("livePreviewName")));
        const QRectF header = ui::FocusNavigator::sceneRect(f.find(QStringLiteral("liveGuideScheduleHead")));
        ASSERT_TRUE(preview.contains(strip));
        QSet<QString> levels;
        for (int step = 0; step < 14; ++step) {
            SCOPED_TRACE(f.ui->focusedName().toStdString());
            QQuickItem* tile = f.ui->focused();
            ASSERT_TRUE(tile && tile->objectName().startsWith(u"live-guide-channel-"));
            QQuickItem* shown = nullptr;
            ASSERT_TRUE(f.waitFor([&] {
                shown = UiHarness::findItem(f.ui->window().contentItem(), QStringLiteral("focusTipText"));
                return shown && shown->isVisible() && shown->width() > 0;
            }));
            // The whole name where it fits; where the room is short, its first lines.
            const QString lines = shown->property("text").toString().replace(u'\n', u' ');
            const QString name = tile->property("name").toString();
            EXPECT_TRUE(lines == name || (lines.endsWith(u'…') && name.startsWith(lines.chopped(1).trimmed())))
                << lines.toStdString();
            QQuickItem* tip = shown;
            while (tip->parentItem() && !tip->parentItem()->inherits("QQuickOverlay"))
                tip = tip->parentItem();
            const QRectF tipRect = ui::FocusNavigator::sceneRect(tip);
            EXPECT_FALSE(tipRect.intersects(preview)) << "the tip covers the preview";
            EXPECT_FALSE(tipRect.intersects(header)) << "the tip covers the schedule's header";
            EXPECT_TRUE(f.ui->window().contentItem()->boundingRect().contains(tipRect)) << "the tip leaves the window";
            levels.insert(QString::number(ui::FocusNavigator::sceneRect(tile).center().y()));
            f.ui->tap(Qt::Key_Down);
            f.settle();
        }
        EXPECT_GT(levels.size(), 3) << "the focused channel stood at a few heights";
    }
}
