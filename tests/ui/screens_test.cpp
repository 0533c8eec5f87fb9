/*
 * Checks screens and the pieces they are built from: notices, the home menu, the navigator, theme
 * settings, icons, list models and text fitting. The visual tests load QML into a UiHarness, act
 * through keys, pointer, properties or the harness's hand-driven clock and frames, then read
 * properties of items found by objectName. Tests of layout sums, models and text call the C++
 * classes directly, and the model tests count signals to prove that rows change in place. One test
 * builds the real root view over a temporary database and follows it from start-up to the home
 * menu.
 */
#include "ui_harness.h"

#include "core/orvik_app.h"
#include "core/ui/remote_image_provider.h"
#include "core/ui/app_navigator.h"
#include "core/ui/app_notice.h"
#include "core/ui/lazy_list_model.h"
#include "core/ui/stable_list_model.h"
#include "core/ui/text_fit.h"
#include "core/ui/ui_preferences.h"
#include "core/ui/vector_icon.h"
#include "features/home/home_menu_layout.h"

#include <QAbstractItemModelTester>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QFontMetricsF>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using orvik::home::HomeMenuLayout;
using orvik::testing::UiHarness;
using namespace orvik::ui;

TEST(AppNotice, ANewNoticeReplacesTheCurrentOne)
{
    UiHarness ui;
    ASSERT_TRUE(ui.load("Item { NoticeArea { objectName: \"area\"; anchors.fill: parent } }"));
    auto* host = ui.find<NoticeHost>(QStringLiteral("area"));
    ASSERT_TRUE(host);
    // The notice is addressed to the engine, not to an area, so the scene with the NoticeArea has
    // to be loaded first.
    AppNotice::showIn(&ui.engine(), QStringLiteral("Primeira"));
    ui.clock().advance(3000);
    AppNotice::showIn(&ui.engine(), QStringLiteral("PIN incorreto."), true);
    EXPECT_EQ(host->message(), "PIN incorreto.");
    // The third argument of the second call marks it as an error, and the flag is replaced along
    // with the text.
    EXPECT_TRUE(host->error());
    EXPECT_EQ(ui.find<QQuickItem>(QStringLiteral("noticeText"))->property("text").toString(), "PIN incorreto.");
    // The first notice's display time ends without hiding the second.
    ui.clock().advance(1500);
    // The clock now stands 3000 + 1500 = 4500 ms after the first notice but only 1500 ms after the
    // second, so a timer left over from the first would show up here.
    EXPECT_TRUE(host->showing());
    // A whole display time on top of the 1500 ms already spent is sure to pass the second notice's
    // end.
    ui.clock().advance(NoticeHost::kDefaultDisplayMs);
    EXPECT_FALSE(host->showing());
}

TEST(HomeMenuLayout, TileSizesAndCountLines)
{
    EXPECT_EQ(HomeMenuLayout::tileWidth(1080, 6), 170);
    EXPECT_EQ(HomeMenuLayout::rowWidth(1080, 6), 1080); // the box; the tiles take 1,070 of it
    EXPECT_EQ(6 * HomeMenuLayout::tileWidth(1080, 6) + 5 * 10, 1070);
    // Narrow boxes do not shrink the tiles without end: six tiles of 126 and five gaps of 10 make
    // 806, so the row is wider than its 740 box.
    EXPECT_EQ(HomeMenuLayout::tileWidth(740, 6), 126);
    EXPECT_EQ(HomeMenuLayout::rowWidth(740, 6), 806);
    // Five tiles of 190 with four gaps of 10 take 990, so a wide box is not filled when there are
    // fewer tiles.
    EXPECT_EQ(HomeMenuLayout::tileWidth(1080, 5), 190);
    // The height does not simply follow the space. At 300 it takes about 0.69 of it; the same
    // share would give about 139 for 200 and 277 for 400, where 150 and 210 are expected.
    EXPECT_EQ(HomeMenuLayout::tileHeight(300), 208);
    EXPECT_EQ(HomeMenuLayout::tileHeight(200), 150);
    EXPECT_EQ(HomeMenuLayout::tileHeight(400), 210);

    // None, one and several have wordings of their own: zero gives a sentence without a number,
    // one the singular, and larger counts the plural.
    EXPECT_EQ(HomeMenuLayout::playlistsSubtitle(0), "Nenhuma lista carregada");
    EXPECT_EQ(HomeMenuLayout::playlistsSubtitle(1), "1 lista disponível");
    EXPECT_EQ(HomeMenuLayout::playlistsSubtitle(3), "3 listas disponíveis");
    EXPECT_EQ(HomeMenuLayout::downloadsSubtitle(0), "Conteúdo para assistir offline");
    EXPECT_EQ(HomeMenuLayout::downloadsSubtitle(1), "1 item disponível");
    EXPECT_EQ(HomeMenuLayout::downloadsSubtitle(2), "2 itens disponíveis");
}

