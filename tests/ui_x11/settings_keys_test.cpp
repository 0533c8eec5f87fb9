#include "ui/settings_fixture.h"

#include "support/loopback_http_server.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;

namespace {

// The keys as the virtual X server's keyboard map sends them.
struct XKey {
    xcb_keycode_t code;
    int qtKey;
};
constexpr XKey kReturn{36, Qt::Key_Return};
constexpr XKey kEscape{9, Qt::Key_Escape};
constexpr XKey kDown{116, Qt::Key_Down};
constexpr XKey kRight{114, Qt::Key_Right};

// Counts the presses the window system delivers, before any handler sees them.
class KeyLog : public QObject {
public:
    QList<int> pressed;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            pressed.append(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

// The settings page of the real root view in a window of the virtual X server, its
// keys pressed through the server (XTest) and its frames drawn as they come, so the
// focus that goes after a change is handed on by the frames a user's machine draws.
class SettingsOnX11 : public SettingsFixture {
public:
    SettingsOnX11()
    {
        ui->frames().setManual(false);
        ui->window().installEventFilter(&keys);
        ui->window().requestActivate();
        EXPECT_TRUE(waitFor([&] { return ui->window().isActive(); }));
    }
    ~SettingsOnX11() { ui->window().removeEventFilter(&keys); }

    // Presses and releases the key through the X server, waits until the window has
    // it, and lets the frames it asks for be drawn.
    void press(XKey key)
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* connection = x11->connection();
        const qsizetype before = keys.pressed.size();
        xcb_test_fake_input(connection, XCB_KEY_PRESS, key.code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection, XCB_KEY_RELEASE, key.code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(connection);
        ASSERT_TRUE(waitFor([&] { return keys.pressed.size() > before; }));
        ASSERT_EQ(keys.pressed.last(), key.qtKey) << "the server's keyboard map sends another key";
        drawn();
    }
    // Waits for two frames drawn after now, and for what they scheduled to run.
    void drawn()
    {
        for (int frame = 0; frame < 2; ++frame) {
            bool done = false;
            ui->frames().afterNextFrame(nullptr, [&done] { done = true; });
            ASSERT_TRUE(waitFor([&] { return done; }));
        }
        ui->settle();
    }
    // Down from the top of the page until the control of that name has the focus.
    void downTo(const QString& name)
    {
        for (int i = 0; i < 40 && ui->focusedName() != name; ++i)
            ASSERT_NO_FATAL_FAILURE(press(kDown));
        ASSERT_EQ(ui->focusedName(), name);
    }
    // The PIN on the dialog's keypad by keys: the digits are all "1", so OK on the key
    // that has the focus at the start, then Down and Right to the confirm button.
    void enterOnes()
    {
        ASSERT_TRUE(waitForItem(QStringLiteral("pinConfirm")));
        ASSERT_EQ(ui->focusedName(), "pinKey-1");
        for (int i = 0; i < 4; ++i)
            ASSERT_NO_FATAL_FAILURE(press(kReturn));
        for (int i = 0; i < 12 && ui->focusedName() != u"pinConfirm"; ++i)
            ASSERT_NO_FATAL_FAILURE(press(ui->focusedName().startsWith(u"pinKey") ? kDown : kRight));
        ASSERT_EQ(ui->focusedName(), "pinConfirm");
        ASSERT_NO_FATAL_FAILURE(press(kReturn));
    }

    KeyLog keys;
};

} // namespace

// With a PIN set and the session locked, OK on "Bloquear conteúdo adulto" asks for
// the PIN: closing the dialog leaves the lock on, the PIN takes it off.
TEST(SettingsOnX11, TheAdultLockComesOffOnlyWithThePin)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    SettingsOnX11 f;
    runTask(f.controller().enableParentalControl(QStringLiteral("1111")));
    ASSERT_FALSE(f.controller().state().parentalSessionUnlocked);
    ASSERT_NO_FATAL_FAILURE(f.openSettings());
    ASSERT_NO_FATAL_FAILURE(f.drawn());
    ASSERT_NO_FATAL_FAILURE(f.downTo(QStringLiteral("parentalLock")));

    ASSERT_NO_FATAL_FAILURE(f.press(kReturn));
    ASSERT_TRUE(f.waitForItem(QStringLiteral("pinConfirm"))) << "the lock went off without a PIN";
    EXPECT_TRUE(f.controller().state().parentalAdultContentLocked);
    ASSERT_NO_FATAL_FAILURE(f.press(kEscape));
    ASSERT_TRUE(f.waitFor([&] { return !f.find(QStringLiteral("pinConfirm")); }));
    EXPECT_TRUE(f.controller().state().parentalAdultContentLocked);
    EXPECT_TRUE(f.controller().requiresParentalUnlock(QStringLiteral("Adultos")));
    EXPECT_EQ(f.stored(QStringLiteral("parental_adult_content_locked")), "true");

    ASSERT_TRUE(f.waitFor([&] { return f.ui->focusedName() == u"parentalLock"; }));
    ASSERT_NO_FATAL_FAILURE(f.press(kReturn));
    ASSERT_NO_FATAL_FAILURE(f.enterOnes());
    ASSERT_TRUE(f.waitFor([&] { return !f.controller().state().parentalAdultContentLocked; }));
    EXPECT_FALSE(f.controller().requiresParentalUnlock(QStringLiteral("Adultos")));
    EXPECT_TRUE(f.waitFor([&] { return f.stored(QStringLiteral("parental_adult_content_locked")) == "false"; }));
}

// "Atualizar agora" keeps the focus while the guides load: the OK a user gives again
// when nothing seems to happen turns nothing off.
TEST(SettingsOnX11, AGuideRefreshKeepsItsButtonFocusedAndTheGuideOn)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    LoopbackHttpServer guides;
    guides.route(QStringLiteral("/guia.xml"),
                 LoopbackReply::text(200, R"(<?xml version="1.0"?><tv><channel id="c1"/></tv>)", "text/xml"));
    SettingsOnX11 f;
    const QByteArray header = "#EXTM3U url-tvg=\"" + guides.urlText(QStringLiteral("/guia.xml")).toUtf8() + "\"";
    runTask(f.controller().importBytes(playlist(2, header), QStringLiteral("Lista")));
    // The refresh never gets an answer: it runs for the whole test.
    LoopbackReply silent;
    silent.stallBeforeHead = true;
    guides.route(QStringLiteral("/guia.xml"), silent);
    ASSERT_NO_FATAL_FAILURE(f.openSettings());
    ASSERT_NO_FATAL_FAILURE(f.drawn());
    ASSERT_NO_FATAL_FAILURE(f.downTo(QStringLiteral("guideRefresh")));

    ASSERT_NO_FATAL_FAILURE(f.press(kReturn));
    ASSERT_TRUE(f.waitFor([&] { return f.controller().state().epgSyncing; }));
    ASSERT_NO_FATAL_FAILURE(f.drawn());
    EXPECT_EQ(f.ui->focusedName(), "guideRefresh");
    EXPECT_TRUE(f.find(QStringLiteral("guideRefreshSpinner"))->isVisible());
    for (int i = 0; i < 2; ++i)
        ASSERT_NO_FATAL_FAILURE(f.press(kReturn));
    EXPECT_EQ(f.ui->focusedName(), "guideRefresh");
    EXPECT_TRUE(f.controller().state().epgEnabled);
    EXPECT_TRUE(f.controller().state().epgSyncing);
    EXPECT_EQ(guides.count(QStringLiteral("/guia.xml")), 2) << "one refresh at a time";
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
