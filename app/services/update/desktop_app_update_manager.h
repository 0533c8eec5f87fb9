#pragma once

#include "core/base/url.h"
#include "services/network/http_client.h"
#include "services/update/app_update_service.h"
#include "services/update/installer_launcher.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace orvik {

struct AppUpdateLimits {
    // The whole manifest exchange, body included.
    std::chrono::milliseconds checkLimit{15000};
    std::chrono::milliseconds downloadHeadLimit{15000};
    std::chrono::milliseconds downloadChunkLimit{30000};
    qint64 maxInstallerBytes = 314572800; // 300 MiB
    // The installer is asked in Range slices of this size (0: in one request).
    qint64 sliceBytes = 8388608;
    // A manifest is a few hundred bytes; anything far larger is not one.
    qint64 manifestCap = 1048576;
};

using HttpClientMaker = std::function<std::unique_ptr<HttpClient>()>;

// Asks the control server for the published release, downloads its Windows
// Installer package into the temporary folder with size, origin, length and
// SHA-256 checks, and opens it with the platform's launcher.
class DesktopAppUpdateManager {
public:
    static inline const QString releasePath = QStringLiteral("/api/public/vuvi-did-edozevo-release");

    DesktopAppUpdateManager(QStringView baseUrl, std::unique_ptr<HttpClient> client, HttpClientMaker createClient,
                            AppUpdateLimits limits = {},
                            std::unique_ptr<InstallerLauncher> launcher = platformInstallerLauncher(),
                            std::function<InstalledAppVersion()> installedVersion = &InstalledAppVersion::running,
                            std::function<QString()> temporaryFolder = {});
    ~DesktopAppUpdateManager();

    QCoro::Task<AppUpdateCheck> checkForUpdate();
    // The finished, validated installer's path, in the updates folder. That folder
    // is made owner-only and used only while it is ours alone (another local user
    // could otherwise swap the installer before it runs).
    QCoro::Task<QString> downloadRelease(AppRelease release, std::function<bool()> isCancelled,
                                         std::function<void(double)> onProgress);
    // Opens an installer this manager downloaded, after checking its folder and its
    // SHA-256 once more.
    QCoro::Task<AppInstallResult> installRelease(QString path);
    // Whether this platform can open the installer at all.
    bool canInstall() const { return m_launcher->canLaunch(); }
    void dispose();

    const Url& baseUri() const { return m_baseUri; }
    // The published release of a manifest, as its installer; none when the manifest
    // holds no release with an installer. Anything but a JSON object in UTF-8 with a
    // well-formed release fails with AppUpdateException.
    static std::optional<AppRelease> releaseFromManifest(const QByteArray& body);
    // "Orvik-<version name>.msi" with every character outside A-Z a-z 0-9 . _ -
    // made "-", so a version name can never leave the updates folder.
    static QString installerFileName(const QString& versionName);
    // The updates folder under the temporary folder.
    QString updatesFolder() const;

private:
    Url resolvedDownloadUrl(const QString& downloadUrl) const;
    void requirePrivateUpdatesFolder() const;

    Url m_baseUri;
    std::unique_ptr<HttpClient> m_client;
    HttpClientMaker m_createClient;
    AppUpdateLimits m_limits;
    std::unique_ptr<InstallerLauncher> m_launcher;
    std::function<InstalledAppVersion()> m_installedVersion;
    std::function<QString()> m_temporaryFolder;
    // Upper-case SHA-256 of each installer that passed every check, by path.
    QHash<QString, QString> m_validatedInstallers;
};

} // namespace orvik
