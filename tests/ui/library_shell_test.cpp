#include "library_fixture.h"

#include "core/app_shell_destinations.h"
#include "core/ui/focus_navigator.h"
#include "core/ui/page_flow.h"
#include "core/ui/ui_preferences.h"
#include "data/database/app_database.h"
#include "data/database/database_file.h"
#include "features/home/library_rules.h"
#include "features/live/live_category_rail.h"

#include "support/fake_xtream_panel.h"
#include "support/qt_printers.h"

#include <QAbstractItemModelTester>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QTest>

using namespace orvik;
using orvik::testing::LibraryFixture;
using orvik::testing::UiHarness;

namespace {

QString text(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// Scrolls the grid so that the row of the card at `index` is built (one header row
// above the cards of a live section).
QQuickItem* cardAt(LibraryFixture& f, int index)
{
    QQuickItem* grid = f.waitForItem(QStringLiteral("catalogGrid"));
    if (!grid)
        return nullptr;
    QMetaObject::invokeMethod(grid->parentItem(), "showRow", Q_ARG(QVariant, 1 + index / f.shellModel()->columns()));
    // The grid builds the row's cards when it next lays itself out, which a busy
    // machine can leave for a few frames.
    return f.waitForItem(f.cardName(index));
}

// `count` movies in one group, with no year, so the grid is one A–Z section.
QByteArray moviePlaylist(int count)
{
    QByteArray text = "#EXTM3U\n";
    for (int i = 1; i <= count; ++i)
        text += "#EXTINF:-1 group-title=\"Filmes\",Filme " + QByteArray::number(i).rightJustified(2, '0') +
                "\nhttp://127.0.0.1:9/filmes/" + QByteArray::number(i) + ".mp4\n";
    return text;
}

// The player stands in as an empty page that leaves a resume point, as the player
// does; the details page is the real one.
class PageDestinations : public shell::ShellDestinations {
public:
    QCoro::Task<> openPlayer(QQuickItem* from, AppController& controller, ChannelItem item, QList<ChannelItem>) override
    {
        auto recording = controller.recordPlaybackProgress(item, std::chrono::minutes(90), std::chrono::minutes(20));
        co_await std::move(recording);
        auto showing = ui::pushPageAndWait(from, QStringLiteral("core/ui/Route.qml"), {});
        co_await std::move(showing);
    }
    QCoro::Task<> openContentDetails(QQuickItem* from, AppController& controller, ChannelItem item,
                                     std::function<void()> onPlay) override
    {
        return m_real.openContentDetails(from, controller, std::move(item), std::move(onPlay));
    }

private:
    AppShellDestinations m_real;
};

// Adds the fake panel as an account, with an empty guide.
void importAccount(LibraryFixture& f, orvik::testing::FakePanel& panel)
{
    panel.server.route(QStringLiteral("/xmltv.php"),
                       orvik::testing::LoopbackReply::text(200, "<?xml version=\"1.0\"?><tv></tv>", "text/xml"));
    orvik::testing::runTask(f.controller->importXtream({QStringLiteral("Conta"), panel.server.urlText(QStringLiteral("/")),
                                                         QStringLiteral("joao"), QStringLiteral("s3cr3t"),
                                                         QStringLiteral("ts")}));
}

QPoint centreOf(QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

} // namespace

TEST(LibraryRules, ColumnsSectionsAndCountLines)
{
    EXPECT_EQ(library::gridColumnCount(775 - 56, 13, 420), 2);
    EXPECT_EQ(library::gridColumnCount(56 - 56, 13, 420), 1);
    EXPECT_EQ(library::gridColumnCount(-3, 13, 420), 1);
    EXPECT_EQ(library::gridColumnCount(100000, 13, 420), 100);
    // A card must hold its title: fewer, wider columns when the text is large.
    EXPECT_EQ(library::gridColumnCount(944, 13, 420, 376), 2);
    EXPECT_EQ(library::gridColumnCount(944, 13, 420, 300), 3);
    EXPECT_EQ(library::gridColumnCount(556, 13, 420, 398), 1);
    EXPECT_EQ(library::gridColumnCount(200, 13, 420, 398), 1) << "at least one";
    EXPECT_EQ(library::cardMinWidth(9), library::kCardChromeWidth + 180);

    library::SectionInputs movies{ContentKind::movies, false, CatalogSortMode::recentMoviesThenAlphabetical, 30, 12, 15,
                                  500, true};
    const auto split = library::catalogSections(movies);
    ASSERT_EQ(split.size(), 2);
    EXPECT_EQ(split[0], (library::CatalogSection{QStringLiteral("LANÇAMENTOS RECENTES"), 0, 12, 15}));
    EXPECT_EQ(split[1], (library::CatalogSection{QStringLiteral("CATÁLOGO · A–Z"), 12, 18, 485}));
    movies.favoritesOnly = true;
    const auto favourites = library::catalogSections(movies);
    ASSERT_EQ(favourites.size(), 1);
    EXPECT_EQ(favourites[0].title, QStringLiteral("FAVORITOS · A–Z"));

    EXPECT_EQ(library::catalogSectionTitle(ContentKind::live, CatalogSortMode::playlistOrder),
              QStringLiteral("CANAIS · ORDEM DA PLAYLIST"));

    SeriesCollection folder;
    folder.seriesKey = QStringLiteral("xtream:42");
    EXPECT_EQ(library::folderCountsLine(folder), QStringLiteral("Temporadas e episódios por demanda"));
    folder.seriesKey = QStringLiteral("local");
    folder.seasonCount = 1;
    folder.episodeCount = 2;
    EXPECT_EQ(library::folderCountsLine(folder), QStringLiteral("1 temporada · 2 episódios"));

    EXPECT_EQ(library::railWidth(949), 188);
    EXPECT_EQ(library::railWidth(950), 224);
    EXPECT_EQ(library::folderHeight(519), 210);
    EXPECT_EQ(library::folderHeight(520), 270);
    EXPECT_EQ(library::headerLayout(819).searchWidth, 150);
    EXPECT_TRUE(library::headerLayout(819).narrow);
    EXPECT_EQ(library::headerLayout(1119).refreshLabel, QStringLiteral("Atualizar"));
    EXPECT_EQ(library::headerLayout(1120).searchWidth, 230);
    EXPECT_EQ(library::headerLayout(1120).refreshLabel, QStringLiteral("Atualizar listas"));
}

TEST(CategoryRail, TilesSelectionAndCounts)
{
    using Rail = live::LiveCategoryRailModel;
    Rail rail;
    const auto value = [&rail](int row, Rail::Roles role) { return rail.data(rail.index(row), role); };
    rail.setGroups({{QStringLiteral("Noticias"), QStringLiteral("Esportes"), QStringLiteral("Esportes")},
                    {{QStringLiteral("Esportes"), 4}, {QStringLiteral("Noticias"), 0}}});
    rail.setSelectedGroup(QStringLiteral("Esportes"));
    rail.setKeyPrefix(QStringLiteral("library-live"));
    rail.setAllLabel(QStringLiteral("Todos os canais"));
    ASSERT_EQ(rail.rowCount(), 5);
    EXPECT_EQ(value(0, Rail::KeyRole).toString(), QStringLiteral("library-live-filter-all"));
    EXPECT_FALSE(value(0, Rail::SelectedRole).toBool());
    EXPECT_EQ(value(1, Rail::LabelRole).toString(), QStringLiteral("Favoritos"));
    EXPECT_EQ(value(3, Rail::KeyRole).toString(), QStringLiteral("library-live-filter-group-1"));
    // Two groups of the same name: two tiles, both highlighted.
    EXPECT_TRUE(value(3, Rail::SelectedRole).toBool());
    EXPECT_TRUE(value(4, Rail::SelectedRole).toBool());
    EXPECT_EQ(value(3, Rail::CountRole).toInt(), 4);
    EXPECT_EQ(value(2, Rail::CountRole).toInt(), 0);

    // A selected group not in the list highlights nothing.
    rail.setGroups({{QStringLiteral("Noticias")}, {}});
    rail.setSelectedGroup(QStringLiteral("Filmes"));
    rail.setFavoritesCount(0);
    rail.setKeyPrefix(QStringLiteral("live-guide"));
    for (int row = 0; row < rail.rowCount(); ++row)
        EXPECT_FALSE(value(row, Rail::SelectedRole).toBool()) << value(row, Rail::KeyRole).toString().toStdString();
    EXPECT_EQ(value(1, Rail::LabelRole).toString(), QStringLiteral("Favoritos · 0 canais"));
    EXPECT_EQ(library::railFavoritesLabel(1), QStringLiteral("Favoritos · 1 canal"));
}

// A change reaches the view as the rows it touches, never as a new list: the tiles
// the view has built stay (with their focus), and a long rail costs what its
// visible tiles cost.
TEST(CategoryRail, ChangesReachTheViewAsTheRowsTheyTouch)
{
    using Rail = live::LiveCategoryRailModel;
    Rail rail;
    QStringList names;
    for (int i = 0; i < 1000; ++i)
        names << QStringLiteral("Grupo %1").arg(i);
    names << QStringLiteral("Grupo 10"); // a second tile of one name, row 1002
    rail.setGroups({names, {}});
    QAbstractItemModelTester tester(&rail, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy changed(&rail, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&rail, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&rail, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rail, &QAbstractItemModel::rowsRemoved);
    // Each changed range as "first-last".
    const auto changes = [&changed] {
        QStringList ranges;
        for (const QList<QVariant>& arguments : changed)
            ranges << QStringLiteral("%1-%2").arg(arguments.at(0).toModelIndex().row()).arg(arguments.at(1).toModelIndex().row());
        changed.clear();
        ranges.sort();
        ranges.removeDuplicates();
        return ranges;
    };
    const auto selected = [&rail](int row) { return rail.data(rail.index(row), Rail::SelectedRole).toBool(); };

    rail.setSelectedGroup(QStringLiteral("Grupo 10"));
    EXPECT_EQ(changes(), (QStringList{"0-1", "1002-1002", "12-12"}));
    rail.setSelectedGroup(QStringLiteral("Grupo 500"));
    EXPECT_EQ(changes(), (QStringList{"0-1", "1002-1002", "12-12", "502-502"}));
    EXPECT_TRUE(selected(502));
    EXPECT_FALSE(selected(12));
    EXPECT_EQ(rail.selectedIndex(), 502);
    rail.setFavoritesOnly(true);
    EXPECT_EQ(changes(), (QStringList{"0-1", "502-502"}));
    EXPECT_FALSE(selected(502));
    EXPECT_EQ(rail.selectedIndex(), 1);
    rail.setFavoritesOnly(false);
    changes();

    // Equal lists change nothing; new counts change the counts of the group rows.
    QStringList copy;
    for (const QString& name : names)
        copy << QString(name.constData(), name.size());
    rail.setGroups({copy, {}});
    EXPECT_TRUE(changes().isEmpty());
    rail.setGroups({copy, {{QStringLiteral("Grupo 3"), 7}}});
    EXPECT_EQ(changes(), QStringList{"2-1002"});
    EXPECT_EQ(rail.data(rail.index(5), Rail::CountRole).toInt(), 7);

    // A longer list adds rows at the end; a shorter one takes them from the end.
    copy << QStringLiteral("Grupo novo");
    rail.setGroups({copy, {}});
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 1003);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 1003);
    rail.setGroups({names.mid(0, 10), {}});
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 12);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 1003);
    EXPECT_EQ(rail.rowCount(), 12);
    EXPECT_EQ(rail.groupCount(), 10);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(rail.data(rail.index(11), Rail::KeyRole).toString(), QStringLiteral("-filter-group-9"));
}

