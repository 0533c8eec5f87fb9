/*
 * Drives Win32Window with real windows on the test's own thread. SendMessageW to such a window
 * returns after the message has been handled, so results can be checked at once without a message
 * loop. FakeSystem catches the title bar calls, while the theme comes from the real registry
 * through ThemeValue. Since the window class and its count are shared by the whole process, the
 * last test compares against the count it starts with.
 */
#include "standin_engine.h"
#include "test_support.h"
#include "win32_window.h"

#include <gtest/gtest.h>

#include <memory>

using namespace orvik::winhost;
using orvik::winhost::testing::FakeSystem;
using orvik::winhost::testing::ThemeValue;

namespace {

// A plain window that notes which messages reached it.
class RecordingWindow : public Win32Window {
public:
    using Win32Window::Win32Window;
    std::vector<UINT> messages;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override
    {
        // Noted before the base class acts, so the message that makes it clear the handle is in
        // the list too.
        messages.push_back(message);
        return Win32Window::HandleMessage(window, message, wparam, lparam);
    }
};

RECT WindowRect(HWND window)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

// Takes WM_QUIT off the queue, so it cannot end the loop of a later test. The code is left alone
// when there is none.
bool QuitPosted(int* code)
{
    MSG message;
    if (!::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        return false;
    *code = int(message.wParam);
    return true;
}

bool Contains(const std::vector<UINT>& messages, UINT message)
{
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

} // namespace

TEST(Win32Window, OpensHiddenAtTheMonitorsScale)
{
    StandInEngineLibrary engine;
    FakeSystem system;
    Win32Window window(engine, system);
    ASSERT_TRUE(window.CreateTopLevel(L"Orvik Free", {10, 10}, {1280, 720}));
    HMONITOR monitor = ::MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST);
    // 96 DPI is a scale of 1. At 144 DPI the scale is 1.5, so the window starts at 15, 15 and
    // measures 1920 by 1080. Fractions are cut: at 120 DPI the position 12.5 becomes 12.
    const double scale = engine.MonitorDpi(monitor) / 96.0;
    const RECT rect = WindowRect(window.handle());
    EXPECT_EQ(rect.left, int(10 * scale));
    EXPECT_EQ(rect.top, int(10 * scale));
    EXPECT_EQ(rect.right - rect.left, int(1280 * scale));
    EXPECT_EQ(rect.bottom - rect.top, int(720 * scale));
    wchar_t title[64] = {};
    ::GetWindowTextW(window.handle(), title, 64);
    EXPECT_STREQ(title, L"Orvik Free");
    EXPECT_FALSE(::IsWindowVisible(window.handle()));
    // The result is the visibility before the call, not whether showing worked, hence false first
    // and true the second time.
    EXPECT_FALSE(window.ShowNormal()) << "it was hidden before";
    EXPECT_TRUE(::IsWindowVisible(window.handle()));
    EXPECT_TRUE(window.ShowNormal()) << "it was visible before";
}

TEST(Win32Window, DpiChangeTakesTheSuggestedRectangle)
{
    StandInEngineLibrary engine;
    FakeSystem system;
    Win32Window window(engine, system);
    ASSERT_TRUE(window.CreateTopLevel(L"Orvik Free", {10, 10}, {1280, 720}));
    // The size is 1280 by 720 at 144 DPI, but 40, 50 is no multiple of the old position, so a
    // window that merely rescaled itself would fail. The rectangle may live on the stack because
    // SendMessageW waits for the handler.
    RECT suggested{40, 50, 40 + 1920, 50 + 1080};
    EXPECT_EQ(::SendMessageW(window.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)),
              0);
    const RECT rect = WindowRect(window.handle());
    EXPECT_EQ(rect.left, 40);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(rect.right - rect.left, 1920);
    EXPECT_EQ(rect.bottom - rect.top, 1080);
}

