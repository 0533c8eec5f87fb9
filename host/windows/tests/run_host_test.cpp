/*
 * Calls RunHost with a StandInEngineLibrary and a FakeSystem, then checks the exit code, the error
 * lines, what the engine recorded and what is left on the thread. The tests that call it set
 * modulePath first, since the expected data folder lies beside that path. A run ends either
 * through a real WM_CLOSE, posted by the hook of CloseOnceShown, or through a result in
 * scriptedMessages, which FakeSystem hands out before it turns to the real queue. The last test
 * needs no host and checks the path rule alone.
 */
#include "run_host.h"
#include "standin_engine.h"
#include "test_support.h"
#include "win32_window.h"

#include <gtest/gtest.h>

#include <objbase.h>

using namespace orvik::winhost;
using orvik::winhost::testing::FakeSystem;
using orvik::winhost::testing::InstalledLayout;
using orvik::winhost::testing::TempFolder;

namespace {

// Closes the main window as soon as it is on screen, from inside the host's loop. The
// window shows while a message is handled; an empty message after each one keeps the
// loop turning until then.
void CloseOnceShown(FakeSystem& system)
{
    // FakeSystem runs this hook after a message is fetched and before the loop can dispatch it, so
    // what it sees is the effect of the messages before. The captured flag lives inside the stored
    // function and keeps its value from one call to the next.
    system.afterMessage = [closed = false]() mutable {
        HWND window = orvik::winhost::testing::OwnHostWindow();
        if (!window || closed)
            return;
        if (::IsWindowVisible(window)) {
            ::PostMessageW(window, WM_CLOSE, 0, 0);
            // The hook runs again when WM_CLOSE itself is fetched, with the window still visible;
            // without the flag it would post a second one.
            closed = true;
        } else {
            ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
        }
    };
}

// Asks COM itself instead of trusting the counters of FakeSystem. The call fails once the thread
// has left its apartment, as long as no other thread of the process holds a multithreaded one.
bool InApartment()
{
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    return SUCCEEDED(::CoGetApartmentType(&type, &qualifier));
}

// Runs the host in a folder other than the installation, as a shortcut would.
class ElsewhereFolder {
public:
    ElsewhereFolder()
    {
        ::GetCurrentDirectoryW(MAX_PATH, m_saved);
        // Gives the current folder a data folder of its own, so a host that looked there would
        // find one and the comparison of paths would show the mistake.
        m_other.makeFolder(L"data");
        ::SetCurrentDirectoryW(m_other.path().c_str());
    }
    // The body runs before m_other is destroyed. That order matters: Windows does not remove a
    // folder that is still the current folder of a process.
    ~ElsewhereFolder() { ::SetCurrentDirectoryW(m_saved); }

private:
    wchar_t m_saved[MAX_PATH] = {};
    TempFolder m_other;
};

} // namespace

TEST(RunHost, RunsUntilTheWindowClosesAndReturnsZero)
{
    InstalledLayout layout;
    ElsewhereFolder elsewhere;
    StandInEngineLibrary engine;
    FakeSystem system;
    system.modulePath = layout.executable();
    CloseOnceShown(system);

    EXPECT_EQ(RunHost(engine, system, L"OrvikFree.exe --a \"b c\""), 0);

    const StandInRecord& record = engine.record();
    ASSERT_EQ(record.projects.size(), 1u);
    EXPECT_EQ(record.projects[0].dataFolder, layout.dataFolder()) << "beside the executable, not the current folder";
    // The program name is dropped and the quotes are resolved, so b c stays one argument.
    EXPECT_EQ(record.projects[0].arguments, (std::vector<std::string>{"--a", "b c"}));
    ASSERT_EQ(record.apartments.size(), 1u);
    EXPECT_EQ(record.apartments[0], APTTYPE_MAINSTA) << "the engine is made inside the main STA";
    // The vectors are compared in order: the handler has to be removed before the view controller
    // goes.
    EXPECT_EQ(record.events, (std::vector<std::string>{"handler removed: app.orvik/device_diagnostics",
                                                        "view controller destroyed"}));
    EXPECT_TRUE(system.errorLines.empty());
    // Equal counters would also hold if both were zero or if entering had failed; the apartment
    // type recorded above and the check below cover those cases.
    EXPECT_EQ(system.apartmentsLeft, system.apartmentsEntered);
    EXPECT_FALSE(InApartment());
    EXPECT_FALSE(Win32Window::ClassRegistered());
    EXPECT_EQ(Win32Window::ActiveWindowCount(), 0);
}