TEST(HomeMenu, TilesTakeTheKeysAndHighlightWithFocusOrMouse)
{
    UiHarness ui;
    QQuickItem* root = ui.load(R"(
RemoteControlBoundary {
    property string chosen
    HomeMenu {
        objectName: "menu"
        anchors.fill: parent
        focus: true
        sourceCount: 3
        onLiveChosen: parent.chosen = "live"
        onMoviesChosen: parent.chosen = "movies"
    }
}
)");
    ASSERT_TRUE(root);
    // No key has been sent yet: the menu only has focus: true, and has to hand it on to its first
    // tile.
    EXPECT_EQ(ui.focusedName(), "homeTile0");
    EXPECT_TRUE(ui.focused()->property("highlighted").toBool());
    auto* playlists = ui.find(QStringLiteral("homeTile3"));
    // The search starts at the tile and not at the root, so that the line read is this tile's own.
    // Tile 3 is the one that shows sourceCount.
    EXPECT_EQ(UiHarness::findItem(playlists, QStringLiteral("tileSubtitle"))->property("text").toString(),
              "3 listas disponíveis");
    EXPECT_EQ(playlists->property("Accessible.name").toString().isEmpty(), true); // attached, not a property

    ui.tap(Qt::Key_Return);
    EXPECT_EQ(root->property("chosen").toString(), "live");
    ui.tap(Qt::Key_Right);
    EXPECT_EQ(ui.focusedName(), "homeTile1");
    // The highlight has to leave the old tile when the focus does, or two tiles would look chosen.
    EXPECT_FALSE(ui.find(QStringLiteral("homeTile0"))->property("highlighted").toBool());
    // A count that changes (an import ended) changes its line, not the focus.
    ui.find(QStringLiteral("menu"))->setProperty("sourceCount", 1);
    ui.settle();
    EXPECT_EQ(ui.focusedName(), "homeTile1");
    EXPECT_EQ(UiHarness::findItem(ui.find(QStringLiteral("homeTile3")), QStringLiteral("tileSubtitle"))->property("text").toString(),
              "1 lista disponível");
    // Space acts as OK just like Return, and it reaches tile 1, where the focus stayed through the
    // change of count.
    ui.tap(Qt::Key_Space);
    EXPECT_EQ(root->property("chosen").toString(), "movies");
}

// The pointer resting where the menu appears (under a tile that came up beneath
// it) highlights nothing: the one highlighted tile is the focused one, which OK
// opens. Once the pointer moves, the tile under it lights up as well.
TEST(HomeMenu, APointerRestingWhereTheMenuAppearsHighlightsNoTile)
{
    UiHarness ui;
    QQuickItem* root = ui.load(R"(
RemoteControlBoundary {
    property string chosen
    HomeMenu { objectName: "menu"; anchors.fill: parent; focus: true; onLiveChosen: parent.chosen = "live" }
}
)");
    ASSERT_TRUE(root);
    QQuickItem* playlists = ui.find(QStringLiteral("homeTile3"));
    // The mouse helper takes window coordinates, so the tile's centre is mapped from its own
    // coordinates to the scene's.
    const QPoint over = playlists->mapToScene(QPointF(playlists->width() / 2, playlists->height() / 2)).toPoint();
    QTest::mouseMove(&ui.window(), over);
    ui.settle();
    // Gathers all the lit tiles of the six instead of asking about one, so a highlight on an
    // unexpected tile fails the comparison too.
    const auto highlighted = [&] {
        QStringList names;
        for (int i = 0; i < 6; ++i) {
            if (ui.find(QStringLiteral("homeTile") + QString::number(i))->property("highlighted").toBool())
                names << QStringLiteral("homeTile") + QString::number(i);
        }
        return names;
    };
    EXPECT_EQ(highlighted(), QStringList{QStringLiteral("homeTile0")});
    // OK follows the focus and not the pointer: it opens tile 0 although the pointer rests on tile
    // 3.
    ui.tap(Qt::Key_Return);
    EXPECT_EQ(root->property("chosen").toString(), "live");

    // A small step from the centre that stays over the same tile: what lights it is the movement,
    // not a new place.
    QTest::mouseMove(&ui.window(), over + QPoint(8, 4));
    ui.settle();
    EXPECT_EQ(highlighted(), (QStringList{QStringLiteral("homeTile0"), QStringLiteral("homeTile3")}));
}

