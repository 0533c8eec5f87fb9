#include "ui/ui_harness.h"

#include "core/ui/key_repeat_guard.h"
#include "state/state_harness.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

using orvik::testing::UiHarness;

namespace {

// Counts the presses of one key as the window system delivers them, before any
// handler of the application sees them.
class PressCounter : public QObject {
public:
    int presses = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return)
            ++presses;
        return false;
    }
};

constexpr xcb_keycode_t kReturnKeycode = 36;

void fakeKey(bool down)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    xcb_test_fake_input(connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, kReturnKeycode, XCB_CURRENT_TIME, XCB_NONE,
                        0, 0, 0);
    xcb_flush(connection);
}

} // namespace

// The X server auto-repeats a held OK: a card sees one press that, held past the
// 650 ms mark, toggles the favourite on release, and never plays.
TEST(HeldKeyOnX11, AnAutoRepeatedOkIsOneLongPress)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    UiHarness ui;
    QQuickItem* root = ui.load(R"(
RemoteControlBoundary {
    property int shortCount: 0
    property int longCount: 0
    Rectangle {
        id: card
        objectName: "card"
        width: 200; height: 120
        activeFocusOnTab: true
        focus: true
        RemotePress { target: card; longPressEnabled: true; onShortPressed: shortCount++; onLongPressed: longCount++ }
    }
}
)");
    ASSERT_TRUE(root);
    EXPECT_TRUE(orvik::ui::KeyRepeatGuard::requestDetectableAutoRepeat());
    ui.window().requestActivate();
    ASSERT_TRUE(orvik::testing::waitUntil([&] { return ui.window().isActive(); }));
    ASSERT_EQ(ui.focusedName(), "card");

    PressCounter counter;
    ui.window().installEventFilter(&counter);
    fakeKey(true);
    // Held until the server has repeated the key a few times: the first repeat is the
    // one that used to look like a release and a new press.
    ASSERT_TRUE(orvik::testing::waitUntil([&] { return counter.presses >= 4; }, std::chrono::seconds(20)));
    EXPECT_EQ(root->property("shortCount").toInt(), 0) << "no release while the key is held";
    ui.clock().advance(650);
    fakeKey(false);
    ASSERT_TRUE(orvik::testing::waitUntil([&] { return root->property("longCount").toInt() > 0; }));
    EXPECT_EQ(root->property("longCount").toInt(), 1);
    EXPECT_EQ(root->property("shortCount").toInt(), 0);
    ui.window().removeEventFilter(&counter);
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
