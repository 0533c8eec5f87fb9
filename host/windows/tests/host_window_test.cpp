#include "host_window.h"
#include "standin_engine.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace orvik::winhost;
using orvik::winhost::testing::FakeSystem;
using orvik::winhost::testing::InstalledLayout;
using orvik::winhost::testing::PumpUntil;

namespace {

// The second argument contains a space, so splitting or joining the arguments on the way to the
// engine would show.
EngineProject ProjectIn(const InstalledLayout& layout)
{
    return EngineProject{layout.dataFolder(), {"--x", "y z"}};
}

RECT ClientRect(HWND window)
{
    RECT rect{};
    ::GetClientRect(window, &rect);
    return rect;
}

// RECT has no comparison operator of its own.
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

TEST(HostWindow, HostsTheEngineViewAndShowsAtItsFirstFrame)
{
    InstalledLayout layout;
    StandInEngineLibrary engine;
    FakeSystem system;
    // Declared last, so that the window is destroyed before the engine library and system it
    // refers to.
    HostWindow window(ProjectIn(layout), engine, system);
    ASSERT_TRUE(window.CreateTopLevel(L"Orvik Free", {10, 10}, {1280, 720}));
    // A reference and not a copy, so the later checks see what the engine has recorded by then.
    const StandInRecord& record = engine.record();

    ASSERT_EQ(record.projects.size(), 1u);
    EXPECT_EQ(record.projects[0].dataFolder, layout.dataFolder());
    EXPECT_EQ(record.projects[0].arguments, (std::vector<std::string>{"--x", "y z"}));
    EXPECT_EQ(record.registrars, (std::vector<std::string>{"OrvikVideoLibraries", "OrvikVideoOutput"}));
    EXPECT_EQ(record.redraws, 1) << "a frame is forced once the callback is set";

    HWND view = window.viewController()->view()->NativeWindow();
    EXPECT_EQ(::GetParent(view), window.handle());
    EXPECT_TRUE(SameRect(ClientRect(view), window.ClientArea()));
    // Has to be checked before PumpUntil: no frame has been drawn yet, and drawing the first one
    // is what brings the window up.
    EXPECT_FALSE(::IsWindowVisible(window.handle())) << "hidden until the engine draws";
    EXPECT_EQ(record.framesDrawn, 0);

    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(window.handle()) != 0; }));
    EXPECT_GE(record.framesDrawn, 1);
    // GetWindowPlacement needs the structure's length filled in beforehand.
    WINDOWPLACEMENT placement{sizeof placement};
    ::GetWindowPlacement(window.handle(), &placement);
    EXPECT_EQ(placement.showCmd, UINT(SW_SHOWNORMAL));
}

TEST(HostWindow, WithoutTheApplicationCreationFailsAndNothingShows)
{
    InstalledLayout layout(/*withApplication=*/false);
    StandInEngineLibrary engine;
    FakeSystem system;
    HostWindow window(ProjectIn(layout), engine, system);
    EXPECT_FALSE(window.CreateTopLevel(L"Orvik Free", {10, 10}, {1280, 720}));
    // Plugins must not be registered when there is no application to run.
    EXPECT_TRUE(engine.record().registrars.empty());
    // A font change without a view controller goes only through the base handling.
    if (window.handle()) {
        ::SendMessageW(window.handle(), WM_FONTCHANGE, 0, 0);
        EXPECT_FALSE(::IsWindowVisible(window.handle()));
    }
    EXPECT_EQ(engine.record().fontReloads, 0);
    EXPECT_TRUE(engine.record().forwardedMessages.empty());
}

TEST(HostWindow, MessagesReachTheEngineFirstAndKeepTheViewFitted)
{
    InstalledLayout layout;
    StandInEngineLibrary engine;
    FakeSystem system;
    HostWindow window(ProjectIn(layout), engine, system);
    ASSERT_TRUE(window.CreateTopLevel(L"Orvik Free", {10, 10}, {1280, 720}));
    const StandInRecord& record = engine.record();
    HWND view = window.viewController()->view()->NativeWindow();

    ::SendMessageW(window.handle(), WM_FONTCHANGE, 0, 0);
    EXPECT_EQ(record.fontReloads, 1);
    ASSERT_FALSE(record.forwardedMessages.empty());
    EXPECT_EQ(record.forwardedMessages.back(), UINT(WM_FONTCHANGE));

    ::SetWindowPos(window.handle(), nullptr, 0, 0, 800, 600, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    // Client rectangles start at 0,0, so this compares only the size. The view's position is
    // checked below, by mapping its screen rectangle into the parent's coordinates as two points.
    EXPECT_TRUE(SameRect(ClientRect(view), window.ClientArea()));
    RECT inParent{};
    ::GetWindowRect(view, &inParent);
    ::MapWindowPoints(nullptr, window.handle(), reinterpret_cast<POINT*>(&inParent), 2);
    EXPECT_TRUE(SameRect(inParent, window.ClientArea()));

    ::SetFocus(nullptr);
    ::SendMessageW(window.handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    // Focus was cleared just before, so the view can only have it because the window passed it on
    // when activated.
    EXPECT_EQ(::GetFocus(), view);
}

TEST(HostWindow, ClosingDropsTheChannelThenTheControllerAndPostsQuit)
{
    InstalledLayout layout;
    StandInEngineLibrary engine;
    FakeSystem system;
    HostWindow window(ProjectIn(layout), engine, system);
    ASSERT_TRUE(window.CreateTopLevel(L"Orvik Free", {10, 10}, {1280, 720}));
    window.SetQuitOnDestroy(true);
    // Taken before closing, because the view controller it comes from is gone afterwards.
    HWND view = window.viewController()->view()->NativeWindow();

    ::SendMessageW(window.handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window.handle(), nullptr);
    EXPECT_EQ(window.viewController(), nullptr);
    EXPECT_FALSE(::IsWindow(view));
    // The order is part of the check: the channel's handler has to go while the controller and its
    // engine still exist.
    EXPECT_EQ(engine.record().events, (std::vector<std::string>{"handler removed: app.orvik/device_diagnostics",
                                                                "view controller destroyed"}));
    MSG message;
    // Removing WM_QUIT also keeps it from ending the message loop of a later test on this thread.
    ASSERT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 0u);
}
