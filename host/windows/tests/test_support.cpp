/*
 * Lets the host run on real Windows while the tests watch it and force failures. FakeSystem notes
 * calls in its public fields, answers some from those fields and passes others on to SystemCalls.
 * TempFolder and InstalledLayout build folders on disk, and ThemeValue changes the user's registry
 * value and restores it on destruction. PumpUntil and OwnHostWindow look at the calling thread, so
 * they belong on the thread that owns the windows.
 */
#include "test_support.h"

#include "text_utf.h"
#include "win32_window.h"

#include <filesystem>
#include <fstream>

namespace orvik::winhost::testing {

bool FakeSystem::AttachParentConsole()
{
    // The four console methods append to this one list, so a test can compare their order as well
    // as which of them ran.
    consoleCalls.push_back("attach parent");
    return parentConsole;
}

bool FakeSystem::DebuggerPresent()
{
    consoleCalls.push_back("debugger?");
    return debugger;
}

bool FakeSystem::CreateConsole()
{
    consoleCalls.push_back("create console");
    return consoleCreated;
}

void FakeSystem::ReopenStandardStreamsOnConsole()
{
    consoleCalls.push_back("reopen streams");
}

void FakeSystem::WriteErrorLine(std::string_view utf8)
{
    // Stores a copy, because the view need not outlive the call.
    errorLines.emplace_back(utf8);
}

HRESULT FakeSystem::EnterSingleThreadedApartment()
{
    // Counted before the real call, so an attempt that fails counts too.
    ++apartmentsEntered;
    return SystemCalls::EnterSingleThreadedApartment();
}

void FakeSystem::LeaveApartment()
{
    ++apartmentsLeft;
    SystemCalls::LeaveApartment();
}

// With modulePath set, follows GetModuleFileNameW: the length without the terminator when the path
// fits, the full capacity when it is cut. The capacity must be at least 1.
DWORD FakeSystem::ModuleFileName(wchar_t* buffer, DWORD capacity)
{
    if (modulePath.empty())
        return SystemCalls::ModuleFileName(buffer, capacity);
    // As the system does: a path that does not fit is cut to the buffer.
    const std::size_t copied = std::min<std::size_t>(modulePath.size(), capacity);
    std::copy_n(modulePath.data(), copied, buffer);
    // The terminator needs room as well. A path of 10 characters fits a capacity of 11 and returns
    // 10; with a capacity of 10 the last character gives way to the terminator and 10 means cut.
    if (copied < capacity) {
        buffer[copied] = L'\0';
        return DWORD(copied);
    }
    buffer[capacity - 1] = L'\0';
    return capacity;
}

BOOL FakeSystem::NextMessage(MSG* message)
{
    // A scripted result skips both the real queue and afterMessage. When the script runs out,
    // later calls wait for real messages.
    if (!scriptedMessages.empty()) {
        const BOOL result = scriptedMessages.front();
        scriptedMessages.pop_front();
        *message = MSG{};
        return result;
    }
    const BOOL result = SystemCalls::NextMessage(message);
    if (afterMessage)
        afterMessage();
    return result;
}

HRESULT FakeSystem::SetDarkTitleBar(HWND window, BOOL dark)
{
    // Recorded without touching the real title bar, so tests see the request itself whatever the
    // system supports.
    titleBarCalls.emplace_back(window, dark);
    return S_OK;
}

BOOL FakeSystem::DiskFreeSpace(const wchar_t* folder, ULARGE_INTEGER* freeForCaller, ULARGE_INTEGER* total,
                               ULARGE_INTEGER* totalFree)
{
    // A null folder gets a readable mark, since a wstring cannot be built from a null pointer. The
    // query is noted even when it is then made to fail.
    diskQueries.emplace_back(folder ? folder : L"(null)");
    if (diskFails)
        return FALSE;
    return SystemCalls::DiskFreeSpace(folder, freeForCaller, total, totalFree);
}

BOOL FakeSystem::MemoryStatus(MEMORYSTATUSEX* status)
{
    return memoryFails ? FALSE : SystemCalls::MemoryStatus(status);
}

BOOL FakeSystem::ProcessMemory(void* counters, DWORD size)
{
    return processFails ? FALSE : SystemCalls::ProcessMemory(counters, size);
}

TempFolder::TempFolder()
{
    wchar_t base[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, base);
    // The process id keeps test programs running side by side apart, and the serial separates
    // folders within one. A name that already exists makes CreateDirectoryW fail, and the loop
    // tries the next number.
    static int serial = 0;
    for (;;) {
        m_path = std::wstring(base) + L"orvik-host-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++serial);
        if (::CreateDirectoryW(m_path.c_str(), nullptr))
            break;
    }
}

TempFolder::~TempFolder()
{
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do; a file still in use just stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(m_path), ignored);
}