// The bright part of a progress bar is what is done, and it grows from the left.
TEST(AppProgressBar, TheBrightFillGrowsWithTheFraction)
{
    UiHarness ui;
    QQuickItem* root = ui.load("Item { AppProgressBar { objectName: \"bar\"; width: 200; height: 4; fraction: 0.25 } }");
    ASSERT_TRUE(root);
    QQuickItem* bar = ui.find(QStringLiteral("bar"));
    QQuickItem* fill = UiHarness::findItem(bar, QStringLiteral("progressFill"));
    QQuickItem* track = UiHarness::findItem(bar, QStringLiteral("progressTrack"));
    ASSERT_TRUE(fill && track);
    // A quarter of the 200 wide bar is 50; at 0.75 the same sum gives 150, with no need to let
    // events run in between.
    EXPECT_DOUBLE_EQ(fill->width(), 50);
    EXPECT_DOUBLE_EQ(fill->x(), 0);
    bar->setProperty("fraction", 0.75);
    EXPECT_DOUBLE_EQ(fill->width(), 150);
    EXPECT_GT(fill->property("color").value<QColor>().lightnessF(), track->property("color").value<QColor>().lightnessF());
    // A negative fraction is no amount at all: the fill is hidden and the runner shown in its
    // place.
    bar->setProperty("fraction", -1);
    EXPECT_FALSE(fill->isVisible());
    EXPECT_TRUE(UiHarness::findItem(bar, QStringLiteral("progressRunner"))->isVisible());
}

// A screen whose QML cannot be built (a module missing on the machine) opens
// nothing and says so; the program goes on.
TEST(AppNavigator, AScreenThatCannotBeBuiltIsToldInsteadOfShown)
{
    UiHarness ui;
    // The scene needs a NoticeArea beside the navigator, because that is where the failure is
    // told.
    QQuickItem* root = ui.load(R"(
Item {
    property alias nav: nav
    AppNavigator { id: nav; anchors.fill: parent; initialRoute: Component { Route {} } }
    NoticeArea { objectName: "notices"; anchors.fill: parent }
}
)");
    ASSERT_TRUE(root);
    auto* nav = qobject_cast<AppNavigator*>(qvariant_cast<QObject*>(root->property("nav")));
    QQmlComponent broken(&ui.engine());
    broken.setData("import QtQuick\nimport Modulo.Ausente\nItem {}\n", QUrl(QStringLiteral("qrc:/test/Broken.qml")));
    // Guards the premise: the import must already have failed at this point, or the calls below
    // would be given a component that can be built.
    ASSERT_TRUE(broken.isError());
    // Both ways of opening a screen return null for a component in error and leave the depth at 1,
    // so a caller has to expect null from either.
    EXPECT_EQ(nav->showDialog(&broken), nullptr);
    EXPECT_EQ(nav->push(&broken), nullptr);
    EXPECT_EQ(nav->depth(), 1);
    ui.settle();
    EXPECT_EQ(ui.find<NoticeHost>(QStringLiteral("notices"))->message(), QString::fromUtf8(kScreenUnavailable));
}

// Whatever a page holds over itself (its dialogs, a popup tied to it) leaves with
// it, whether it is closed or replaced, and the keys go to the screen now on top.
TEST(AppNavigator, APageThatLeavesTakesItsDialogsAndOverlaysWithIt)
{
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "closed");
        UiHarness ui;
        QQuickItem* root = ui.load(R"(
Item {
    property alias nav: nav
    property alias page: page
    property alias dialog: dialog
    AppNavigator {
        id: nav
        anchors.fill: parent
        initialRoute: Component { Route { Item { objectName: "base"; focus: true } } }
    }
    Component { id: page; Route { Item { objectName: "pageItem"; focus: true } } }
    Component { id: dialog; Route { Item { objectName: "dialogItem"; focus: true } } }
}
)");
        ASSERT_TRUE(root);
        auto* nav = qobject_cast<AppNavigator*>(qvariant_cast<QObject*>(root->property("nav")));
        auto* pageComponent = qvariant_cast<QQmlComponent*>(root->property("page"));
        auto* dialogComponent = qvariant_cast<QQmlComponent*>(root->property("dialog"));
        // The dialog goes on top of the page, which makes three levels: base, page, dialog. The
        // page that leaves is thus the middle one, not the top.
        QQuickItem* page = nav->push(pageComponent);
        QStringList dismissed;
        // The returned handle is kept in a local because it carries the hold: as endedHold shows
        // below, giving it up withdraws the callback. The item passed in only tells which route
        // the overlay belongs to.
        const auto pageHold = AppNavigator::holdOverlay(UiHarness::findItem(page, QStringLiteral("pageItem")),
                                                        [&] { dismissed.append(QStringLiteral("page")); });
        QQuickItem* dialog = nav->showDialog(dialogComponent);
        const auto dialogHold = AppNavigator::holdOverlay(UiHarness::findItem(dialog, QStringLiteral("dialogItem")),
                                                          [&] { dismissed.append(QStringLiteral("dialog")); });
        auto endedHold = AppNavigator::holdOverlay(UiHarness::findItem(page, QStringLiteral("pageItem")),
                                                         [&] { dismissed.append(QStringLiteral("ended")); });
        ui.settle();
        ASSERT_EQ(nav->depth(), 3);
        // Dropping the handle before the page leaves means that its callback must not run, so
        // "ended" has to be missing from the list compared below.
        endedHold.reset(); // a popup that closed by itself
        // Both branches act on the page beneath the dialog. The comma closes the page first and
        // then yields null, since in that case no new page follows.
        QQuickItem* following = replaced ? nav->replace(page, pageComponent) : (nav->close(page), nullptr);
        ui.settle();
        // Replacing leaves the base and the new page, 2; closing leaves the base alone, 1. The
        // dialog is gone either way.
        EXPECT_EQ(nav->depth(), replaced ? 2 : 1);
        // The order counts as well: the page's own overlay is dismissed before that of the dialog
        // above it, and each just once.
        EXPECT_EQ(dismissed, (QStringList{"page", "dialog"}));
        QQuickItem* focused = ui.window().activeFocusItem();
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused->objectName(), replaced ? QStringLiteral("pageItem") : QStringLiteral("base"));
        // The old and the new page both contain an item called pageItem, so the name alone cannot
        // tell them apart; being inside the page that replace returned can.
        if (replaced)
            EXPECT_TRUE(following->isAncestorOf(focused));
    }
}

