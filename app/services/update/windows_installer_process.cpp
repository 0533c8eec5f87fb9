/*
 * Builds the msiexec command line for a package and starts it as a separate process, whose handle
 * a move-only object owns. Start takes the folder from SystemFolder and uses it for both the
 * program path and the command line. The quoting and command-line functions are plain C++ and
 * build on every platform.
 */
#include "windows_installer_process.h"

#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvik::update {

std::wstring QuoteWindowsArgument(std::wstring_view argument)
{
    std::wstring quoted(1, L'"');
    // Length of the current run of backslashes, held back until the next character shows whether
    // they need doubling.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Each backslash is doubled and one more escapes the quote: a single backslash before
            // a quote becomes three.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted += c;
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled so it stays a quote.
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring MsiexecCommandLine(std::wstring_view systemFolder, std::wstring_view packagePath)
{
    while (!systemFolder.empty() && systemFolder.back() == L'\\')
        systemFolder.remove_suffix(1);
    std::wstring program(systemFolder);
    program += L"\\msiexec.exe";
    return QuoteWindowsArgument(program) + L" /i " + QuoteWindowsArgument(packagePath);
}

#ifdef _WIN32

std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    // On a short buffer the call returns the size it needs, so a length of MAX_PATH or more is a
    // failure too.
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::wstring path(folder, length);
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

std::optional<WindowsInstallerProcess> WindowsInstallerProcess::Start(const std::wstring& packagePath)
{
    const std::wstring folder = SystemFolder();
    if (folder.empty())
        return std::nullopt;
    std::wstring program = folder + L"\\msiexec.exe";
    // CreateProcessW may write into the command line, so it gets its own copy.
    std::wstring commandLine = MsiexecCommandLine(folder, packagePath);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started))
        return std::nullopt;
    ::CloseHandle(started.hThread);
    // The returned object now owns the process handle.
    return WindowsInstallerProcess(started.hProcess, std::move(program));
}

WindowsInstallerProcess::WindowsInstallerProcess(void* process, std::wstring program)
    : m_process(process), m_program(std::move(program))
{
}

// Leaves null in the source, so the handle is closed only once.
WindowsInstallerProcess::WindowsInstallerProcess(WindowsInstallerProcess&& other) noexcept
    : m_process(std::exchange(other.m_process, nullptr)), m_program(std::move(other.m_program))
{
}

WindowsInstallerProcess& WindowsInstallerProcess::operator=(WindowsInstallerProcess&& other) noexcept
{
    // Without this test, moving an object onto itself would close the handle it keeps.
    if (this != &other) {
        if (m_process)
            ::CloseHandle(m_process);
        m_process = std::exchange(other.m_process, nullptr);
        m_program = std::move(other.m_program);
    }
    return *this;
}

WindowsInstallerProcess::~WindowsInstallerProcess()
{
    // Closing the handle does not end the process.
    if (m_process)
        ::CloseHandle(m_process);
}

#endif

} // namespace orvik::update