TEST(LibraryShell, BackGoesHomeThenAsksBeforeLeaving)
{
    LibraryFixture f(3);
    auto* shell = f.shellModel();
    ASSERT_TRUE(shell);
    EXPECT_TRUE(shell->showHome());
    EXPECT_EQ(f.ui->focusedName(), "homeTile0");

    // "TV ao vivo" opens the live section on its favourites view.
    f.ui->tap(Qt::Key_Return);
    f.waitFor([&] { return !f.controller->state().isLoading && !shell->showHome(); });
    EXPECT_TRUE(f.controller->state().favoritesOnly);
    EXPECT_EQ(f.ui->focusedName(), "library-live-filter-favorites") << "the rail's selected tile takes the focus";

    QSignalSpy exits(shell, &home::LibraryShellModel::exitRequested);
    f.ui->tap(Qt::Key_Escape);
    f.settle();
    EXPECT_TRUE(shell->showHome());
    EXPECT_EQ(f.ui->focusedName(), "homeTile0");

    f.ui->tap(Qt::Key_Escape);
    f.settle();
    ASSERT_EQ(f.navigator()->depth(), 2);
    EXPECT_EQ(f.navigator()->topItem()->objectName(), "exitConfirmDialog");
    EXPECT_EQ(f.ui->focusedName(), "exitStay");
    // Back on the question answers nothing and stays.
    f.ui->tap(Qt::Key_Escape);
    f.settle();
    EXPECT_EQ(f.navigator()->depth(), 1);
    EXPECT_EQ(exits.size(), 0);

    f.ui->tap(Qt::Key_Escape);
    f.settle();
    ASSERT_EQ(f.navigator()->depth(), 2);
    f.ui->tap(Qt::Key_Right);
    EXPECT_EQ(f.ui->focusedName(), "exitLeave");
    f.ui->tap(Qt::Key_Return);
    f.settle();
    EXPECT_EQ(exits.size(), 1);

    // Without the confirmation, back on the home menu does nothing.
    orvik::testing::runTask(f.controller->setConfirmExit(false));
    f.settle();
    f.ui->tap(Qt::Key_Escape);
    f.settle();
    EXPECT_EQ(f.navigator()->depth(), 1);
    EXPECT_TRUE(shell->showHome());
}

TEST(LibraryShell, LongPressAt650TogglesTheFavouriteAndEarlierPlays)
{
    LibraryFixture f(4);
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    EXPECT_EQ(f.ui->focusedName(), "library-live-filter-all");
    const QString first = f.cardName(0);
    ASSERT_TRUE(f.shows(first));
    f.ui->tap(Qt::Key_Right);
    ASSERT_EQ(f.ui->focusedName(), first);

    f.ui->press(Qt::Key_Return);
    f.ui->press(Qt::Key_Return, Qt::NoModifier, true);
    f.ui->clock().advance(649);
    f.ui->release(Qt::Key_Return);
    f.settle();
    EXPECT_EQ(f.destinations->opened, QStringList{QStringLiteral("guide:Canal 001")}) << "a live channel opens the guide";
    EXPECT_FALSE(f.controller->state().items.at(0).isFavorite);

    f.ui->press(Qt::Key_Return);
    f.ui->clock().advance(650);
    f.ui->release(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return f.controller->state().items.at(0).isFavorite; }));
    EXPECT_EQ(f.destinations->opened.size(), 1);
    EXPECT_EQ(f.ui->focusedName(), first) << "the flipped card keeps its focus";
    EXPECT_EQ(text(orvik::testing::UiHarness::findItem(f.ui->focused(), QStringLiteral("cardKindLine"))),
              QStringLiteral("● AO VIVO"));

    // A key-up whose key-down this card never saw (the press that closed a dialog
    // above it) does nothing.
    f.ui->release(Qt::Key_Return);
    f.settle();
    EXPECT_EQ(f.destinations->opened.size(), 1);
}

