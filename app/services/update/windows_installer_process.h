#pragma once

// Starting the Windows Installer on a downloaded package, in standard C++ and Win32
// only: the application's launcher uses it, and the Windows host's tests build it with
// the cross compiler and install a real package under Wine with it.

#include <optional>
#include <string>
#include <string_view>

namespace orvik::update {

// One argument quoted for the C runtime's command-line splitter: quotes escaped, and
// backslashes doubled only where they come before a quote.
std::wstring QuoteWindowsArgument(std::wstring_view argument);

// The command line of "msiexec.exe /i <package>" with the program named by its full
// path in `systemFolder`, so the command line names the same program that runs.
std::wstring MsiexecCommandLine(std::wstring_view systemFolder, std::wstring_view packagePath);

#ifdef _WIN32

// A running Windows Installer. Dropping it closes the handles without waiting: the
// installer goes on and shows its own confirmation.
class WindowsInstallerProcess {
public:
    // Starts the system folder's msiexec.exe on `packagePath`. The program is named by
    // its full path, so neither the current folder nor PATH can put another in its
    // place. Empty when the system folder is unknown or the process does not start.
    static std::optional<WindowsInstallerProcess> Start(const std::wstring& packagePath);

    WindowsInstallerProcess(WindowsInstallerProcess&& other) noexcept;
    WindowsInstallerProcess& operator=(WindowsInstallerProcess&& other) noexcept;
    WindowsInstallerProcess(const WindowsInstallerProcess&) = delete;
    WindowsInstallerProcess& operator=(const WindowsInstallerProcess&) = delete;
    ~WindowsInstallerProcess();

    // The process handle (a Win32 HANDLE), for a caller that wants to wait on it.
    void* process() const { return m_process; }
    // The full path of the program that was started.
    const std::wstring& program() const { return m_program; }

private:
    WindowsInstallerProcess(void* process, std::wstring program);
    void* m_process = nullptr;
    std::wstring m_program;
};

// The system folder (GetSystemDirectoryW) without a trailing separator; empty when the
// system cannot tell it.
std::wstring SystemFolder();

#endif

} // namespace orvik::update
