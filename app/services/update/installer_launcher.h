#pragma once

#include <QString>
#include <memory>

namespace orvik {

// Opens a downloaded installer package. The Windows Installer exists only on
// Windows; elsewhere the launcher says so up front, so nobody downloads an installer
// that cannot run.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    virtual bool canLaunch() const = 0;
    // Starts the installer on `path` without waiting for it; throws
    // AppUpdateException with the user's sentence when it cannot be started.
    virtual void launch(const QString& path) = 0;
};

// The launcher of the platform the program runs on.
std::unique_ptr<InstallerLauncher> platformInstallerLauncher();

inline const QString kInstallerNeedsWindowsMessage =
    QStringLiteral("O instalador foi baixado e validado, mas só pode ser aberto no Windows.");

} // namespace orvik