TEST(LibraryShell, SearchReachesTheStateOnce320msAfterTheLastKey)
{
    LibraryFixture f(3);
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    auto* shell = f.shellModel();
    int searches = 0;
    QObject::connect(f.controller.get(), &AppController::changed, [&] {
        static QString last;
        if (f.controller->state().search != last) {
            last = f.controller->state().search;
            ++searches;
        }
    });
    shell->search(QStringLiteral("a"));
    f.ui->clock().advance(100);
    shell->search(QStringLiteral("ab"));
    f.ui->clock().advance(100);
    shell->search(QStringLiteral("abc"));
    f.ui->clock().advance(319);
    f.settle();
    EXPECT_EQ(f.controller->state().search, QString());
    EXPECT_EQ(text(f.find(QStringLiteral("searchField"))), QStringLiteral("abc")) << "the field follows at once";
    EXPECT_TRUE(f.find(QStringLiteral("clearSearchButton"))->isVisible());
    f.ui->clock().advance(1);
    ASSERT_TRUE(f.waitFor([&] { return f.controller->state().search == QLatin1String("abc"); }));
    EXPECT_EQ(searches, 1);
    f.waitFor([&] { return !f.controller->state().isLoading; });
    EXPECT_EQ(text(f.find(QStringLiteral("emptyTitle"))), QStringLiteral("Nenhum resultado encontrado"));

    // The clear button sends one search for the empty text.
    f.find(QStringLiteral("clearSearchButton"))->setProperty("focus", true);
    QMetaObject::invokeMethod(f.find(QStringLiteral("clearSearchButton")), "activate");
    EXPECT_EQ(text(f.find(QStringLiteral("searchField"))), QString());
    f.ui->clock().advance(320);
    ASSERT_TRUE(f.waitFor([&] { return f.controller->state().search.isEmpty(); }));
    EXPECT_EQ(searches, 2);
}

TEST(LibraryShell, FocusMovesBetweenRailHeaderAndGrid)
{
    LibraryFixture f(6);
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    ASSERT_EQ(f.ui->focusedName(), "library-live-filter-all");
    f.ui->tap(Qt::Key_Down);
    EXPECT_EQ(f.ui->focusedName(), "library-live-filter-favorites");
    f.settle();
    EXPECT_FALSE(f.controller->state().favoritesOnly) << "moving along the rail chooses nothing";
    ASSERT_TRUE(f.shows(f.cardName(1)));
    f.ui->tap(Qt::Key_Right);
    EXPECT_EQ(f.ui->focusedName(), f.cardName(0)) << "Right on any tile moves into the grid";
    f.ui->tap(Qt::Key_Right);
    EXPECT_EQ(f.ui->focusedName(), f.cardName(1));
    // Left on a card reaches its information button, Right comes back.
    f.ui->tap(Qt::Key_Left);
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("catalog-info-") + f.controller->state().items.at(1).stableKey);
    f.ui->tap(Qt::Key_Right);
    EXPECT_EQ(f.ui->focusedName(), f.cardName(1));
    // OK released on the information button opens the details.
    f.ui->tap(Qt::Key_Left);
    f.ui->tap(Qt::Key_Return);
    f.settle();
    EXPECT_EQ(f.destinations->opened, QStringList{QStringLiteral("details:Canal 002")});
    f.ui->tap(Qt::Key_Right);
    // Up from the first row reaches the header.
    f.ui->tap(Qt::Key_Up);
    const QString up = f.ui->focusedName();
    EXPECT_TRUE(up == QLatin1String("searchFieldInput") || up == QLatin1String("searchField") ||
                up == QLatin1String("refresh-playlists-button") || up == QLatin1String("importButton") ||
                up == QLatin1String("back-to-home-button"))
        << up.toStdString();
    // The rail lists the section's groups once their read has come back.
    const auto firstGroupLabel = [&] {
        return text(UiHarness::findItem(f.find(QStringLiteral("library-live-filter-group-0")), QStringLiteral("tileLabel")));
    };
    EXPECT_TRUE(f.waitFor([&] { return firstGroupLabel() == QLatin1String("Noticias"); })) << firstGroupLabel().toStdString();
}

// Left from a card's information button at the grid's edge enters the rail at the
// group shown, not at whichever tile stands level with the button.
TEST(LibraryShell, LeftFromTheGridEntersTheRailAtTheChosenGroup)
{
    LibraryFixture f;
    QByteArray m3u = "#EXTM3U\n";
    for (int i = 0; i < 8; ++i) {
        const QByteArray number = QByteArray::number(i).rightJustified(3, '0');
        m3u += "#EXTINF:-1 group-title=\"Grupo " + number + "\",Canal " + number + "\nhttp://127.0.0.1:9/live/" +
                number + ".ts\n";
    }
    orvik::testing::runTask(f.controller->importBytes(m3u, QStringLiteral("Principal")));
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    f.shellModel()->selectGroup(QVariant(QStringLiteral("Grupo 006")));
    ASSERT_TRUE(f.waitFor([&] {
        return f.controller->state().selectedGroup == QStringLiteral("Grupo 006") && !f.controller->state().isLoading;
    }));
    // The rail lists its groups once their own read has come back, which on a busy
    // machine can be after the items.
    ASSERT_TRUE(f.waitFor([&] { return f.find(QStringLiteral("library-live-filter-group-6")) != nullptr; }));
    ASSERT_TRUE(f.focus(f.cardName(0)));
    f.ui->tap(Qt::Key_Left);
    ASSERT_EQ(f.ui->focusedName(), QStringLiteral("catalog-info-") + f.controller->state().items.at(0).stableKey);
    f.ui->tap(Qt::Key_Left);
    f.settle();
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("library-live-filter-group-6"));
}

// OK on a tile of a long rail chooses its group: the highlight moves to that tile,
// which keeps the focus, and the rail keeps its groups and counts.
TEST(LibraryShell, ChoosingAGroupOnALongRailKeepsItsTileFocused)
{
    LibraryFixture f;
    QByteArray m3u = "#EXTM3U\n";
    for (int i = 0; i < 300; ++i) {
        const QByteArray number = QByteArray::number(i).rightJustified(3, '0');
        m3u += "#EXTINF:-1 group-title=\"Grupo " + number + "\",Canal " + number + "\nhttp://cdn.example/live/" +
                number + ".ts\n";
    }
    orvik::testing::runTask(f.controller->importBytes(m3u, QStringLiteral("Principal")));
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    ASSERT_TRUE(f.waitFor([&] { return f.controller->state().groups.size() == 300; }));
    QQuickItem* tile = f.waitForItem(QStringLiteral("library-live-filter-group-4"));
    ASSERT_TRUE(tile);
    tile->forceActiveFocus();
    f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] {
        return f.controller->state().selectedGroup == QStringLiteral("Grupo 004") && !f.controller->state().isLoading;
    }));
    EXPECT_EQ(f.find(QStringLiteral("library-live-filter-group-4")), tile) << "the tile the view had built";
    EXPECT_EQ(f.ui->focusedName(), "library-live-filter-group-4");
    EXPECT_TRUE(tile->property("selected").toBool());
    EXPECT_FALSE(f.find(QStringLiteral("library-live-filter-all"))->property("selected").toBool());
    EXPECT_EQ(text(f.find(QStringLiteral("railGroupCount"))), QStringLiteral("300"));
    EXPECT_EQ(text(UiHarness::findItem(tile, QStringLiteral("tileCount"))), QStringLiteral("1"));
}

