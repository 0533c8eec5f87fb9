#pragma once

#include "core/base/value.h"

#include <QString>
#include <optional>

namespace orvik {

// The Windows Installer package published beside a release.
struct AppInstallerRelease {
    qint64 installerSizeBytes = 0;
    QString installerSha256; // 64 upper-case hexadecimal digits
    QString installerUrl;

    friend bool operator==(const AppInstallerRelease&, const AppInstallerRelease&) = default;
};

// A release the control server publishes. Field names follow the manifest's keys.
struct AppRelease {
    QString id;
    QString versionName;
    qint64 versionCode = 0;
    qint64 sizeBytes = 0;
    QString sha256; // 64 upper-case hexadecimal digits
    QString notes;  // trimmed; empty when the server sent none
    QString downloadUrl;
    std::optional<AppInstallerRelease> installer;

    // Throws FormatError with the user's sentence when a required key is missing or
    // null, has another JSON type, a size is below 1, a number is not a whole value
    // that fits in 2^53, or a digest is not exactly 64 hexadecimal digits.
    static AppRelease fromJson(const ValueMap& object);
    // The release as its installer: size, digest and address taken from the
    // installer (which stays attached); without an installer, the release itself.
    AppRelease forInstaller() const;

    friend bool operator==(const AppRelease&, const AppRelease&) = default;
};

// Whether the text is exactly 64 hexadecimal digits and nothing else (no final
// newline either).
bool isSha256Hex(const QString& text);

} // namespace orvik
