// The application's installer launch on Windows: a real package, made by wixl when the
// tests start (the MakeTestInstaller fixture), installed by the system's Windows
// Installer exactly as the update manager starts it.
#include "services/update/windows_installer_process.h"
#include "test_support.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using orvik::update::MsiexecCommandLine;
using orvik::update::SystemFolder;
using orvik::update::WindowsInstallerProcess;
using orvik::winhost::testing::TempFolder;

namespace {

// The package's fixed product code (installer/orvik_teste.wxs).
constexpr const wchar_t* kProductCode = L"{B6E2DD5A-956A-4C92-929F-19CB8138A0E9}";

std::wstring BesideMe(const std::wstring& relative)
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder + relative;
}

std::wstring InstalledFile()
{
    wchar_t folder[MAX_PATH] = {};
    ::ExpandEnvironmentStringsW(L"%ProgramFiles%", folder, MAX_PATH);
    return std::wstring(folder) + L"\\Orvik Teste\\leia-me.txt";
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(::towlower(c));
    return text;
}

// The program file a running process was started from.
std::wstring ImagePath(HANDLE process)
{
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    if (!::QueryFullProcessImageNameW(process, 0, path, &size))
        return L"(unknown)";
    return std::wstring(path, size);
}

// Runs the system's msiexec with `arguments` quietly and waits for it.
DWORD RunMsiexecQuietly(const std::wstring& arguments)
{
    const std::wstring program = SystemFolder() + L"\\msiexec.exe";
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &started))
        return ::GetLastError();
    ::WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(started.hProcess, &code);
    ::CloseHandle(started.hProcess);
    ::CloseHandle(started.hThread);
    return code;
}

// An earlier run on the same prefix leaves the product installed; a second install
// of it would only repair it.
void RemoveEarlierInstall()
{
    RunMsiexecQuietly(std::wstring(L"/x ") + kProductCode + L" /qn");
}

// The current folder and the front of PATH point at `folder` while this lives; the
// installer started meanwhile inherits both.
class DecoyFolderFirst {
public:
    explicit DecoyFolderFirst(const std::wstring& folder)
    {
        wchar_t current[MAX_PATH] = {};
        ::GetCurrentDirectoryW(MAX_PATH, current);
        m_current = current;
        const DWORD length = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
        m_path.resize(length);
        if (length)
            m_path.resize(::GetEnvironmentVariableW(L"PATH", m_path.data(), length));
        ::SetCurrentDirectoryW(folder.c_str());
        ::SetEnvironmentVariableW(L"PATH", (folder + L";" + m_path).c_str());
    }
    ~DecoyFolderFirst()
    {
        ::SetCurrentDirectoryW(m_current.c_str());
        ::SetEnvironmentVariableW(L"PATH", m_path.c_str());
    }

private:
    std::wstring m_current;
    std::wstring m_path;
};

std::string ReadAll(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(WindowsInstallerProcess, CommandLineSplitsBackIntoProgramSwitchAndWholePath)
{
    const std::wstring folder = SystemFolder();
    ASSERT_FALSE(folder.empty());
    const std::wstring paths[] = {
        L"C:\\Users\\Ana Maria\\AppData\\Local\\Temp\\Orvik\\updates\\Orvik-1.0.68.msi",
        L"C:\\Temp\\Atualiza\u00e7\u00f5es do Jo\u00e3o\\Orvik 1.0.68.msi",
        L"\\\\servidor\\pasta com espa\u00e7o\\",
    };
    for (const std::wstring& path : paths) {
        int count = 0;
        LPWSTR* arguments = ::CommandLineToArgvW(MsiexecCommandLine(folder, path).c_str(), &count);
        ASSERT_NE(arguments, nullptr);
        const std::vector<std::wstring> split(arguments, arguments + count);
        ::LocalFree(arguments);
        EXPECT_EQ(split, (std::vector<std::wstring>{folder + L"\\msiexec.exe", L"/i", path}));
    }
}

TEST(WindowsInstallerProcess, InstallsARealPackageWithTheSystemFoldersMsiexec)
{
    const std::wstring made = BesideMe(L"..\\test-installer\\orvik_teste.msi");
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(made))) << "the MakeTestInstaller fixture makes it";
    RemoveEarlierInstall();
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(InstalledFile())));

    // Where the update manager leaves a download, behind a space and non-ASCII letters.
    TempFolder temp;
    temp.makeFolder(L"Atualiza\u00e7\u00f5es do Jo\u00e3o\\Orvik\\updates");
    const std::wstring package = temp.file(L"Atualiza\u00e7\u00f5es do Jo\u00e3o\\Orvik\\updates\\Orvik 1.0.68.msi");
    ASSERT_TRUE(::CopyFileW(made.c_str(), package.c_str(), FALSE));
    temp.makeFolder(L"atual");
    const std::wstring decoy = temp.file(L"atual\\msiexec.exe");
    ASSERT_TRUE(::CopyFileW(BesideMe(L"decoy\\msiexec.exe").c_str(), decoy.c_str(), FALSE));

    {
        DecoyFolderFirst decoyFirst(temp.file(L"atual"));
        std::optional<WindowsInstallerProcess> installer = WindowsInstallerProcess::Start(package);
        ASSERT_TRUE(installer);
        const std::wstring systemMsiexec = SystemFolder() + L"\\msiexec.exe";
        EXPECT_EQ(Lower(installer->program()), Lower(systemMsiexec));
        EXPECT_EQ(Lower(ImagePath(installer->process())), Lower(systemMsiexec));
        ASSERT_EQ(::WaitForSingleObject(installer->process(), INFINITE), WAIT_OBJECT_0);
        DWORD code = 99;
        ::GetExitCodeProcess(installer->process(), &code);
        // 1619 would mean the package path arrived cut or mangled.
        EXPECT_EQ(code, 0u);
    }

    EXPECT_EQ(ReadAll(InstalledFile()), "Orvik Teste instalado pelo Windows Installer.\n");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(temp.file(L"atual\\decoy-ran.txt"))))
        << "the msiexec.exe of the current folder or PATH ran";
    RemoveEarlierInstall();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(InstalledFile())));
}