TEST(RunHost, FailsToStartWithOneLineAndLeavesTheApartment)
{
    struct Case {
        const char* name;
        bool application, dataFolder;
        const char* line;
    };
    // The first case lacks both parts and must report the data folder. The second has
    // bin\data\assets but no app.so, which surfaces as the window failure.
    const Case cases[] = {
        {"no data folder", false, false, kMissingDataFolderMessage},
        {"no compiled application", false, true, kWindowFailedMessage},
    };
    for (const Case& c : cases) {
        InstalledLayout layout(c.application, c.dataFolder);
        ElsewhereFolder elsewhere;
        StandInEngineLibrary engine;
        FakeSystem system;
        system.modulePath = layout.executable();
        // Were a loop entered, this would end it with a code the test rejects.
        system.scriptedMessages = {0};

        EXPECT_EQ(RunHost(engine, system, L"OrvikFree.exe"), 1) << c.name;
        EXPECT_EQ(system.errorLines, std::vector<std::string>{c.line}) << c.name;
        // Each call of NextMessage takes one scripted entry, so an untouched entry proves that the
        // loop was not entered.
        EXPECT_EQ(system.scriptedMessages.size(), 1u) << c.name << ": no message loop";
        EXPECT_EQ(system.apartmentsLeft, system.apartmentsEntered) << c.name;
        EXPECT_FALSE(InApartment()) << c.name;
        EXPECT_EQ(orvik::winhost::testing::OwnHostWindow(), nullptr) << c.name;
    }
}

TEST(RunHost, AFailingMessageQueueEndsTheLoop)
{
    InstalledLayout layout;
    StandInEngineLibrary engine;
    FakeSystem system;
    system.modulePath = layout.executable();
    // GetMessageW reports an error as -1, which is not zero. A loop that tested for non-zero alone
    // would carry on and wait on the real queue.
    system.scriptedMessages = {-1};
    EXPECT_EQ(RunHost(engine, system, L"OrvikFree.exe"), 1);
    EXPECT_EQ(system.errorLines, std::vector<std::string>{kMessageLoopFailedMessage});
    EXPECT_EQ(orvik::winhost::testing::OwnHostWindow(), nullptr);
    EXPECT_FALSE(InApartment());
}

TEST(RunHost, ConsoleComesFromTheParentOrForADebugger)
{
    struct Case {
        const char* name;
        bool parent, debugger, created;
        std::vector<std::string> calls;
        int resyncs;
    };
    // The expected calls show the fallback order: a parent console ends the search, a debugger is
    // asked about next, and streams are reopened and the engine resynchronised only after a
    // console was really created.
    const Case cases[] = {
        {"parent console", true, true, true, {"attach parent"}, 0},
        {"no parent, no debugger", false, false, true, {"attach parent", "debugger?"}, 0},
        {"no parent, debugger", false, true, true, {"attach parent", "debugger?", "create console", "reopen streams"}, 1},
        {"console refused", false, true, false, {"attach parent", "debugger?", "create console"}, 0},
    };
    for (const Case& c : cases) {
        InstalledLayout layout;
        StandInEngineLibrary engine;
        FakeSystem system;
        system.modulePath = layout.executable();
        system.parentConsole = c.parent;
        system.debugger = c.debugger;
        system.consoleCreated = c.created;
        // Zero is what GetMessageW returns for WM_QUIT. FakeSystem also clears the message, so its
        // wParam, the exit code, is 0.
        system.scriptedMessages = {0};
        EXPECT_EQ(RunHost(engine, system, L"OrvikFree.exe"), 0) << c.name;
        EXPECT_EQ(system.consoleCalls, c.calls) << c.name;
        EXPECT_EQ(engine.record().outputResyncs, c.resyncs) << c.name;
    }
}

TEST(RunHost, DataFolderSitsBesideTheExecutable)
{
    struct Case {
        const wchar_t* executable;
        const wchar_t* data;
    };
    // The separator before the file name is kept as written, forward slash included, and a bare
    // file name gives the relative path data.
    const Case cases[] = {
        {L"C:\\Program Files\\Orvik\\OrvikFree.exe", L"C:\\Program Files\\Orvik\\data"},
        {L"D:/apps/OrvikFree.exe", L"D:/apps/data"},
        {L"OrvikFree.exe", L"data"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataFolderBeside(c.executable), c.data);
}