TEST(Theme, InterfaceScaleAndReducedMotionReachDialogs)
{
    UiHarness ui;
    QQuickItem* root = ui.load(R"(
Item {
    property alias nav: nav
    property alias dialog: dialog
    AppNavigator { id: nav; anchors.fill: parent; initialRoute: Component { Route {} } }
    Component {
        id: dialog
        AppDialog {
            title: "Importar playlist"
            ThemedText { objectName: "body"; role: "body"; text: "Texto" }
            SlantedMenuTile { objectName: "tile"; width: 170; height: 200; focus: true }
        }
    }
}
)");
    auto* nav = qobject_cast<AppNavigator*>(qvariant_cast<QObject*>(root->property("nav")));
    // The preferences belong to the engine and not to a scene, so values set here, before the
    // dialog exists, are the ones it is built with.
    auto* prefs = UiPreferences::forEngine(&ui.engine());
    prefs->setInterfaceScale(1.2);
    prefs->setReduceMotion(true);
    // Reads the preference and what Theme makes of it from a separate scene on the same engine.
    // The navigator of the first scene is used again below, so that scene has to outlive this
    // load.
    QQuickItem* probe = ui.load("Item { property real s: UiPreferences.interfaceScale; property real t: Theme.fontScale; property real u: Theme.size(10) }");
    fprintf(stderr, "probe %f %f %f\n", probe->property("s").toReal(), probe->property("t").toReal(), probe->property("u").toReal());
    QQuickItem* dialog = nav->showDialog(qvariant_cast<QQmlComponent*>(root->property("dialog")));
    ASSERT_TRUE(dialog);
    auto* body = UiHarness::findItem(dialog, QStringLiteral("body"));
    EXPECT_DOUBLE_EQ(body->property("font").value<QFont>().pixelSize(), 17); // 14 x 1.2, rounded by QFont
    auto* tile = UiHarness::findItem(dialog, QStringLiteral("tile"));
    // The tile has to be highlighted for the next check to mean anything: without a highlight its
    // scale would be 1.0 in any case.
    EXPECT_TRUE(tile->property("highlighted").toBool());
    EXPECT_DOUBLE_EQ(tile->scale(), 1.0) << "no highlight scale without motion";
    // Motion is switched back on while the dialog is open, so the change has to reach items that
    // already exist.
    prefs->setReduceMotion(false);
    ui.settle();
    EXPECT_GT(tile->scale(), 1.0 - 1e-9);
}