TEST(LibraryShell, DownOnTheLastRowLoadsTheNextPageAndFocusesItsFirstCard)
{
    LibraryFixture f(130);
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    ASSERT_EQ(f.controller->state().items.size(), kLibraryPageSize);
    auto* shell = f.shellModel();
    const int columns = shell->columns();
    ASSERT_EQ(columns, 2) << "1280 wide less the rail, each card wide enough for its title";

    // A card above the last row moves down as usual.
    const int lastRow = kLibraryPageSize - columns;
    QQuickItem* above = cardAt(f, lastRow - columns);
    ASSERT_TRUE(above);
    above->forceActiveFocus();
    f.ui->tap(Qt::Key_Down);
    f.settle();
    EXPECT_EQ(f.ui->focusedName(), f.cardName(lastRow));
    EXPECT_EQ(f.controller->state().items.size(), kLibraryPageSize);

    f.ui->tap(Qt::Key_Down);
    ASSERT_TRUE(f.waitFor([&] { return f.controller->state().items.size() == 130; }));
    f.settle();
    EXPECT_EQ(f.ui->focusedName(), f.cardName(kLibraryPageSize)) << "the first card of the new page";
    EXPECT_EQ(shell->activeContinuationIndex(), kLibraryPageSize);

    // No more pages: Down on the last row moves focus as usual and loads nothing.
    f.ui->tap(Qt::Key_Down);
    f.settle();
    EXPECT_EQ(f.controller->state().items.size(), 130);
    EXPECT_FALSE(shell->hasMore());
}

// "TV ao vivo" opens the favourites view: with sources but no favourite yet it says so,
// and does not offer to import a first list the user already has.
TEST(LibraryShell, EmptyFavouritesViewIsNotAnEmptyLibrary)
{
    LibraryFixture f(3);
    ASSERT_TRUE(f.openSection(QStringLiteral("live"), true));
    f.waitFor([&] { return !f.controller->state().isLoading; });
    EXPECT_EQ(text(f.find(QStringLiteral("emptyTitle"))), QStringLiteral("Nenhum favorito ainda"));
    EXPECT_FALSE(f.find(QStringLiteral("importFirstButton"))->isVisible());

    LibraryFixture empty(0);
    ASSERT_TRUE(empty.openSection(QStringLiteral("live"), true));
    empty.waitFor([&] { return !empty.controller->state().isLoading; });
    EXPECT_EQ(text(empty.find(QStringLiteral("emptyTitle"))), QStringLiteral("Sua biblioteca está vazia"));
    EXPECT_TRUE(empty.find(QStringLiteral("importFirstButton"))->isVisible());
    // Right from the rail reaches the first import, where the cards would be.
    ASSERT_TRUE(empty.focus(QStringLiteral("library-live-filter-favorites")));
    empty.ui->tap(Qt::Key_Right);
    EXPECT_EQ(empty.ui->focusedName(), "importFirstButton");
}

// A favourite flipped far below the first page changes that card's heart alone: the
// pages loaded, the scroll position and the focus stay, by the remote and by the mouse.
TEST(LibraryShell, AFavouriteDeepInTheGridKeepsThePagesScrollAndFocus)
{
    LibraryFixture f(300);
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    ASSERT_TRUE(f.waitFor([&] { return f.controller->hasMoreChannels(); })) << "the count follows the first page";
    orvik::testing::runTask(f.controller->loadMoreChannels());
    f.settle();
    orvik::testing::runTask(f.controller->loadMoreChannels());
    f.settle();
    ASSERT_EQ(f.controller->state().items.size(), 300);
    QQuickItem* grid = f.waitForItem(QStringLiteral("catalogGrid"));
    ASSERT_TRUE(grid);

    QQuickItem* card = cardAt(f, 250);
    ASSERT_TRUE(card);
    card->forceActiveFocus();
    f.settle();
    const qreal scrolled = grid->property("contentY").toReal();
    ASSERT_GT(scrolled, 0);
    f.ui->press(Qt::Key_Return);
    f.ui->clock().advance(650);
    f.ui->release(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return f.controller->state().items.at(250).isFavorite; }));
    EXPECT_EQ(f.controller->state().items.size(), 300);
    EXPECT_EQ(f.ui->focusedName(), f.cardName(250));
    EXPECT_EQ(grid->property("contentY").toReal(), scrolled);
    EXPECT_EQ(UiHarness::findItem(f.find(f.cardName(250)), QStringLiteral("cardFavorite"))->property("name").toString(),
              QStringLiteral("heart"));

    // Holding the mouse button on a card does the same.
    QQuickItem* next = f.waitForItem(f.cardName(251));
    ASSERT_TRUE(next);
    QTest::mousePress(&f.ui->window(), Qt::LeftButton, {}, centreOf(next));
    ASSERT_TRUE(f.waitFor([&] { return f.controller->state().items.at(251).isFavorite; }));
    QTest::mouseRelease(&f.ui->window(), Qt::LeftButton, {}, centreOf(next));
    f.settle();
    EXPECT_EQ(f.controller->state().items.size(), 300);
    EXPECT_EQ(f.ui->focusedName(), f.cardName(251));
    EXPECT_EQ(grid->property("contentY").toReal(), scrolled);
    EXPECT_TRUE(f.destinations->opened.isEmpty()) << "a long press does not play";
}

// The wheel turned down at the end of the grid loads the next page, as Down on the
// last row does.
TEST(LibraryShell, TheWheelAtTheEndLoadsTheNextPage)
{
    LibraryFixture f(130);
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    ASSERT_EQ(f.controller->state().items.size(), kLibraryPageSize);
    QQuickItem* grid = f.waitForItem(QStringLiteral("catalogGrid"));
    ASSERT_TRUE(grid);
    const QPointF at = grid->mapToScene(QPointF(grid->width() / 2, grid->height() / 2));
    const auto turnDown = [&] {
        QWheelEvent wheel(at, at, QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&f.ui->window(), &wheel);
        f.settle();
    };
    ASSERT_TRUE(f.waitFor([&] { return f.shellModel()->hasMore(); })) << "the count follows the first page";
    turnDown();
    EXPECT_EQ(f.controller->state().items.size(), kLibraryPageSize) << "away from the end the wheel only scrolls";
    // The list's height settles with its rows; scroll to its end once it has.
    ASSERT_TRUE(f.waitFor([&] {
        grid->setProperty("contentY", grid->property("originY").toReal() + grid->property("contentHeight").toReal() -
                                          grid->height());
        return grid->property("atYEnd").toBool() && f.find(QStringLiteral("catalog-load-more"));
    }));
    turnDown();
    ASSERT_TRUE(f.waitFor([&] { return f.controller->state().items.size() == 130; }));
}

