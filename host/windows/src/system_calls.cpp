/*
 * Makes the real Windows calls behind SystemCalls. Most members pass a single call's result
 * straight back, so judging failures is left to the caller; the console output members and the
 * theme query do a little more. Real() hands out one shared instance that holds no state.
 */
#include "system_calls.h"

#include "text_utf.h"

#include <dwmapi.h>
#include <io.h>
#include <objbase.h>
#include <psapi.h>

#include <cstdio>

namespace orvik::winhost {

SystemCalls& SystemCalls::Real()
{
    static SystemCalls real;
    return real;
}

bool SystemCalls::AttachParentConsole()
{
    return ::AttachConsole(ATTACH_PARENT_PROCESS) != 0;
}

bool SystemCalls::DebuggerPresent()
{
    return ::IsDebuggerPresent() != 0;
}

bool SystemCalls::CreateConsole()
{
    return ::AllocConsole() != 0;
}

void SystemCalls::ReopenStandardStreamsOnConsole()
{
    FILE* stream = nullptr;
    if (_wfreopen_s(&stream, L"CONOUT$", L"w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    // Standard output is reopened first because this fallback copies its descriptor.
    if (_wfreopen_s(&stream, L"CONOUT$", L"w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
}

void SystemCalls::WriteErrorLine(std::string_view utf8)
{
    HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
        return;
    // A console shows UTF-16 as written; a pipe or file gets the UTF-8 bytes.
    DWORD mode = 0;
    // GetConsoleMode fails on a pipe or file, so its success is the console test; the mode itself
    // goes unused.
    if (::GetConsoleMode(error, &mode)) {
        const std::wstring wide = Utf8ToUtf16(utf8) + L"\r\n";
        DWORD written = 0;
        ::WriteConsoleW(error, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
    std::string line(utf8);
    line += "\r\n";
    DWORD written = 0;
    ::WriteFile(error, line.data(), DWORD(line.size()), &written, nullptr);
}

HRESULT SystemCalls::EnterSingleThreadedApartment()
{
    // S_FALSE, for a thread already in such an apartment, also counts as entered and needs its own
    // LeaveApartment; a failure must not be paired with one.
    return ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void SystemCalls::LeaveApartment()
{
    ::CoUninitialize();
}

DWORD SystemCalls::ModuleFileName(wchar_t* buffer, DWORD capacity)
{
    // A path that does not fit is cut and `capacity` returned: a 300-character path gives 260 for
    // a buffer of 260, then 300 for one of 520.
    return ::GetModuleFileNameW(nullptr, buffer, capacity);
}

BOOL SystemCalls::NextMessage(MSG* message)
{
    return ::GetMessageW(message, nullptr, 0, 0);
}

std::optional<DWORD> SystemCalls::AppsUseLightTheme()
{
    DWORD value = 0;
    DWORD size = sizeof value;
    // The type filter makes a value of another type fail like a missing one.
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                                          nullptr, &value, &size);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

HRESULT SystemCalls::SetDarkTitleBar(HWND window, BOOL dark)
{
    return ::DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof dark);
}

BOOL SystemCalls::DiskFreeSpace(const wchar_t* folder, ULARGE_INTEGER* freeForCaller, ULARGE_INTEGER* total,
                                ULARGE_INTEGER* totalFree)
{
    return ::GetDiskFreeSpaceExW(folder, freeForCaller, total, totalFree);
}

BOOL SystemCalls::MemoryStatus(MEMORYSTATUSEX* status)
{
    return ::GlobalMemoryStatusEx(status);
}

BOOL SystemCalls::ProcessMemory(void* counters, DWORD size)
{
    // `size` tells Windows which layout `counters` has, so the longer PROCESS_MEMORY_COUNTERS_EX
    // can be passed too.
    return ::GetProcessMemoryInfo(::GetCurrentProcess(), static_cast<PROCESS_MEMORY_COUNTERS*>(counters), size);
}

} // namespace orvik::winhost
