#pragma once

#include "services/network/http_client.h"

#include <QString>
#include <QStringView>
#include <memory>

namespace orvik {

// The control-server client: holds the server's base address that pairing and the
// update manager build their requests on, and owns one HTTP client.
class ControlApi {
public:
    explicit ControlApi(std::unique_ptr<HttpClient> client, QStringView baseUrlSetting = configuredBaseUrl());

    // Without trailing slashes, so absolute request paths never double one.
    const QString& baseUrl() const { return m_baseUrl; }
    HttpClient& client() { return *m_client; }
    // No request goes through the client after this.
    void close() { m_client->close(); }

    // The environment variable ORVIK_CONTROL_SERVER_URL when set, else the build
    // setting of the same name.
    static QStringView configuredBaseUrl();
    // Removes every trailing "/" (a run of them as a whole); slashes elsewhere stay.
    static QString withoutTrailingSlashes(QStringView address);

private:
    std::unique_ptr<HttpClient> m_client;
    QString m_baseUrl;
};

} // namespace orvik