// No view of a library that has sources offers a first import: an Xtream account
// with no category chosen asks for one, a section the lists leave empty says so.
TEST(LibraryShell, EmptyViewsOfALibraryWithSources)
{
    orvik::testing::FakePanel panel;
    panel.answer(QString(), QByteArray(R"({"user_info":{"auth":1,"status":"Active"}})"));
    panel.answer(QStringLiteral("get_live_categories"),
                 QByteArray(R"([{"category_id":"7","category_name":"Esportes","total":"1"}])"));
    panel.answer(QStringLiteral("get_live_streams"), QByteArray(R"([{"stream_id":1,"name":"Bola","category_id":"7"}])"),
                 QStringLiteral("7"));
    LibraryFixture xtream;
    importAccount(xtream, panel);
    ASSERT_TRUE(xtream.openSection(QStringLiteral("live")));
    ASSERT_EQ(xtream.controller->state().selectedGroup, QStringLiteral("Esportes"));
    xtream.shellModel()->selectGroup(QVariant());
    ASSERT_TRUE(xtream.waitFor([&] {
        return !xtream.controller->state().isLoading && !xtream.controller->state().selectedGroup;
    }));

    // Moving along the rail chooses nothing, for an account as for a playlist: OK does.
    ASSERT_TRUE(xtream.focus(QStringLiteral("library-live-filter-all")));
    xtream.ui->tap(Qt::Key_Down);
    xtream.ui->tap(Qt::Key_Down);
    xtream.settle();
    EXPECT_EQ(xtream.ui->focusedName(), QStringLiteral("library-live-filter-group-0"));
    EXPECT_FALSE(xtream.controller->state().selectedGroup);
    EXPECT_FALSE(xtream.controller->state().favoritesOnly);

    LibraryFixture local(3);
    ASSERT_TRUE(local.openSection(QStringLiteral("movies")));

    struct Case {
        LibraryFixture* fixture;
        QString title;
    };
    for (const Case& c : {Case{&xtream, QStringLiteral("Escolha uma categoria")},
                          Case{&local, QStringLiteral("Nada nesta seção")}}) {
        EXPECT_EQ(text(c.fixture->find(QStringLiteral("emptyTitle"))), c.title);
        EXPECT_FALSE(c.fixture->find(QStringLiteral("importFirstButton"))->isVisible()) << c.title.toStdString();
    }
}

// A section whose category list the server refuses says so, with its sentence and a
// button the keys reach, instead of an empty list of categories; the button loads it.
TEST(LibraryShell, ASectionThatFailedToLoadSaysSoAndTriesAgain)
{
    orvik::testing::FakePanel panel;
    panel.answer(QString(), QByteArray(R"({"user_info":{"auth":1,"status":"Active"}})"));
    panel.answer(QStringLiteral("get_series_categories"),
                 orvik::testing::LoopbackReply::text(500, "falhou", "text/plain"));
    LibraryFixture f;
    importAccount(f, panel);
    f.openSection(QStringLiteral("series"));
    ASSERT_TRUE(f.shows(QStringLiteral("retryLoadButton")));
    EXPECT_EQ(text(f.find(QStringLiteral("emptyTitle"))), QStringLiteral("Não foi possível carregar esta seção"));
    EXPECT_FALSE(f.shellModel()->emptyLine().isEmpty());
    EXPECT_NE(f.shellModel()->emptyLine(), QStringLiteral("O catálogo desta conta é carregado por categoria: escolha uma ao lado."));

    // Refused again: the focus is back on the button, not on the search field that
    // stood nearest while it loaded.
    f.find(QStringLiteral("retryLoadButton"))->forceActiveFocus();
    const int asked = panel.server.count(QStringLiteral("/player_api.php"));
    f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return panel.server.count(QStringLiteral("/player_api.php")) > asked; }));
    ASSERT_TRUE(f.waitFor([&] {
        QQuickItem* retry = f.find(QStringLiteral("retryLoadButton"));
        return !f.controller->state().isLoading && retry && retry->isVisible();
    }));
    EXPECT_TRUE(f.waitFor([&] {
        f.ui->frames().pumpFrame();
        return f.ui->focusedName() == QStringLiteral("retryLoadButton");
    }))
        << f.ui->focusedName().toStdString();

    panel.answer(QStringLiteral("get_series_categories"),
                 QByteArray(R"([{"category_id":"4","category_name":"Comédia"}])"));
    panel.answer(QStringLiteral("get_series"), QByteArray(R"([{"series_id":10,"name":"Friends","category_id":"4"}])"),
                 QStringLiteral("4"));
    // The keys reach the button from the rail.
    f.find(QStringLiteral("library-series-filter-all"))->forceActiveFocus();
    f.ui->tap(Qt::Key_Right);
    f.settle();
    ASSERT_EQ(f.ui->focusedName(), QStringLiteral("retryLoadButton"));
    f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return f.controller->state().seriesFolders.size() == 1; }));
    EXPECT_EQ(f.controller->state().groups, QStringList{QStringLiteral("Comédia")});
    EXPECT_FALSE(f.find(QStringLiteral("retryLoadButton"))->isVisible());
    // The focus follows the load to the first folder.
    EXPECT_TRUE(f.waitFor([&] {
        f.ui->frames().pumpFrame();
        return f.ui->focusedName() == QStringLiteral("series-folder-Friends");
    }))
        << f.ui->focusedName().toStdString();
}

// Back from a page the grid opened (the player, the details) gives the focus back to
// what opened it, with the grid where it was, also when the continue-watching row
// comes in above it on the way back.
TEST(LibraryShell, BackReturnsToTheCardThatOpenedThePage)
{
    LibraryFixture f;
    orvik::testing::runTask(f.controller->importBytes(moviePlaylist(40), QStringLiteral("Filmes")));
    shell::setDestinations(&f.ui->engine(), std::make_shared<PageDestinations>());
    ASSERT_TRUE(f.openSection(QStringLiteral("movies")));

    struct Case {
        const char* name;
        int index;
        bool info;
    };
    for (const Case& c : {Case{"player", 22, false}, Case{"details", 31, true}, Case{"player again", 7, false}}) {
        QQuickItem* card = cardAt(f, c.index);
        ASSERT_TRUE(card) << c.name;
        card->forceActiveFocus();
        f.settle();
        if (c.info)
            f.ui->tap(Qt::Key_Left);
        const QString opener = f.ui->focusedName();
        // Where the card sits, without its own focus scale, which may still be growing
        // when a busy machine gets here.
        const auto placeOf = [](QQuickItem* item) { return item->parentItem()->mapToScene(item->position()); };
        const QPointF before = placeOf(f.ui->focused());
        const int depth = f.navigator()->depth();
        f.ui->tap(Qt::Key_Return);
        ASSERT_TRUE(f.waitFor([&] { return f.navigator()->depth() == depth + 1; })) << c.name;
        f.ui->tap(Qt::Key_Escape);
        ASSERT_TRUE(f.waitFor([&] {
            return f.navigator()->depth() == depth && !f.controller->continueWatchingFor(ContentKind::movies).isEmpty();
        })) << c.name;
        f.settle();
        f.settle();
        EXPECT_EQ(f.ui->focusedName(), opener) << c.name;
        ASSERT_TRUE(f.ui->focused()) << c.name;
        const QPointF after = placeOf(f.ui->focused());
        EXPECT_NEAR(after.y(), before.y(), 1.0) << c.name << ": the grid stays where it was";
    }
}