void TempFolder::makeFolder(const std::wstring& relative) const
{
    std::filesystem::create_directories(std::filesystem::path(file(relative)));
}

void TempFolder::write(const std::wstring& relative, const std::string& content) const
{
    const std::filesystem::path target(file(relative));
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << content;
}

InstalledLayout::InstalledLayout(bool withApplication, bool withDataFolder)
{
    root.makeFolder(L"bin");
    if (withDataFolder)
        root.makeFolder(L"bin\\data\\assets");
    // write also makes the parent folders, so asking for the application creates bin\data even
    // when withDataFolder is false. The executable itself is not created; only its path is used.
    if (withApplication)
        root.write(L"bin\\data\\app.so");
}

bool PumpUntil(const std::function<bool()>& done)
{
    // The limit is 30 seconds. Waits last at most 50 ms, so a condition changed without a message,
    // say by another thread, is still noticed.
    const ULONGLONG limit = ::GetTickCount64() + 30000;
    while (!done()) {
        if (::GetTickCount64() > limit)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Kept for whoever checks for it.
                ::PostQuitMessage(int(message.wParam));
                // Returns at once, because pumping on would fetch the quit message just posted
                // again. The condition gets one last check.
                return done();
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    return true;
}

ThemeValue::ThemeValue()
{
    DWORD size = 0;
    DWORD type = 0;
    // The first call asks for the size, the second fetches the data. Any type is accepted, so a
    // value that is not a DWORD is also restored as it was; m_saved stays empty when there is
    // none.
    if (::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_ANY, &type, nullptr, &size) ==
        ERROR_SUCCESS) {
        std::vector<BYTE> data(size);
        if (::RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_ANY, &type, data.data(),
                           &size) == ERROR_SUCCESS) {
            data.resize(size);
            m_saved = std::move(data);
            m_savedType = type;
        }
    }
}

ThemeValue::~ThemeValue()
{
    if (m_saved)
        ::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", m_savedType, m_saved->data(),
                          DWORD(m_saved->size()));
    else
        remove();
}

void ThemeValue::setDword(DWORD value) const
{
    ::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", REG_DWORD, &value, sizeof value);
}

// The registry wants the size in bytes with the terminator: L"0" is 2 characters, 4 bytes.
void ThemeValue::setText(const wchar_t* value) const
{
    ::RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", REG_SZ, value,
                      DWORD((wcslen(value) + 1) * sizeof(wchar_t)));
}

void ThemeValue::remove() const
{
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme");
}

HWND OwnHostWindow()
{
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
            wchar_t name[64] = {};
            ::GetClassNameW(window, name, 64);
            // Returning TRUE continues with the next window, FALSE stops at the first match. If
            // none matches, found stays null.
            if (std::wstring(name) != kWindowClassName)
                return TRUE;
            *reinterpret_cast<HWND*>(result) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::wstring Widen(const std::string& utf8)
{
    return Utf8ToUtf16(utf8);
}

} // namespace orvik::winhost::testing
