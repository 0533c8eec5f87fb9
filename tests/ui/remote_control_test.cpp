/*
 * Exercises remote-control key handling on small QML scenes. A test loads a scene into a
 * UiHarness, sends key presses and releases, then reads the outcome from the focused item, the
 * navigator's depth or counters that the scene's handlers raise. Two layers are covered: the
 * boundary, which turns keys into focus moves, activations and back steps, and RemotePress, which
 * tells a short press from a long one. Press length is measured on the harness's clock, which the
 * tests advance by hand, so the order of press, advance and release decides the result.
 */
#include "ui_harness.h"

#include "core/ui/app_navigator.h"
#include "core/ui/remote_control.h"
#include "core/ui/remote_control_boundary.h"
#include "core/ui/remote_press.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using orvik::testing::UiHarness;
using namespace orvik::ui;

namespace {

// A boundary around a navigator whose first route holds a row of three buttons,
// and a page component the tests push.
const QByteArray kShell = R"(
RemoteControlBoundary {
    id: boundary
    navigator: nav
    property alias nav: nav
    property alias page: page
    property int activations: 0
    AppNavigator {
        id: nav
        objectName: "nav"
        anchors.fill: parent
        initialRoute: Component {
            Route {
                Row {
                    y: 100
                    spacing: 20
                    AppButton { objectName: "a"; text: "A"; width: 100; focus: true; onClicked: boundary.activations++ }
                    AppButton { objectName: "b"; text: "B"; width: 100; onClicked: boundary.activations++ }
                    AppButton { objectName: "c"; text: "C"; width: 100; onClicked: boundary.activations++ }
                }
            }
        }
    }
    Component {
        id: page
        Route { AppButton { objectName: "pageButton"; text: "P"; focus: true } }
    }
}
)";

// Looks the navigator up by the objectName that kShell gives it, so the shell has to be loaded
// before this is called.
AppNavigator* navigatorOf(UiHarness& ui)
{
    return ui.find<AppNavigator>(QStringLiteral("nav"));
}

} // namespace

// Walks the row a, b, c from its first button: Right goes to b, a repeated Right to c, and Left
// with Control held back to b. All four presses, if counted with their modifiers and repeat flags,
// must be reported as handled.
TEST(RemoteControlBoundary, DirectionsMoveFocusAndModifiersAreNotLookedAt)
{
    UiHarness ui;
    ASSERT_TRUE(ui.load(kShell));
    // The names expected below are all relative to this start, so a different initial focus stops
    // the test here.
    ASSERT_EQ(ui.focusedName(), "a");

    EXPECT_TRUE(ui.press(Qt::Key_Right));
    EXPECT_EQ(ui.focusedName(), "b");
    EXPECT_TRUE(ui.press(Qt::Key_Right, Qt::NoModifier, true)); // a repeat moves as well
    EXPECT_EQ(ui.focusedName(), "c");
    EXPECT_TRUE(ui.press(Qt::Key_Left, Qt::ControlModifier));
    EXPECT_EQ(ui.focusedName(), "b");
}

TEST(RemoteControlBoundary, DirectionAtTheEdgeIsNotHandled)
{
    UiHarness ui;
    auto* boundary = qobject_cast<RemoteControlBoundary*>(ui.load(kShell));
    ASSERT_TRUE(boundary);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    // The event goes straight to the boundary, so the answer is its own and not that of another
    // item on the way. Button a is the leftmost of a single row: nothing lies to its left or above
    // it.
    EXPECT_FALSE(boundary->handleRemoteKey(&left));
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    EXPECT_FALSE(boundary->handleRemoteKey(&up));
    EXPECT_EQ(ui.focusedName(), "a");
}

