#pragma once

#include "core/base/url.h"
#include "core/base/value.h"

#include <QString>

namespace orvik {

// An Xtream Codes account as the user typed it, validated and normalised. The
// password is kept exactly as typed (panels accept leading spaces); the value is
// stored only inside the protected envelope and must never reach a log or a
// message.
struct XtreamDirectCredentials {
    QString serverUrl; // scheme, host, explicit port and path; no script name, no trailing slash
    QString username;
    QString password;
    QString output;    // "m3u8" or "ts"

    // Throws FormatError with the sentence the import dialog shows.
    static XtreamDirectCredentials normalized(QStringView serverUrl, QStringView username, QStringView password,
                                              QStringView output);
    // Stored credentials go through the same validation again.
    static XtreamDirectCredentials fromJson(const ValueMap& map);
    ValueMap toJson() const;

    // The server address with a slash appended, against which the panel's scripts
    // and relative stream addresses resolve.
    Url baseUrl() const;
    // The panel's guide: xmltv.php with the account in its query.
    QString xmltvUri() const;

    friend bool operator==(const XtreamDirectCredentials&, const XtreamDirectCredentials&) = default;
};

} // namespace orvik