// The player saves its resume point while it plays and as it closes: the
// continue-watching row comes in above the grid while the shell is hidden under the
// player, or once it is on top again; either way the focus comes back to the card
// that was played (not to the rail, not to a card of the new row).
TEST(LibraryShell, ClosingAMovieThatStartsTheContinueRowKeepsItsCardFocused)
{
    class SavingPlayer : public shell::ShellDestinations {
    public:
        explicit SavingPlayer(bool whilePlaying) : m_whilePlaying(whilePlaying) {}
        QCoro::Task<> openPlayer(QQuickItem* from, AppController& controller, ChannelItem item,
                                 QList<ChannelItem>) override
        {
            QPointer<AppController> held = &controller;
            // Pushed at once; the task ends when the page closes.
            auto showing = ui::pushPageAndWait(from, QStringLiteral("core/ui/Route.qml"), {});
            if (m_whilePlaying) {
                auto recording = held->recordPlaybackProgress(item, std::chrono::minutes(90), std::chrono::minutes(20));
                co_await std::move(recording);
            }
            co_await std::move(showing);
            if (!held || m_whilePlaying)
                co_return;
            auto recording = held->recordPlaybackProgress(item, std::chrono::minutes(90), std::chrono::minutes(20));
            co_await std::move(recording);
        }

    private:
        bool m_whilePlaying;
    };
    struct Case {
        const char* name;
        bool whilePlaying;
        int index;
    };
    const Case cases[] = {{"saved as it closes, first card", false, 0}, {"saved as it closes", false, 13},
                          {"saved as it closes, far down", false, 30}, {"saved while it plays, first card", true, 0},
                          {"saved while it plays", true, 13},          {"saved while it plays, far down", true, 30}};
    for (const Case& c : cases) {
        LibraryFixture f;
        orvik::testing::runTask(f.controller->importBytes(moviePlaylist(40), QStringLiteral("Filmes")));
        shell::setDestinations(&f.ui->engine(), std::make_shared<SavingPlayer>(c.whilePlaying));
        f.openSection(QStringLiteral("movies"));
        QQuickItem* card = cardAt(f, c.index);
        ASSERT_TRUE(card) << c.name;
        card->forceActiveFocus();
        f.settle();
        const QString played = f.ui->focusedName();
        f.ui->tap(Qt::Key_Return);
        ASSERT_TRUE(f.waitFor([&] {
            return f.navigator()->depth() == 2 &&
                   (!c.whilePlaying || !f.controller->continueWatchingFor(ContentKind::movies).isEmpty());
        })) << c.name;
        f.settle();
        f.ui->tap(Qt::Key_Escape);
        ASSERT_TRUE(f.waitFor([&] {
            return f.navigator()->depth() == 1 && !f.controller->continueWatchingFor(ContentKind::movies).isEmpty();
        })) << c.name;
        // The grid lays out its new rows in the next frames.
        f.ui->window().grabWindow();
        f.settle();
        f.ui->window().grabWindow();
        f.settle();
        EXPECT_EQ(f.ui->focusedName().toStdString(), played.toStdString()) << c.name;
        ASSERT_TRUE(f.ui->focused()) << c.name;
        EXPECT_EQ(f.ui->focused()->property("cardData").toMap().value(QStringLiteral("source")).toString(),
                  QStringLiteral("items"))
            << c.name << ": the card of the grid, not of the new row";
    }
}

// A long OK on a continue-watching card stores the favourite; the heart of that card
// and of the item's card in the catalogue both show it.
TEST(LibraryShell, AFavouriteShowsOnEveryCardOfTheItem)
{
    LibraryFixture f;
    orvik::testing::runTask(f.controller->importBytes(moviePlaylist(4), QStringLiteral("Filmes")));
    ASSERT_TRUE(f.openSection(QStringLiteral("movies")));
    const ChannelItem movie = f.controller->state().items.at(1);
    orvik::testing::runTask(f.controller->recordPlaybackProgress(movie, std::chrono::minutes(90), std::chrono::minutes(20)));
    orvik::testing::runTask(f.controller->refreshPlaybackProgress());
    f.settle();
    const auto hearts = [&] {
        // The row that came in above the top of the list is scrolled to first.
        if (QQuickItem* grid = f.waitForItem(QStringLiteral("catalogGrid")))
            QMetaObject::invokeMethod(grid->parentItem(), "showRow", Q_ARG(QVariant, 0));
        f.settle();
        QStringList names;
        for (QQuickItem* card : {f.find(QStringLiteral("row-continue:0")), f.find(QStringLiteral("row-items:0"))}) {
            QQuickItem* found = card ? UiHarness::findItem(card, f.cardName(1)) : nullptr;
            names.append(found ? UiHarness::findItem(found, QStringLiteral("cardFavorite"))->property("name").toString()
                               : QStringLiteral("<missing>"));
        }
        return names;
    };
    ASSERT_EQ(hearts(), (QStringList{QStringLiteral("heartOutline"), QStringLiteral("heartOutline")}));
    QQuickItem* continuing = UiHarness::findItem(f.find(QStringLiteral("row-continue:0")), f.cardName(1));
    ASSERT_TRUE(continuing);
    continuing->forceActiveFocus();
    f.ui->press(Qt::Key_Return);
    f.ui->clock().advance(650);
    f.ui->release(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return f.controller->state().items.at(1).isFavorite; }));
    EXPECT_EQ(hearts(), (QStringList{QStringLiteral("heart"), QStringLiteral("heart")}));

    // The resume point was stored before the item became a favourite; read back as
    // the next start reads it, its card still shows the favourite.
    orvik::testing::runTask(f.controller->refreshPlaybackProgress());
    f.settle();
    EXPECT_EQ(hearts(), (QStringList{QStringLiteral("heart"), QStringLiteral("heart")}));

    // A second long OK there takes it away again, on both.
    continuing = UiHarness::findItem(f.find(QStringLiteral("row-continue:0")), f.cardName(1));
    ASSERT_TRUE(continuing);
    continuing->forceActiveFocus();
    f.ui->press(Qt::Key_Return);
    f.ui->clock().advance(650);
    f.ui->release(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return !f.controller->state().items.at(1).isFavorite; }));
    EXPECT_EQ(hearts(), (QStringList{QStringLiteral("heartOutline"), QStringLiteral("heartOutline")}));
}

// A library file that could not be opened was set aside: a dialog says so and stays
// until "OK", once, since nothing else tells the user where their playlists and
// favourites went.
TEST(LibraryShell, ASetAsideLibraryIsToldInADialogUntilOk)
{
    LibraryFixture f(0, {}, [](orvik::testing::StateHarness& state) {
        ASSERT_TRUE(QDir().mkpath(state.databaseFolder()));
        QFile damaged(QDir(state.databaseFolder()).filePath(QString::fromLatin1(AppDatabase::kFileName)));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(8192, 'z'));
    });
    QQuickItem* text = f.waitForItem(QStringLiteral("libraryNoticeText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString(), DatabaseFile::setAsideMessage);
    EXPECT_EQ(f.ui->focusedName(), "libraryNoticeOk");
    EXPECT_FALSE(f.notices()->showing()) << "told once, in the dialog";
    // Time goes by; it is still there to be read.
    f.ui->clock().advance(60000);
    f.settle();
    ASSERT_TRUE(f.find(QStringLiteral("libraryNoticeDialog")));
    f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] {
        f.ui->clock().advance(300);
        return f.find(QStringLiteral("libraryNoticeDialog")) == nullptr;
    }));
    EXPECT_FALSE(f.ui->focusedName().isEmpty()) << "the focus is back on the screen";
    // The shell follows every later change of the state object without telling it again.
    orvik::testing::runTask(f.controller->refreshLibrary({}));
    f.settle();
    f.settle();
    EXPECT_FALSE(f.find(QStringLiteral("libraryNoticeDialog")));
}