TEST(RemoteControlBoundary, HeldBackKeyPopsOnce)
{
    UiHarness ui;
    QQuickItem* root = ui.load(kShell);
    AppNavigator* nav = navigatorOf(ui);
    auto* page = qvariant_cast<QQmlComponent*>(root->property("page"));
    nav->push(page);
    nav->push(page);
    // Two pages over the first route make the count telling: one pop leaves 2, while a pop for
    // each repeat would run down to 1.
    ASSERT_EQ(nav->depth(), 3);
    ASSERT_EQ(ui.focusedName(), "pageButton");

    EXPECT_TRUE(ui.press(Qt::Key_Escape));
    // X11 sends a release and a press for every repeat of a held key.
    for (int i = 0; i < 4; ++i) {
        // This release carries the repeat flag, so it must not end the hold; if it did, the press
        // after it would pop a second page.
        ui.release(Qt::Key_Escape, Qt::NoModifier, true);
        // A repeat pops nothing and is still reported as handled.
        EXPECT_TRUE(ui.press(Qt::Key_Escape, Qt::NoModifier, true));
    }
    // Only this release, without the repeat flag, is the key really being let go.
    ui.release(Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 2);
}

TEST(RemoteControlBoundary, BackClosesTheTopRouteAndFocusReturns)
{
    UiHarness ui;
    QQuickItem* root = ui.load(kShell);
    AppNavigator* nav = navigatorOf(ui);
    // Focus leaves a before the push, because a is where the route puts it at first: finding b
    // later shows that the old focus came back and was not merely set anew.
    ui.tap(Qt::Key_Right);
    ASSERT_EQ(ui.focusedName(), "b");
    nav->push(qvariant_cast<QQmlComponent*>(root->property("page")));
    ui.tap(Qt::Key_Escape);
    ui.settle();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(ui.focusedName(), "b");
    // The first route is never popped.
    ui.tap(Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1);
}

TEST(RemoteControlBoundary, OkActivatesOnKeyDownOnceWhileHeld)
{
    UiHarness ui;
    QQuickItem* root = ui.load(kShell);
    EXPECT_TRUE(ui.press(Qt::Key_Return));
    // Read before any release, so the count of 1 can only come from the key going down. The two
    // repeats and the release that follow must leave it at 1.
    EXPECT_EQ(root->property("activations").toInt(), 1);
    EXPECT_TRUE(ui.press(Qt::Key_Return, Qt::NoModifier, true));
    EXPECT_TRUE(ui.press(Qt::Key_Return, Qt::NoModifier, true));
    ui.release(Qt::Key_Return);
    EXPECT_EQ(root->property("activations").toInt(), 1);
}

// A held OK arrives as repeats flagged as such, or (X11 with detectable auto-repeat)
// as further presses with no release between them: either way it is one press, so a
// card sees one long press and a button acts once.
TEST(RemoteControlBoundary, AHeldOkIsOnePressHoweverItsRepeatsArrive)
{
    struct Pattern {
        const char* name;
        bool flagged;
    };
    // Each pattern gets a harness and scene of its own, so the counters start at 0 both times; the
    // name serves only to label a failure.
    for (const Pattern& pattern : {Pattern{"flagged repeats", true}, Pattern{"presses alone", false}}) {
        UiHarness ui;
        // The scene holds two kinds of target for the same key sequence: a tile whose RemotePress
        // decides at the release, and a button that acts when the key goes down.
        QQuickItem* root = ui.load(R"(
RemoteControlBoundary {
    property int shortCount: 0
    property int longCount: 0
    property int activations: 0
    Rectangle {
        id: tile
        objectName: "tile"
        width: 100; height: 100
        activeFocusOnTab: true
        focus: true
        RemotePress { target: tile; longPressEnabled: true; onShortPressed: shortCount++; onLongPressed: longCount++ }
    }
    AppButton { objectName: "button"; x: 200; text: "B"; onClicked: activations++ }
}
)");
        ASSERT_TRUE(root);
        // Holds OK for 4 x 200 = 800 ms, past the 650 ms a long press needs. If every further
        // press restarted the measure, the final release would come 0 ms after the last one and
        // count as short.
        const auto hold = [&] {
            ui.press(Qt::Key_Return);
            for (int i = 0; i < 4; ++i) {
                ui.clock().advance(200);
                if (pattern.flagged)
                    ui.release(Qt::Key_Return, Qt::NoModifier, true);
                ui.press(Qt::Key_Return, Qt::NoModifier, pattern.flagged);
            }
            ui.release(Qt::Key_Return);
        };
        hold();
        EXPECT_EQ(root->property("longCount").toInt(), 1) << pattern.name;
        EXPECT_EQ(root->property("shortCount").toInt(), 0) << pattern.name;
        // The tile has had its turn; focus has to move before the second hold, or the keys would
        // go to the tile again.
        ui.find(QStringLiteral("button"))->forceActiveFocus();
        hold();
        EXPECT_EQ(root->property("activations").toInt(), 1) << pattern.name;
        // Let go, the next press is a new one.
        ui.tap(Qt::Key_Return);
        // One activation from the hold plus one from this tap makes 2, which shows that the
        // release cleared the held state in both patterns.
        EXPECT_EQ(root->property("activations").toInt(), 2) << pattern.name;
    }
}

