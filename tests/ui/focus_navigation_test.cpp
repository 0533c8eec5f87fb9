#include "ui_harness.h"

#include "core/ui/focus_navigator.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using orvik::testing::UiHarness;
using namespace orvik::ui;

TEST(FocusNavigator, MovesByGeometryPreferringItemsInLine)
{
    UiHarness ui;
    ASSERT_TRUE(ui.load(R"(
Item {
    // a header button at the top right, a rail on the left, a 2 x 2 grid beside it
    Rectangle { objectName: "header"; x: 900; y: 10; width: 120; height: 48; activeFocusOnTab: true }
    Rectangle { objectName: "rail0"; x: 10; y: 120; width: 200; height: 48; activeFocusOnTab: true; focus: true }
    Rectangle { objectName: "rail1"; x: 10; y: 180; width: 200; height: 48; activeFocusOnTab: true }
    Rectangle { objectName: "card0"; x: 260; y: 120; width: 400; height: 122; activeFocusOnTab: true }
    Rectangle { objectName: "card1"; x: 673; y: 120; width: 400; height: 122; activeFocusOnTab: true }
    Rectangle { objectName: "card2"; x: 260; y: 255; width: 400; height: 122; activeFocusOnTab: true }
    Rectangle { objectName: "hidden"; x: 260; y: 400; width: 400; height: 122; activeFocusOnTab: true; visible: false }
}
)"));
    struct Step {
        int key;
        const char* expected;
    };
    const Step steps[] = {
        {Qt::Key_Right, "card0"}, {Qt::Key_Right, "card1"}, {Qt::Key_Up, "header"}, {Qt::Key_Down, "card1"},
        {Qt::Key_Left, "card0"},  {Qt::Key_Down, "card2"},  {Qt::Key_Down, "card2"}, {Qt::Key_Left, "rail1"},
        {Qt::Key_Up, "rail0"},
    };
    for (const Step& step : steps) {
        FocusNavigator::moveFocus(ui.root(), ui.focused(),
                                  step.key == Qt::Key_Right  ? Remote::Right
                                  : step.key == Qt::Key_Left ? Remote::Left
                                  : step.key == Qt::Key_Up   ? Remote::Up
                                                             : Remote::Down);
        EXPECT_EQ(ui.focusedName(), step.expected);
    }
}

TEST(FocusNavigator, ScrollsLazilyBuiltDelegatesIntoViewBeforeFocusing)
{
    UiHarness ui;
    QQuickItem* root = ui.load(R"(
Item {
    property alias list: list
    Rectangle { objectName: "above"; x: 0; y: 0; width: 300; height: 40; activeFocusOnTab: true }
    ListView {
        id: list
        objectName: "list"
        y: 60
        width: 300; height: 300
        cacheBuffer: 0
        model: 200
        delegate: Rectangle {
            required property int index
            objectName: "row" + index
            width: 300; height: 100
            activeFocusOnTab: true
            focus: index === 0
        }
    }
    Rectangle { objectName: "below"; x: 0; y: 380; width: 300; height: 40; activeFocusOnTab: true }
}
)");
    ASSERT_TRUE(root);
    auto* list = ui.find(QStringLiteral("list"));
    QMetaObject::invokeMethod(list, "forceLayout");
    ui.find(QStringLiteral("row0"))->forceActiveFocus();
    for (int i = 1; i <= 12; ++i) {
        ASSERT_TRUE(FocusNavigator::moveFocus(root, ui.focused(), Remote::Down)) << i;
        QMetaObject::invokeMethod(list, "forceLayout");
        ASSERT_EQ(ui.focusedName(), QStringLiteral("row%1").arg(i)) << "the list's own next row, not the item below it";
    }
    const QRectF inList = ui.focused()->mapRectToItem(list, QRectF(0, 0, 300, 100));
    EXPECT_GE(inList.top(), 0);
    EXPECT_LE(inList.bottom(), 300);
    for (int i = 11; i >= 0; --i) {
        ASSERT_TRUE(FocusNavigator::moveFocus(root, ui.focused(), Remote::Up)) << i;
        QMetaObject::invokeMethod(list, "forceLayout");
    }
    EXPECT_EQ(ui.focusedName(), "row0");
    ASSERT_TRUE(FocusNavigator::moveFocus(root, ui.focused(), Remote::Up));
    EXPECT_EQ(ui.focusedName(), "above");
}

namespace {

// Focuses `focused` in the scene, runs its change(), lets the next frame be drawn
// (lists and rows lay out again) and its callbacks run, and gives where the focus is.
QString focusAfterChange(UiHarness& ui, QQuickItem* root, const char* focused)
{
    QQuickItem* item = ui.find(QString::fromLatin1(focused));
    if (!item)
        return QStringLiteral("(no %1 in the scene)").arg(QString::fromLatin1(focused));
    item->forceActiveFocus();
    if (ui.focusedName() != QString::fromLatin1(focused))
        return QStringLiteral("(%1 did not take the focus)").arg(QString::fromLatin1(focused));
    QMetaObject::invokeMethod(root, "change");
    ui.settle();
    ui.window().grabWindow();
    ui.frames().pumpFrame();
    ui.settle();
    return ui.focusedName();
}

} // namespace

// The focused control goes away (it is destroyed, hidden or disabled): after the next
// frame the focus is on its nearest neighbour in the same screen, unless the screen
// has placed it somewhere itself.
TEST(FocusKeeper, AFocusThatGoesWithItsItemMovesToTheNearestNeighbour)
{
    struct Case {
        const char* name;
        const char* focused;
        const char* change;
        const char* expected;
    };
    const Case cases[] = {
        // "Baixar" turns into a disabled "Baixado": the button beside it.
        {"disabled", "download", "root.disable = true", "watch"},
        // "Bloquear agora" hides: the button that slides into its place.
        {"hidden", "download", "root.hide = true", "trailer"},
        // A deleted download: the row that moves up into its place.
        {"destroyed", "row-b", "rows.remove(1)", "row-c"},
        // A whole panel goes with the control: the nearest control left on screen.
        {"destroyed with its panel", "panelButton", "root.panel = false", "row-c"},
        // The screen moves the focus itself before the frame: that stands.
        {"placed by the screen", "download", "root.disable = true; elsewhere.forceActiveFocus()", "elsewhere"},
    };
    for (const Case& c : cases) {
        UiHarness ui;
        QQuickItem* root = ui.load(QByteArray(R"(
RemoteControlBoundary {
    id: root
    property bool disable: false
    property bool hide: false
    property bool panel: true
    function change() { )") + c.change + R"( }
    Row {
        x: 40; y: 40
        spacing: 10
        AppButton { objectName: "watch"; text: "Assistir"; width: 160 }
        AppButton { objectName: "download"; text: "Baixar"; width: 160; visible: !root.hide; enabled: !root.disable }
        Item { width: 20; height: 1 }
        AppButton { objectName: "trailer"; text: "Trailer"; width: 160 }
    }
    ListView {
        x: 40; y: 140
        width: 400; height: 300
        model: ListModel { id: rows; ListElement { name: "a" } ListElement { name: "b" } ListElement { name: "c" } }
        delegate: Rectangle { required property string name; objectName: "row-" + name; width: 400; height: 60; activeFocusOnTab: true }
    }
    Loader {
        x: 470; y: 270
        active: root.panel
        sourceComponent: FocusScope {
            width: 200; height: 100
            AppButton { objectName: "panelButton"; text: "Painel"; focus: true }
        }
    }
    Item { id: elsewhere; objectName: "elsewhere"; y: 600; width: 10; height: 10 }
}
)");
        ASSERT_TRUE(root) << c.name;
        EXPECT_EQ(focusAfterChange(ui, root, c.focused), c.expected) << c.name;
    }
}

// A focused button that turns disabled ("Importar lista" while the list imports)
// hands the focus to a harmless neighbour, never to one that deletes, clears,
// cancels or switches something off, however near: the OK meant for the button that
// went must not open "Limpar programação", close the dialog or turn the guide off.
TEST(FocusKeeper, ADisabledButtonHandsTheFocusToAHarmlessNeighbour)
{
    struct Case {
        const char* name;
        const char* focused;
        const char* change;
        // Null: no control takes the focus.
        const char* expected;
    };
    const Case cases[] = {
        {"clear beside, a switch above", "refresh", "root.off = 'refresh'", "toggle"},
        {"cancel beside, the guide's buttons above", "submit", "root.off = 'submit'", "refresh"},
        {"a harmless neighbour nearest", "clear", "root.off = 'clear'", "refresh"},
        {"only destructive ones left", "refresh", "root.only = true; root.off = 'refresh'", nullptr},
        // A switch that is on would be switched off by the next OK; one that is off
        // only turns something on.
        {"a switch that is on, nearest", "skip", "root.off = 'skip'", "submit"},
        {"a switch that is off, nearest", "skip", "root.guideOn = false; root.off = 'skip'", "guide"},
    };
    for (const Case& c : cases) {
        UiHarness ui;
        QQuickItem* root = ui.load(QByteArray(R"(
RemoteControlBoundary {
    id: root
    property string off: ""
    property bool only: false
    property bool guideOn: true
    function change() { )") + c.change + R"( }
    AppButton { objectName: "toggle"; text: "Guia"; x: 40; y: 40; width: 160; enabled: !root.only }
    SettingsSwitch { objectName: "guide"; title: "Exibir programação"; checked: root.guideOn; x: 600; y: 40; width: 300 }
    AppButton { objectName: "skip"; text: "Pular"; x: 600; y: 110; width: 160; enabled: root.off !== "skip" }
    AppButton { objectName: "refresh"; text: "Atualizar agora"; x: 40; y: 120; width: 160; enabled: root.off !== "refresh" }
    AppButton { objectName: "clear"; text: "Limpar programação"; destructive: true; x: 210; y: 120; width: 160; enabled: root.off !== "clear" }
    AppButton { objectName: "cancel"; text: "Cancelar"; destructive: true; x: 40; y: 400; width: 160 }
    AppButton { objectName: "submit"; text: "Importar lista"; x: 210; y: 400; width: 160; enabled: !root.only && root.off !== "submit" }
}
)");
        ASSERT_TRUE(root) << c.name;
        const QString focus = focusAfterChange(ui, root, c.focused);
        if (c.expected) {
            EXPECT_EQ(focus, c.expected) << c.name;
        } else {
            EXPECT_NE(focus, "clear") << c.name;
            EXPECT_NE(focus, "cancel") << c.name;
            EXPECT_NE(focus, "guide") << c.name;
        }
    }
}
