#include "services/update/installer_launcher.h"

#include "services/update/app_update_service.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvik {

namespace windows {

QString quoteArgument(const QString& argument)
{
    QString quoted(u'"');
    int backslashes = 0;
    for (QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            quoted += QString(backslashes * 2 + 1, u'\\');
            quoted += c;
        } else {
            quoted += QString(backslashes, u'\\');
            quoted += c;
        }
        backslashes = 0;
    }
    // Backslashes before the closing quote are doubled so it stays a quote.
    quoted += QString(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}

QString msiexecCommandLine(const QString& systemDirectory, const QString& packagePath)
{
    QString folder = systemDirectory;
    while (folder.endsWith(u'\\'))
        folder.chop(1);
    return quoteArgument(folder + QStringLiteral("\\msiexec.exe")) + QStringLiteral(" /i ") + quoteArgument(packagePath);
}

} // namespace windows

namespace {

#ifdef _WIN32
class WindowsInstallerLauncher final : public InstallerLauncher {
public:
    bool canLaunch() const override { return true; }
    void launch(const QString& path) override
    {
        wchar_t system[MAX_PATH];
        const UINT length = GetSystemDirectoryW(system, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            throw AppUpdateException(QStringLiteral("O Windows Installer não pôde ser aberto."));
        const QString folder = QString::fromWCharArray(system, int(length));
        const std::wstring program = (folder + QStringLiteral("\\msiexec.exe")).toStdWString();
        std::wstring commandLine = windows::msiexecCommandLine(folder, QString(path).replace(u'/', u'\\')).toStdWString();
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process))
            throw AppUpdateException(QStringLiteral("O Windows Installer não pôde ser aberto."));
        // Not waited for: the installer shows its own confirmation.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
};
#else
class UnavailableInstallerLauncher final : public InstallerLauncher {
public:
    bool canLaunch() const override { return false; }
    void launch(const QString&) override { throw AppUpdateException(kInstallerNeedsWindowsMessage); }
};
#endif

} // namespace

std::unique_ptr<InstallerLauncher> platformInstallerLauncher()
{
#ifdef _WIN32
    return std::make_unique<WindowsInstallerLauncher>();
#else
    return std::make_unique<UnavailableInstallerLauncher>();
#endif
}

} // namespace orvik