TEST(RemoteControlBoundary, BackWithNothingFocusedIsHandled)
{
    UiHarness ui;
    auto* boundary = qobject_cast<RemoteControlBoundary*>(ui.load(kShell));
    // Takes the focus from button a and gives it to the window's content item, leaving no control
    // of the boundary focused.
    ui.focused()->setFocus(false);
    ui.window().contentItem()->forceActiveFocus();
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Back needs no focused item and counts as handled even here, where the navigator has only its
    // first route. A direction has no item to start from, so it is refused below.
    EXPECT_TRUE(boundary->handleRemoteKey(&back));
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    EXPECT_FALSE(boundary->handleRemoteKey(&right));
}

TEST(RemoteKeyPredicates, LogicalKeysAndPhases)
{
    struct Case {
        int key;
        bool ok;
        bool back;
        // -1 means that the key is no direction; otherwise this is the Remote value as an int.
        int direction;
    };
    const Case cases[] = {
        {Qt::Key_Return, true, false, -1}, {Qt::Key_Enter, true, false, -1},  {Qt::Key_Space, true, false, -1},
        {Qt::Key_Select, true, false, -1}, {Qt::Key_Escape, false, true, -1}, {Qt::Key_Back, false, true, -1},
        {Qt::Key_Up, false, false, Remote::Up},       {Qt::Key_Down, false, false, Remote::Down},
        {Qt::Key_Left, false, false, Remote::Left},   {Qt::Key_Right, false, false, Remote::Right},
        {Qt::Key_A, false, false, -1},
    };
    for (const Case& c : cases) {
        // Control is set on every event, so the whole table also checks that modifiers change none
        // of the answers.
        QKeyEvent event(QEvent::KeyPress, c.key, Qt::ControlModifier);
        EXPECT_EQ(isRemoteActivationEvent(event), c.ok) << c.key;
        EXPECT_EQ(isRemoteBackEvent(event), c.back) << c.key;
        const auto direction = remoteDirectionOf(event);
        // An empty result is turned into -1 to match the table; the key code is printed to tell
        // which row failed.
        EXPECT_EQ(direction ? int(*direction) : -1, c.direction) << c.key;
    }
    // The repeat flag outweighs the event type: a release flagged as a repeat is KeyRepeat, not
    // KeyUp. A held key that sends release and press pairs therefore does not look as if it were
    // let go.
    EXPECT_EQ(phaseOf(QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier)), Remote::KeyDown);
    EXPECT_EQ(phaseOf(QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, {}, true)), Remote::KeyRepeat);
    EXPECT_EQ(phaseOf(QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, {}, true)), Remote::KeyRepeat);
    EXPECT_EQ(phaseOf(QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier)), Remote::KeyUp);
}

