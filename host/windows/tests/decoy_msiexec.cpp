// Stands in for msiexec.exe in the current folder and on PATH: it leaves a mark
// beside itself, so a launcher that found it there instead of in the system folder
// shows up.
#include <windows.h>

#include <string>

int wmain()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring mark(path, length);
    mark.resize(mark.find_last_of(L"\\/") + 1);
    mark += L"decoy-ran.txt";
    HANDLE file = ::CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    return 0;
}