// A name of a megabyte is cut at import; the focused card's tip then shows as many
// lines of it as fit under the card, the last one ending in an ellipsis, never the
// whole name.
TEST(LibraryShell, AnAbsurdlyLongNameIsCutAtImportAndItsTipLaysOutWhatItShows)
{
    LibraryFixture f;
    const QByteArray name = "Canal " + QByteArray("muito longo ").repeated(90000);
    orvik::testing::runTask(f.controller->importBytes(
        "#EXTM3U\n#EXTINF:-1 group-title=\"Filmes\"," + name + "\nhttp://127.0.0.1:9/filmes/1.mp4\n", QStringLiteral("Lista")));
    f.openSection(QStringLiteral("movies"));
    ASSERT_EQ(f.controller->state().items.size(), 1);
    EXPECT_EQ(f.controller->state().items.at(0).name, QString::fromUtf8(name.first(1000)));
    QQuickItem* card = cardAt(f, 0);
    ASSERT_TRUE(card);
    EXPECT_LE(text(UiHarness::findItem(card, QStringLiteral("cardName"))).count(u'\n'), 1);
    card->forceActiveFocus();
    QQuickItem* tip = nullptr;
    ASSERT_TRUE(f.waitFor([&] {
        tip = UiHarness::findItem(f.ui->window().contentItem(), QStringLiteral("focusTipText"));
        return tip && !text(tip).isEmpty();
    }));
    const QStringList lines = text(tip).split(u'\n');
    EXPECT_GE(lines.size(), 2);
    EXPECT_LE(lines.size(), 6);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    const QFontMetricsF metrics(tip->property("font").value<QFont>());
    for (const QString& line : lines)
        EXPECT_LE(metrics.horizontalAdvance(line), tip->width() + 0.5) << line.toStdString();
}

// A new import shows the new list whole: the search typed for the list shown before
// is cleared, in the state and in the field.
TEST(LibraryShell, AnImportClearsTheSearchOfTheListShownBefore)
{
    LibraryFixture f(3);
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    auto* shell = f.shellModel();
    shell->search(QStringLiteral("Canal 002"));
    f.ui->clock().advance(320);
    ASSERT_TRUE(f.waitFor([&] { return f.controller->state().search == u"Canal 002" && !f.controller->state().isLoading; }));
    ASSERT_EQ(f.controller->state().items.size(), 1);

    orvik::testing::runTask(f.controller->importBytes(moviePlaylist(2), QStringLiteral("Outra")));
    f.settle();
    EXPECT_TRUE(f.controller->state().search.isEmpty());
    EXPECT_TRUE(shell->searchText().isEmpty());
    EXPECT_NE(shell->emptyTitle(), QStringLiteral("Nenhum resultado encontrado"));
}

// A source of one item says so in the singular.
TEST(SourcesDialog, ASourceOfOneItemCountsItInTheSingular)
{
    LibraryFixture f(1);
    f.shellModel()->openSources();
    ASSERT_TRUE(f.waitFor([&] { return f.navigator()->topItem()->objectName() == u"sourcesDialog"; }));
    QQuickItem* row = f.find(QStringLiteral("source-") + f.controller->state().sources.first().id);
    ASSERT_TRUE(row);
    QQuickItem* subtitle = orvik::testing::UiHarness::findItem(row, QStringLiteral("sourceSubtitle"));
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(subtitle->property("text").toString(), QStringLiteral("1 item · Importada neste aparelho"));
}

// In "Playlists" Right from a source reaches its delete button and Left comes back;
// once the source is deleted the focus stays in the dialog, on the row nearest to it.
TEST(SourcesDialog, ArrowsReachTheDeleteButtonAndTheFocusOutlivesTheDeletion)
{
    LibraryFixture f(2);
    orvik::testing::runTask(f.controller->importBytes(moviePlaylist(2), QStringLiteral("Outra")));
    f.shellModel()->openSources();
    ASSERT_TRUE(f.waitFor([&] { return f.navigator()->topItem()->objectName() == u"sourcesDialog"; }));
    const PlaylistSource newest = f.controller->state().sources.first();
    QQuickItem* row = f.waitForItem(QStringLiteral("source-") + newest.id);
    ASSERT_TRUE(row);
    row->forceActiveFocus();
    f.ui->tap(Qt::Key_Right);
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("delete-") + newest.id);
    f.ui->tap(Qt::Key_Left);
    EXPECT_EQ(f.ui->focusedName(), QStringLiteral("source-") + newest.id);

    f.ui->tap(Qt::Key_Right);
    f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return f.navigator()->topItem()->objectName() == u"deleteSourceDialog"; }));
    ASSERT_TRUE(f.focus(QStringLiteral("deleteConfirm")));
    f.ui->tap(Qt::Key_Return);
    ASSERT_TRUE(f.waitFor([&] { return f.controller->state().sources.size() == 1; }));
    f.settle();
    f.settle();
    EXPECT_EQ(f.navigator()->topItem()->objectName(), "sourcesDialog");
    const QString focused = f.ui->focusedName();
    EXPECT_TRUE(focused.startsWith(u"source-") || focused.startsWith(u"delete-") || focused == u"sourcesAll")
        << focused.toStdString();
}

// A card whose logo cannot be loaded shows the play-circle; one with no logo its
// kind's icon.
TEST(LibraryShell, ACardWhoseLogoFailsShowsThePlayCircle)
{
    LibraryFixture f;
    const QByteArray playlist = "#EXTM3U\n"
                                "#EXTINF:-1 tvg-logo=\"ftp://logos.example/a.png\" group-title=\"Filmes\",Filme A\n"
                                "http://127.0.0.1:9/filmes/a.mp4\n"
                                "#EXTINF:-1 group-title=\"Filmes\",Filme B\nhttp://127.0.0.1:9/filmes/b.mp4\n";
    orvik::testing::runTask(f.controller->importBytes(playlist, QStringLiteral("Principal")));
    f.openSection(QStringLiteral("movies"));
    const std::pair<int, const char*> cases[] = {{0, "playCircle"}, {1, "movie"}};
    for (const auto& [index, icon] : cases) {
        QQuickItem* card = cardAt(f, index);
        ASSERT_TRUE(card) << index;
        ASSERT_TRUE(f.waitFor([&] { return UiHarness::findItem(card, QStringLiteral("cardFallbackIcon")); }));
        QQuickItem* shown = UiHarness::findItem(card, QStringLiteral("cardFallbackIcon"));
        EXPECT_EQ(shown->property("name").toString(), QString::fromUtf8(icon)) << index;
    }
    EXPECT_TRUE(UiHarness::findItem(cardAt(f, 0), QStringLiteral("cardFallbackIcon"))->property("drawn").toBool())
        << "the play-circle is drawn, not a stand-in glyph";
}