// One test for every theme case: the value is the user's, shared by every test
// program running at the same time.
TEST(Win32Window, TitleBarFollowsTheAppTheme)
{
    // Declared first and so destroyed last: the user's value returns after the windows of this
    // test are gone.
    ThemeValue theme;
    struct Case {
        const char* name;
        std::function<void()> set;
        // No value means that the title bar must not be touched at all, which differs from asking
        // for a light one.
        std::optional<BOOL> dark;
    };
    // The registry value says whether apps are light, so 0 means dark. The text 0 must not be
    // taken for that number.
    const Case cases[] = {
        {"dark", [&] { theme.setDword(0); }, TRUE},
        {"light", [&] { theme.setDword(1); }, FALSE},
        {"absent", [&] { theme.remove(); }, std::nullopt},
        {"text instead of a number", [&] { theme.setText(L"0"); }, std::nullopt},
    };
    StandInEngineLibrary engine;
    for (const Case& c : cases) {
        // Set before the window exists, because creation already applies the theme. The new
        // FakeSystem in each round starts with an empty list of calls.
        c.set();
        FakeSystem system;
        Win32Window window(engine, system);
        ASSERT_TRUE(window.CreateTopLevel(L"Orvik Free", {10, 10}, {640, 360})) << c.name;
        HWND handle = window.handle();
        // At creation, at a colourisation change, and when the app theme changes.
        ::SendMessageW(handle, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
        ::SendMessageW(handle, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
        // Other setting changes leave the title bar alone.
        ::SendMessageW(handle, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
        ::SendMessageW(handle, WM_SETTINGCHANGE, 0, 0);
        if (c.dark) {
            // One call from creation, one from the colourisation change and one from
            // ImmersiveColorSet. The intl change and the one without a name add none.
            ASSERT_EQ(system.titleBarCalls.size(), 3u) << c.name;
            for (const auto& [target, dark] : system.titleBarCalls) {
                EXPECT_EQ(target, handle) << c.name;
                EXPECT_EQ(dark, *c.dark) << c.name;
            }
        } else {
            EXPECT_TRUE(system.titleBarCalls.empty()) << c.name;
        }
    }

    // A switch while the window is open reaches its title bar.
    theme.setDword(1);
    FakeSystem system;
    Win32Window window(engine, system);
    ASSERT_TRUE(window.CreateTopLevel(L"Orvik Free", {10, 10}, {640, 360}));
    theme.setDword(0);
    ::SendMessageW(window.handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
    // The first call comes from creation under the light theme, the second from the message sent
    // after the value changed.
    ASSERT_EQ(system.titleBarCalls.size(), 2u);
    EXPECT_EQ(system.titleBarCalls[0].second, FALSE);
    EXPECT_EQ(system.titleBarCalls[1].second, TRUE);
}

TEST(Win32Window, DestroyPostsQuitOnlyWhenAsked)
{
    StandInEngineLibrary engine;
    FakeSystem system;
    // Starts at a value the window does not post, so the 0 checked at the end must come from the
    // quit message.
    int code = -1;
    {
        RecordingWindow window(engine, system);
        ASSERT_TRUE(window.CreateTopLevel(L"Orvik Free", {10, 10}, {640, 360}));
        ::DestroyWindow(window.handle());
        EXPECT_EQ(window.handle(), nullptr);
        // A window destroyed without the request must leave the queue free of WM_QUIT, or closing
        // a secondary window would end the program.
        EXPECT_FALSE(QuitPosted(&code));
    }
    RecordingWindow window(engine, system);
    ASSERT_TRUE(window.CreateTopLevel(L"Orvik Free", {10, 10}, {640, 360}));
    // From here WM_CLOSE has to lead through the destruction of the window to a quit message with
    // code 0.
    window.SetQuitOnDestroy(true);
    ::SendMessageW(window.handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window.handle(), nullptr);
    ASSERT_TRUE(QuitPosted(&code));
    EXPECT_EQ(code, 0);
    // Once WM_DESTROY has cleared the handle, the window's last message goes to the
    // system with the window it belongs to, not to the object.
    EXPECT_TRUE(Contains(window.messages, WM_DESTROY));
    EXPECT_FALSE(Contains(window.messages, WM_NCDESTROY));
    // The object can open a window again.
    EXPECT_TRUE(window.CreateTopLevel(L"Orvik Free", {10, 10}, {640, 360}));
}

TEST(Win32Window, ClassIsUnregisteredWithTheLastWindowObject)
{
    StandInEngineLibrary engine;
    FakeSystem system;
    WNDCLASSW info{};
    // The checks on the count are relative to this. The class checks at the end need it to be
    // zero, as the class stays while a window object lives.
    const int before = Win32Window::ActiveWindowCount();
    auto first = std::make_unique<Win32Window>(engine, system);
    auto second = std::make_unique<Win32Window>(engine, system);
    // Objects are counted, not open windows: both count before either has called CreateTopLevel.
    EXPECT_EQ(Win32Window::ActiveWindowCount(), before + 2);
    ASSERT_TRUE(first->CreateTopLevel(L"a", {10, 10}, {320, 200}));
    ASSERT_TRUE(second->CreateTopLevel(L"b", {10, 10}, {320, 200}));
    EXPECT_TRUE(Win32Window::ClassRegistered());

    first.reset();
    EXPECT_TRUE(Win32Window::ClassRegistered());
    // Asks Windows as well, so the class's own record and the real registration have to agree.
    EXPECT_TRUE(::GetClassInfoW(::GetModuleHandleW(nullptr), kWindowClassName, &info));
    EXPECT_TRUE(::IsWindow(second->handle()));

    // Its window still open: the destructor closes it and then unregisters the class.
    HWND last = second->handle();
    second.reset();
    EXPECT_EQ(Win32Window::ActiveWindowCount(), before);
    EXPECT_FALSE(::IsWindow(last));
    EXPECT_FALSE(Win32Window::ClassRegistered());
    EXPECT_FALSE(::GetClassInfoW(::GetModuleHandleW(nullptr), kWindowClassName, &info));
}