namespace {

// There is no boundary in this scene, so RemotePress is tested by itself. The second rectangle is
// there to give the focus somewhere else to go.
const QByteArray kPressTile = R"(
Item {
    property alias press: press
    property int shortCount: 0
    property int longCount: 0
    Rectangle {
        id: tile
        objectName: "tile"
        width: 100; height: 100
        activeFocusOnTab: true
        focus: true
        RemotePress {
            id: press
            target: tile
            longPressEnabled: true
            onShortPressed: shortCount++
            onLongPressed: longCount++
        }
    }
    Rectangle { objectName: "other"; x: 200; width: 100; height: 100; activeFocusOnTab: true }
}
)";

} // namespace

TEST(RemotePress, LongPressStartsAt650Milliseconds)
{
    // The two times sit on either side of the limit: 649 ms is still short, 650 ms already long.
    for (const auto& [held, expectLong] : {std::pair{649, false}, std::pair{650, true}}) {
        UiHarness ui;
        QQuickItem* root = ui.load(kPressTile);
        ASSERT_EQ(ui.focusedName(), "tile");
        EXPECT_TRUE(ui.press(Qt::Key_Return));
        ui.clock().advance(held / 2);
        // A repeat halfway must not restart the measure. For 650 the halves are 325 and 325, so
        // counting from the repeat would give 325 ms and a short press.
        EXPECT_TRUE(ui.press(Qt::Key_Return, Qt::NoModifier, true));
        ui.clock().advance(held - held / 2);
        EXPECT_EQ(root->property("longCount").toInt(), 0) << "the long action waits for the release";
        EXPECT_TRUE(ui.release(Qt::Key_Return));
        EXPECT_EQ(root->property("longCount").toInt(), expectLong ? 1 : 0) << held;
        EXPECT_EQ(root->property("shortCount").toInt(), expectLong ? 0 : 1) << held;
    }
}

// The release is taken (true) but runs no action, since the matching press never reached this
// tile, as when a key goes down on one item and comes up on another.
TEST(RemotePress, KeyUpWithoutItsOwnKeyDownDoesNothing)
{
    UiHarness ui;
    QQuickItem* root = ui.load(kPressTile);
    EXPECT_TRUE(ui.release(Qt::Key_Return));
    EXPECT_EQ(root->property("shortCount").toInt(), 0);
}

TEST(RemotePress, LosingFocusForgetsThePress)
{
    UiHarness ui;
    QQuickItem* root = ui.load(kPressTile);
    ui.press(Qt::Key_Return);
    ui.find(QStringLiteral("other"))->forceActiveFocus();
    // 700 ms is past the limit, so a press that was still remembered would count as long at the
    // release. Both counters at 0 show that it was dropped when the focus left, and that coming
    // back did not revive it.
    ui.clock().advance(700);
    ui.find(QStringLiteral("tile"))->forceActiveFocus();
    ui.release(Qt::Key_Return);
    EXPECT_EQ(root->property("shortCount").toInt(), 0);
    EXPECT_EQ(root->property("longCount").toInt(), 0);
}

// An item focused outside the boundary (a popup of Qt's own in the window's overlay,
// such as the drawn file dialog) gets its keys; the boundary takes only the keys
// that reach the window with nothing focused.
TEST(RemoteControlBoundary, KeysOfAnItemFocusedOutsideItStayWithThatItem)
{
    UiHarness ui;
    QQuickItem* root = ui.load(R"(
Item {
    property int returns: 0
    RemoteControlBoundary { anchors.fill: parent; AppButton { objectName: "inside"; focus: true } }
    Item { objectName: "outside"; activeFocusOnTab: true; Keys.onReturnPressed: parent.returns++ }
}
)");
    ASSERT_TRUE(root);
    // The item is a sibling of the boundary, not inside it, and the boundary holds a button that
    // asks for focus too; one count in the item's own handler shows that Return reached it.
    ui.find(QStringLiteral("outside"))->forceActiveFocus();
    ui.tap(Qt::Key_Return);
    EXPECT_EQ(root->property("returns").toInt(), 1);
}