// A notice shown over the home menu (the one an import leaves) stands above the
// menu's footer line, not over it.
TEST(HomeMenu, ANoticeStandsAboveTheFooterLine)
{
    LibraryFixture f;
    ASSERT_TRUE(f.shellModel()->showHome());
    ASSERT_TRUE(f.shows(QStringLiteral("homeFooter")));
    f.notices()->present(QStringLiteral("2 itens importados."));
    ASSERT_TRUE(f.shows(QStringLiteral("notice")));
    const QRectF notice = ui::FocusNavigator::sceneRect(f.find(QStringLiteral("notice")));
    const QRectF footer = ui::FocusNavigator::sceneRect(f.find(QStringLiteral("homeFooter")));
    EXPECT_LE(notice.bottom(), footer.top()) << "notice " << notice.bottom() << ", footer " << footer.top();
}

// A folder's counts line is read whole: wider than the card, it breaks after its
// "·" and the cover gives up the room, the card keeping its size.
TEST(LibraryShell, ASeriesFolderShowsItsWholeCountsLine)
{
    LibraryFixture f;
    const struct {
        const char* series;
        int seasons;
        int episodes; // each season
    } cases[] = {{"Série Óculos", 2, 5}, {"Curta", 1, 1}, {"Longa Jornada", 12, 10}};
    QByteArray playlist = "#EXTM3U\n";
    for (const auto& c : cases)
        for (int season = 1; season <= c.seasons; ++season)
            for (int episode = 1; episode <= c.episodes; ++episode)
                playlist += QStringLiteral("#EXTINF:-1 series-name=\"%1\" season=\"%2\" episode=\"%3\" group-title=\"Séries\",%1 T%2 E%3\n"
                                           "http://127.0.0.1:9/series/%2-%3.mp4\n")
                                .arg(QString::fromUtf8(c.series)).arg(season).arg(episode).toUtf8();
    orvik::testing::runTask(f.controller->importBytes(playlist, QStringLiteral("Lista")));
    ASSERT_TRUE(f.openSection(QStringLiteral("series")));
    for (const auto& c : cases) {
        QQuickItem* card = f.waitForItem(QStringLiteral("series-folder-") + QString::fromUtf8(c.series));
        ASSERT_TRUE(card) << c.series;
        QQuickItem* counts = UiHarness::findItem(card, QStringLiteral("folderCounts"));
        const QString line = library::folderCountsLine(*std::find_if(
            f.controller->state().seriesFolders.begin(), f.controller->state().seriesFolders.end(),
            [&](const SeriesCollection& folder) { return folder.title == QString::fromUtf8(c.series); }));
        EXPECT_EQ(text(counts).replace(QChar(0xA0), u' '), line);
        EXPECT_FALSE(counts->property("truncated").toBool()) << line.toStdString();
        const QRectF inCard = counts->mapRectToItem(card, QRectF(0, 0, counts->width(), counts->height()));
        EXPECT_LE(inCard.bottom(), card->height()) << line.toStdString();
    }
}

// A name written right to left starts where every other name starts, beside its icon
// or under its card's label, instead of being pushed to the far edge of its row.
TEST(LibraryShell, NamesWrittenRightToLeftStartWhereTheOthersStart)
{
    LibraryFixture f;
    orvik::testing::runTask(f.controller->importBytes(
        "#EXTM3U\n"
        "#EXTINF:-1 group-title=\"Abertos\",Canal Um\nhttp://127.0.0.1:9/live/1.ts\n"
        "#EXTINF:-1 group-title=\"عربي\",الجزيرة\nhttp://127.0.0.1:9/live/2.ts\n"
        "#EXTINF:-1 group-title=\"עברית\",כאן 11\nhttp://127.0.0.1:9/live/3.ts\n",
        QStringLiteral("Lista")));
    ASSERT_TRUE(f.openSection(QStringLiteral("live")));
    for (int index = 0; index < 3; ++index)
        ASSERT_TRUE(cardAt(f, index)) << index;
    const auto isRightToLeft = [](const QString& value) {
        return std::any_of(value.begin(), value.end(), [](QChar c) {
            return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
        });
    };
    // Every text item on screen that holds right-to-left letters, with where it aligns them.
    QList<std::pair<QString, int>> shown;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        const QString value = item->property("text").toString();
        if (item->isVisible() && item->metaObject()->indexOfProperty("effectiveHorizontalAlignment") >= 0 &&
            isRightToLeft(value))
            shown.append({value, item->property("effectiveHorizontalAlignment").toInt()});
        for (QQuickItem* child : item->childItems())
            visit(child);
    };
    const auto holds = [&](const QString& value) {
        return std::any_of(shown.begin(), shown.end(), [&](const auto& entry) { return entry.first == value; });
    };
    ASSERT_TRUE(f.waitFor([&] {
        shown.clear();
        visit(f.ui->window().contentItem());
        return holds(QStringLiteral("الجزيرة")) && holds(QStringLiteral("עברית"));
    }));
    for (const auto& [value, alignment] : shown)
        EXPECT_NE(alignment, int(Qt::AlignRight)) << value.toStdString();
}

// An account's folder, whose counts come only when it is opened, reads "Temporadas e
// episódios por demanda" whole at the large text size too: in two lines broken
// between words when it is wider than the card, never cut with an ellipsis.
TEST(LibraryShell, AnAccountsSeriesFolderShowsItsWholeLineAtTheLargeTextSize)
{
    orvik::testing::FakePanel panel;
    panel.answer(QString(), QByteArray(R"({"user_info":{"auth":1,"status":"Active"}})"));
    panel.answer(QStringLiteral("get_series_categories"), QByteArray(R"([{"category_id":"4","category_name":"Comédia"}])"));
    panel.answer(QStringLiteral("get_series"),
                 QByteArray(R"([{"series_id":10,"name":"Friends","category_id":"4"},)"
                            R"({"series_id":11,"name":"Uma Série de Nome Bem Comprido","category_id":"4"}])"),
                 QStringLiteral("4"));
    LibraryFixture f;
    importAccount(f, panel);
    ui::UiPreferences::forEngine(&f.ui->engine())->setInterfaceScale(1.12);
    ASSERT_TRUE(f.openSection(QStringLiteral("series")));
    ASSERT_TRUE(f.waitFor([&] { return f.controller->state().seriesFolders.size() == 2; }));
    for (const int width : {1280, 1000, 700}) {
        SCOPED_TRACE(width);
        f.ui->window().resize(width, 720);
        f.settle();
        for (const char* series : {"Friends", "Uma Série de Nome Bem Comprido"}) {
            QQuickItem* card = f.waitForItem(QStringLiteral("series-folder-") + QString::fromUtf8(series));
            ASSERT_TRUE(card) << series;
            QQuickItem* counts = UiHarness::findItem(card, QStringLiteral("folderCounts"));
            ASSERT_TRUE(counts);
            EXPECT_EQ(text(counts), QStringLiteral("Temporadas e episódios por demanda"));
            EXPECT_FALSE(counts->property("truncated").toBool()) << counts->width();
            // Every word fits on a line: a wrapped line breaks between words.
            const QFontMetricsF metrics(counts->property("font").value<QFont>());
            for (const QString& word : text(counts).split(u' '))
                EXPECT_LE(metrics.horizontalAdvance(word), counts->width()) << word.toStdString();
            const QRectF inCard = counts->mapRectToItem(card, QRectF(0, 0, counts->width(), counts->height()));
            EXPECT_LE(inCard.bottom(), card->height());
        }
    }
}