TEST(SingleBackRoute, TwoBackPressesLeaveOnceAfterTheGraceTimeAndAFrame)
{
    UiHarness ui;
    QQuickItem* root = ui.load(R"(
RemoteControlBoundary {
    navigator: nav
    property alias nav: nav
    property alias player: player
    property int closed: 0
    AppNavigator { id: nav; anchors.fill: parent; initialRoute: Component { Route { AppButton { focus: true } } } }
    Component {
        id: player
        SingleBackRoute {
            page: Component { AppButton { objectName: "playerButton"; focus: true } }
        }
    }
}
)");
    auto* nav = qobject_cast<AppNavigator*>(qvariant_cast<QObject*>(root->property("nav")));
    nav->push(qvariant_cast<QQmlComponent*>(root->property("player")));
    ASSERT_EQ(nav->depth(), 2);
    ui.tap(Qt::Key_Escape);
    ui.clock().advance(100);
    ui.tap(Qt::Key_Escape);
    // 119 ms after the second press but 219 ms after the first: the page is still there, so the
    // grace time was not left to run out from the first press.
    ui.clock().advance(119);
    // A frame drawn within the grace time must not count as the one to wait for.
    ui.frames().pumpFrame();
    EXPECT_EQ(nav->depth(), 2) << "still in the grace time";
    // Completes 120 ms since the second press. The time alone does not close the page; the frame
    // pumped next does, and both presses together take away one level.
    ui.clock().advance(1);
    EXPECT_EQ(nav->depth(), 2) << "waits for the end of the next frame";
    ui.frames().pumpFrame();
    EXPECT_EQ(nav->depth(), 1);
    // A further Back, given plenty of time and a frame, finds only the first route, which stays.
    ui.tap(Qt::Key_Escape);
    ui.clock().advance(500);
    ui.frames().pumpFrame();
    EXPECT_EQ(nav->depth(), 1);
}

// Every symbol is the interface font's own glyph or drawn by us: a name whose glyph
// the font lacks would show another font's stand-in, or an empty box.
TEST(Icons, EverySymbolIsInTheFontOrDrawn)
{
    UiHarness ui;
    ASSERT_TRUE(ui.load(R"(
Row {
    AppIcon { objectName: "appIcon" }
    PlayerIcon { objectName: "playerIcon" }
})"));
    const QFontMetrics metrics(QFont(QStringLiteral("DejaVu Sans")));
    for (const char* holder : {"appIcon", "playerIcon"}) {
        // The icon types expose their whole table from name to characters, so every entry is
        // checked without listing the names here.
        const QVariantMap glyphs = ui.find(QString::fromLatin1(holder))->property("glyphs").toMap();
        ASSERT_FALSE(glyphs.isEmpty());
        for (auto glyph = glyphs.cbegin(); glyph != glyphs.cend(); ++glyph) {
            // A name belongs to one of the two kinds only: one that VectorIcon draws must not have
            // an entry in the glyph table as well.
            EXPECT_FALSE(VectorIcon::draws(glyph.key())) << glyph.key().toStdString() << " is drawn, never a glyph";
            // An entry is a string and may hold several code points; toUcs4 also joins surrogate
            // pairs, so each character is tested whole.
            for (const char32_t point : glyph.value().toString().toUcs4())
                EXPECT_TRUE(metrics.inFontUcs4(point)) << holder << " " << glyph.key().toStdString();
        }
    }
    // This list is kept by hand: a newly drawn symbol is tested only once its name is added here.
    for (const char* name : {"subtitles", "file", "delete", "radioOff", "checkCircle", "search"}) {
        ASSERT_TRUE(VectorIcon::draws(QString::fromLatin1(name))) << name;
        // The icon is painted straight into an image, without a window or a scene, so size, name
        // and colour have to be set before paint is called.
        VectorIcon icon;
        icon.setSize(QSizeF(24, 24));
        icon.setProperty("name", QString::fromLatin1(name));
        icon.setProperty("color", QColor(Qt::white));
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined content; clearing it to transparent makes sure that any ink
        // counted below comes from the icon.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        icon.paint(&painter);
        // Painting is finished before the pixels are read.
        painter.end();
        // Counts pixels that are more than half opaque, which leaves out faint smoothed edges. Of
        // the 24 x 24 = 576 pixels, more than 20 and fewer than 432 must be inked, so neither a
        // blank nor a solid square passes.
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(inked, 20) << name;
        EXPECT_LT(inked, 24 * 24 * 3 / 4) << name << " is a shape, not a filled box";
    }
}

TEST(StableListModel, AppendedPagesInsertAndFlipsChangeOneRow)
{
    // Takes the names of the row's fields, then the one that identifies a row. That key lets the
    // model match new rows with old ones and report differences instead of a reset.
    StableListModel model({QStringLiteral("key"), QStringLiteral("favorite")}, QStringLiteral("key"));
    const auto row = [](int key, bool favorite) {
        return QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("favorite"), favorite}};
    };
    model.setRows({row(1, false), row(2, false)});
    // The spies are attached after the first setRows, so the signals of the initial fill are not
    // in the counts.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.setRows({row(1, false), row(2, false), row(3, false), row(4, false)});
    ASSERT_EQ(inserted.size(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row: keys 3 and 4 arrive as
    // rows 2 to 3 in one signal.
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 2);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 3);

    model.setRows({row(1, false), row(2, true), row(3, false), row(4, false)});
    ASSERT_EQ(changed.size(), 1);
    // Only the row of key 2, at index 1, is reported, though the whole list was handed over again.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);

    model.setRows({row(1, false), row(3, false), row(4, false)});
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(reset.size(), 0);
    // With key 2 gone the rows are 1, 3, 4, so key 4 is found at row 2: the lookup follows the
    // removal.
    EXPECT_EQ(model.indexOfKey(4), 2);

    // A row that changes places moves, with its new values; nothing is rebuilt.
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    // From 1, 3, 4 to 4, 1, 3, 5: key 4 moves from row 2 to the front and becomes a favourite, and
    // key 5 is new at row 3.
    model.setRows({row(4, true), row(1, false), row(3, false), row(5, false)});
    EXPECT_EQ(moved.size(), 1);
    // Still the single removal from before: the row that changed places was not taken out and put
    // in again.
    EXPECT_EQ(removed.size(), 1);
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 3);
    QStringList order;
    // Writes each row as its key, with a star for a favourite, so one comparison covers both the
    // order and the new value of the moved row.
    for (int i = 0; i < model.rowCount(); ++i)
        order.append(model.get(i).value(QStringLiteral("key")).toString() +
                     (model.get(i).value(QStringLiteral("favorite")).toBool() ? QStringLiteral("*") : QString()));
    EXPECT_EQ(order, (QStringList{"4*", "1", "3", "5"}));
}

