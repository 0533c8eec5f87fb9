#pragma once

#include "system_calls.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvik::winhost::testing {

// The real system calls, with those a test must see or make fail replaced.
class FakeSystem : public SystemCalls {
public:
    // Console.
    bool parentConsole = true;
    bool debugger = false;
    bool consoleCreated = true;
    std::vector<std::string> consoleCalls;
    std::vector<std::string> errorLines;

    // The executable's path as the system would report it; empty for the real one.
    std::wstring modulePath;
    std::vector<std::wstring> diskQueries;
    bool diskFails = false;
    bool memoryFails = false;
    bool processFails = false;

    // Scripted results of the message loop's wait, used before the real one.
    std::deque<BOOL> scriptedMessages;
    // Runs after each real message is fetched.
    std::function<void()> afterMessage;

    std::vector<std::pair<HWND, BOOL>> titleBarCalls;
    int apartmentsEntered = 0;
    int apartmentsLeft = 0;

    bool AttachParentConsole() override;
    bool DebuggerPresent() override;
    bool CreateConsole() override;
    void ReopenStandardStreamsOnConsole() override;
    void WriteErrorLine(std::string_view utf8) override;
    HRESULT EnterSingleThreadedApartment() override;
    void LeaveApartment() override;
    DWORD ModuleFileName(wchar_t* buffer, DWORD capacity) override;
    BOOL NextMessage(MSG* message) override;
    HRESULT SetDarkTitleBar(HWND window, BOOL dark) override;
    BOOL DiskFreeSpace(const wchar_t* folder, ULARGE_INTEGER* freeForCaller, ULARGE_INTEGER* total,
                       ULARGE_INTEGER* totalFree) override;
    BOOL MemoryStatus(MEMORYSTATUSEX* status) override;
    BOOL ProcessMemory(void* counters, DWORD size) override;
};

// A fresh folder under the user's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& path() const { return m_path; }
    std::wstring file(const std::wstring& name) const { return m_path + L"\\" + name; }
    // Makes `relative` (with its folders) holding `content`.
    void write(const std::wstring& relative, const std::string& content = "x") const;
    void makeFolder(const std::wstring& relative) const;

private:
    std::wstring m_path;
};

// A folder laid out like an installation: bin\OrvikFree.exe's place and bin\data with
// the compiled application, unless told otherwise.
struct InstalledLayout {
    TempFolder root;
    explicit InstalledLayout(bool withApplication = true, bool withDataFolder = true);
    std::wstring executable() const { return root.file(L"bin\\OrvikFree.exe"); }
    std::wstring dataFolder() const { return root.file(L"bin\\data"); }
};

// Dispatches this thread's messages until `done` holds; false if it never does within
// a bound far beyond any normal wait (the test then fails instead of hanging).
bool PumpUntil(const std::function<bool()>& done);

// Sets HKCU's "AppsUseLightTheme" for the test's lifetime and puts back what was there.
class ThemeValue {
public:
    ThemeValue();
    ~ThemeValue();
    void setDword(DWORD value) const;
    void setText(const wchar_t* value) const;
    void remove() const;

private:
    std::optional<std::vector<BYTE>> m_saved;
    DWORD m_savedType = 0;
};

std::wstring Widen(const std::string& utf8);

// This thread's top-level window of the host's class, if any. Other test programs
// run at the same time with windows of the same class, so the desktop is not searched.
HWND OwnHostWindow();

} // namespace orvik::winhost::testing
