#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace orvik::winhost {

// The Windows calls whose outcome depends on the machine rather than on us: the
// console, the COM apartment, the theme, the message loop and the figures of the
// diagnostics channel. Each member makes the real call; tests override the ones whose
// effect they cannot see or whose failure they cannot cause.
class SystemCalls {
public:
    virtual ~SystemCalls() = default;

    // The one instance that makes the real calls.
    static SystemCalls& Real();

    // Console.
    virtual bool AttachParentConsole();
    virtual bool DebuggerPresent();
    virtual bool CreateConsole();
    // Points standard output and error at the console just created.
    virtual void ReopenStandardStreamsOnConsole();
    // One line of UTF-8 text and a line break on standard error.
    virtual void WriteErrorLine(std::string_view utf8);

    // COM.
    virtual HRESULT EnterSingleThreadedApartment();
    virtual void LeaveApartment();

    // The executable's full path, as GetModuleFileNameW writes it into `buffer`.
    virtual DWORD ModuleFileName(wchar_t* buffer, DWORD capacity);

    // Message loop.
    virtual BOOL NextMessage(MSG* message);

    // Title bar: "AppsUseLightTheme" when it is a DWORD, and the dark-mode attribute.
    virtual std::optional<DWORD> AppsUseLightTheme();
    virtual HRESULT SetDarkTitleBar(HWND window, BOOL dark);

    // Diagnostics queries.
    virtual BOOL DiskFreeSpace(const wchar_t* folder, ULARGE_INTEGER* freeForCaller, ULARGE_INTEGER* total,
                               ULARGE_INTEGER* totalFree);
    virtual BOOL MemoryStatus(MEMORYSTATUSEX* status);
    virtual BOOL ProcessMemory(void* counters, DWORD size);
};

// The value Windows 10 (build 18985 on) reads for a dark title bar; mingw-w64 10
// declares it in an enumeration, which the preprocessor cannot test for.
inline constexpr DWORD kDwmUseImmersiveDarkMode = 20;

inline constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

} // namespace orvik::winhost