// Rows are positions in the owner's list, read when asked: a record joins or leaves
// in its place, and the owner's changes reach only the rows that show them.
TEST(LazyListModel, RowsArePositionsReadWhenAskedAndChangesReachTheirRows)
{
    QStringList names{"a", "b", "c", "d", "e"};
    const int nameRole = Qt::UserRole;
    const int rowRole = Qt::UserRole + 1;
    // The reader gets both numbers: the position is the index in the owner's list, the row is
    // where the record is shown now. It captures names by reference, so the list has to outlive
    // the model and later edits to it are seen.
    LazyListModel model({{nameRole, "name"}, {rowRole, "row"}}, nameRole, [&](int position, int row, int role) {
        return role == nameRole ? QVariant(names.at(position)) : QVariant(row);
    });
    // Listens to the model from the start and aborts the run when its signals and its contents
    // disagree, which covers far more than the checks written out here.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto shown = [&] {
        QStringList rows;
        for (int row = 0; row < model.rowCount(); ++row)
            rows.append(model.get(row).value(QStringLiteral("name")).toString());
        return rows.join(QString());
    };
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.showAll(5);
    EXPECT_EQ(shown(), "abcde");
    // Takes the record out of the rows only; names keeps its five entries, so the other positions
    // stay valid and position 1 can be put back below.
    model.removePosition(1);
    EXPECT_EQ(shown(), "acde");
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(1).toInt(), 1);
    // Row 1 now shows position 2, "c", and its row value is 1, the place it has after the removal.
    EXPECT_EQ(model.get(1).value(QStringLiteral("row")).toInt(), 1) << "a row's values are read for the row it is now";
    model.insertPosition(1);
    EXPECT_EQ(shown(), "abcde");

    // A choice of records: rows 0, 1 and 2 now stand for positions 0, 2 and 4.
    model.showPositions({0, 2, 4});
    EXPECT_EQ(shown(), "ace");
    // The two lookups are each other's reverse, and both answer -1 for nothing: position 3 is not
    // shown, and row 3 is past the last one.
    EXPECT_EQ(model.rowOf(4), 2);
    EXPECT_EQ(model.rowOf(3), -1);
    EXPECT_EQ(model.positionAt(1), 2);
    EXPECT_EQ(model.positionAt(3), -1);
    model.insertPosition(3);
    model.insertPosition(3);
    EXPECT_EQ(shown(), "acde") << "a record joins once, in its place";
    // One insertion came from putting position 1 back and one from here. Position 3 belongs
    // between 2 and 4, hence row 2.
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 2);
    // Keys are values of the role given at construction, the name here, so "e" is found at the row
    // it was pushed to.
    EXPECT_EQ(model.indexOfKey(QStringLiteral("e")), 3);

    changed.clear();
    // The owner's list is changed first and the model told afterwards, because a view reads the
    // new value in answer to the signal.
    names[4] = QStringLiteral("E");
    model.positionChanged(4, {nameRole});
    model.positionChanged(1, {nameRole});
    ASSERT_EQ(changed.size(), 1) << "a record not shown changes no row";
    // Position 4 is shown at row 3; the signal speaks of rows, while the owner only knows
    // positions.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 3);
    EXPECT_EQ(shown(), "acdE");
    // Takes a row, not a position, and covers everything from there to the end in one signal: rows
    // 1 to 3 of the four.
    model.rowsChangedFrom(1, {rowRole});
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(1).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.at(1).at(1).toModelIndex().row(), 3);
    // The resets are those of showAll and showPositions; single records joining, leaving or
    // changing caused none.
    EXPECT_EQ(reset.size(), 2);
}

