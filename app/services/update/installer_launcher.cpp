/*
 * Supplies the launcher chosen at compile time: on Windows it starts the Windows Installer on a
 * package, elsewhere canLaunch says no and launch throws.
 */
#include "services/update/installer_launcher.h"

#include "services/update/app_update_service.h"
#include "services/update/windows_installer_process.h"

namespace orvik {
namespace {

#ifdef _WIN32
class WindowsInstallerLauncher final : public InstallerLauncher {
public:
    bool canLaunch() const override { return true; }
    // The process object returned by Start is a temporary, dropped at once. Slashes are turned
    // here too, so a caller may pass a path in Qt's form.
    void launch(const QString& path) override
    {
        // Not waited for: the installer shows its own confirmation.
        if (!update::WindowsInstallerProcess::Start(QString(path).replace(u'/', u'\\').toStdWString()))
            throw AppUpdateException(QStringLiteral("O Windows Installer não pôde ser aberto."));
    }
};
#else
class UnavailableInstallerLauncher final : public InstallerLauncher {
public:
    bool canLaunch() const override { return false; }
    // Reached only when a caller did not heed canLaunch.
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
