#pragma once

#include "core/base/errors.h"
#include "data/models/app_release.h"

#include <QString>
#include <optional>

namespace orvik {

// The running application's version text and build number.
struct InstalledAppVersion {
    QString version;
    qint64 buildNumber = 0;

    // The build number read as a decimal integer; 0 when it is not one.
    static InstalledAppVersion from(QString version, QStringView buildNumber);
    // The version this program was built as.
    static InstalledAppVersion running();

    friend bool operator==(const InstalledAppVersion&, const InstalledAppVersion&) = default;
};

struct AppUpdateCheck {
    InstalledAppVersion installed;
    // None: nothing to install (no release, or one without an installer).
    std::optional<AppRelease> release;
};

enum class AppInstallResult { started };

// A failed check, download or installation, with the sentence to show.
class AppUpdateException : public OrvikError {
public:
    using OrvikError::OrvikError;
};

// The user cancelled a download.
class AppUpdateCancelledException : public OrvikError {
public:
    using OrvikError::OrvikError;
};

} // namespace orvik