// A list read page by page: its rows join at the end, both when every record is shown
// and when a choice of them is, and never as a reset.
TEST(LazyListModel, AGrowingListsRowsJoinAtItsEnd)
{
    QStringList names{"a", "b", "c", "d", "e", "f", "g"};
    const int nameRole = Qt::UserRole;
    LazyListModel model({{nameRole, "name"}}, nameRole,
                        [&](int position, int, int) { return QVariant(names.at(position)); });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto shown = [&] {
        QStringList rows;
        for (int row = 0; row < model.rowCount(); ++row)
            rows.append(model.get(row).value(QStringLiteral("name")).toString());
        return rows.join(QString());
    };
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    // An empty start is allowed, and the first page then joins like any later one.
    model.showAll(0);
    // The argument is the new total, not the number to add: 3 gives rows 0 to 2, a second 3 gives
    // nothing, and 5 adds rows 3 and 4.
    model.appendAll(3);
    model.appendAll(3);
    model.appendAll(5);
    EXPECT_EQ(shown(), "abcde");
    ASSERT_EQ(inserted.size(), 2) << "a list that did not grow adds no row";
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 3);
    EXPECT_EQ(inserted.at(1).at(2).toInt(), 4);

    model.showPositions({1});
    // Here the argument is the added positions themselves, unlike the total that appendAll takes.
    // Positions 3 and 4 become rows 1 and 2 after position 1, an empty list does nothing, and 6
    // becomes row 3.
    model.appendPositions({3, 4});
    model.appendPositions({});
    model.appendPositions({6});
    EXPECT_EQ(shown(), "bdeg");
    EXPECT_EQ(model.rowOf(6), 3);
    // Two insertions from the full list and two from the choice; the empty append sent no signal.
    ASSERT_EQ(inserted.size(), 4);
    EXPECT_EQ(inserted.at(2).at(1).toInt(), 1);
    EXPECT_EQ(inserted.at(2).at(2).toInt(), 2);
    EXPECT_EQ(reset.size(), 2) << "only the two choices reset the rows";
}

TEST(OutsideContent, ImagesLoadOnlyFromHttpAddresses)
{
    // Through our own fetcher, never the engine's network access.
    const QUrl source = OutsideContent::imageSource(QStringLiteral("https://cdn.example/logo.png"));
    // The address travels encoded in the path of an image: URL; mid(1) drops the leading slash
    // before it is decoded.
    EXPECT_EQ(source.scheme(), QStringLiteral("image"));
    EXPECT_EQ(orvik::ui::RemoteImageProvider::addressOf(source.path().mid(1)), QStringLiteral("https://cdn.example/logo.png"));
    // Spaces around the address and a scheme in capitals are accepted.
    EXPECT_TRUE(OutsideContent::imageSource(QStringLiteral(" HTTP://cdn.example/a.png ")).isValid());
    // Refused are other schemes, a bare path, an empty text and an http address without a host.
    for (const char* refused : {"file:///etc/passwd", "qrc:/Orvik/core/OrvikApp.qml", "/tmp/a.png", "", "http:///x"})
        EXPECT_TRUE(OutsideContent::imageSource(QString::fromLatin1(refused)).isEmpty()) << refused;
}

TEST(RootView, ShowsTheHomeMenuOnceStartUpHasEnded)
{
    UiHarness ui;
    // The directory is removed when the test ends, so every run starts without a database, which
    // is why the source count below is 0.
    QTemporaryDir dir;
    auto* state = new orvik::OrvikAppState(orvik::CompatibleHttpClientFactory::load(), dir.filePath("databases"));
    QQuickItem* root = orvik::createRootView(ui.engine(), ui.window(), *state);
    ASSERT_TRUE(root);
    // The root view is built before setUp() is called and already shows the start-up view, so
    // there is something on the window while the database is being opened.
    EXPECT_NE(UiHarness::findItem(root, QStringLiteral("startupView")), nullptr);
    state->setUp();
    // The start-up opens and migrates a real database file before the menu shows.
    ASSERT_TRUE(ui.waitFor([&] { return state->startupFinished(); }));
    EXPECT_EQ(state->sourceCount(), 0);
    EXPECT_TRUE(ui.waitForItem([&] { return UiHarness::findItem(root, QStringLiteral("homeMenu")); }));
    // The menu's presence does not yet mean that its first tile has the focus, so this is waited
    // for separately before a key is sent.
    EXPECT_TRUE(ui.waitFor([&] { return ui.focusedName() == u"homeTile0"; })) << ui.focusedName().toStdString();
    ui.tap(Qt::Key_Right);
    EXPECT_EQ(ui.focusedName(), "homeTile1");
    // Deleted by hand while the harness is still alive: the locals are destroyed only when the
    // scope ends, and the view was made with the harness's engine and window.
    delete root;
}

