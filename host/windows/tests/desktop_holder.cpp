// Holds Wine's desktop for a whole test run.
//
// Wine starts its desktop process (explorer.exe /desktop) with the first program that
// needs a window, hands it that program's standard streams, and ends it shortly after
// the last program with a window has gone. Left to itself, the desktop is started
// again and again by test programs, and each time it keeps the output pipe of the
// program that started it open: ctest, or a test reading a child's output, then
// waits on a pipe that nobody will close. The test script starts this program on
// streams of its own before any test: it makes a window, which brings the desktop up
// on those streams, says "ready" on standard output and keeps the desktop until the
// Wine session is ended.
#include <windows.h>

#include <cstdio>

int wmain()
{
    HWND window = ::CreateWindowExW(0, L"STATIC", L"Orvik desktop holder", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        std::fprintf(stderr, "no window: error %lu\n", ::GetLastError());
        return 1;
    }
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&message);
    return 0;
}