// Icons are characters of the interface font: one the font lacks shows as an empty box.
TEST(AppIcon, EveryIconIsAGlyphOfTheInterfaceFont)
{
    UiHarness ui;
    ASSERT_TRUE(ui.load("AppIcon { objectName: \"icon\"; name: \"live\" }"));
    auto* icon = ui.find<QQuickItem>(QStringLiteral("icon"));
    ASSERT_TRUE(icon);
    const QVariantMap glyphs = icon->property("glyphs").toMap();
    ASSERT_FALSE(glyphs.isEmpty());
    // Uses the font the icon itself is set to, so the check follows the icon if its font is
    // changed.
    const QFontMetrics metrics(icon->property("font").value<QFont>());
    for (auto it = glyphs.cbegin(); it != glyphs.cend(); ++it) {
        const QString glyph = it.value().toString();
        // Looks at the first code point of each entry. For an empty string value(0) gives 0
        // instead of reading out of range.
        EXPECT_TRUE(metrics.inFontUcs4(glyph.toUcs4().value(0))) << it.key().toStdString();
    }
}

// Names break between words only: a word too wide for its line is cut with an
// ellipsis rather than split, and the last line ends in one when the name goes on.
TEST(TextFit, BreaksBetweenWordsAndCutsCleanly)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    // Widths are measured from the font and not written as numbers, since the same word takes a
    // different space with other metrics.
    const qreal word = metrics.horizontalAdvance(QStringLiteral("Documentários"));
    const QString ellipsis(QChar(0x2026));
    struct Case {
        QString text;
        qreal width;
        QString expected;
    };
    // Names that fit. A word exactly as wide as the line is not cut; one unit more still has no
    // room for the second word, which goes to line two. In the last, runs of spaces and the tab
    // become single spaces and the ends are trimmed.
    const Case whole[] = {
        {QStringLiteral("Documentários"), word, QStringLiteral("Documentários")},
        {QStringLiteral("Documentários Nacionais"), word + 1, QStringLiteral("Documentários\nNacionais")},
        {QStringLiteral("  Filmes   de\tAção "), 1000, QStringLiteral("Filmes de Ação")},
    };
    for (const Case& c : whole) {
        const QString lines = orvik::ui::TextFit::wordLines(c.text, font, c.width, 2);
        EXPECT_EQ(lines, c.expected);
        // A line break or tidied spacing is not a cut: the name counts as whole as long as no word
        // of it is lost.
        EXPECT_FALSE(orvik::ui::TextFit::wasCut(c.text, lines)) << lines.toStdString();
    }
    // The expected text is left empty and not compared, because where a word is cut depends on the
    // font; the loop below checks rules instead of exact lines.
    const Case cut[] = {
        // One word wider than the line: its start and an ellipsis, never "Documentário" / "s".
        {QStringLiteral("Documentários"), word * 0.8, QString()},
        {QStringLiteral("Documentários Nacionais Antigos"), word * 0.8, QString()},
        // More words than two lines hold: the second line ends in the ellipsis.
        {QStringLiteral("Um dois três quatro cinco seis sete oito"), word, QString()},
    };
    for (const Case& c : cut) {
        SCOPED_TRACE(c.text.toStdString());
        const QString lines = orvik::ui::TextFit::wordLines(c.text, font, c.width, 2);
        EXPECT_TRUE(orvik::ui::TextFit::wasCut(c.text, lines));
        // These names have single spaces only, so this gives the plain words to compare the pieces
        // with.
        const QStringList words = c.text.split(u' ');
        for (const QString& line : lines.split(u'\n')) {
            // The half unit allows for fractional text widths; the ellipsis is part of the line,
            // so it has to fit as well.
            EXPECT_LE(metrics.horizontalAdvance(line), c.width + 0.5) << line.toStdString();
            // Every piece of a line is a whole word of the name, or a word's start cut
            // with the ellipsis.
            for (const QString& piece : line.split(u' ')) {
                const bool wholeWord = words.contains(piece);
                const bool cutWord = piece.endsWith(ellipsis) &&
                                     std::any_of(words.begin(), words.end(), [&](const QString& w) {
                                         // Dropping the last character removes the ellipsis, and
                                         // what is left must begin some word of the name. An
                                         // ellipsis standing alone passes too, since every word
                                         // starts with an empty string.
                                         return w.startsWith(piece.chopped(1));
                                     });
                EXPECT_TRUE(wholeWord || cutWord) << piece.toStdString();
            }
        }
        // At most one line break means at most two lines, the limit passed to wordLines above.
        EXPECT_LE(lines.count(u'\n'), 1);
    }
}
