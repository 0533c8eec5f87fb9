#include "services/control/control_api.h"

namespace orvik {

ControlApi::ControlApi(std::unique_ptr<HttpClient> client, QStringView baseUrlSetting)
    : m_client(std::move(client)), m_baseUrl(withoutTrailingSlashes(baseUrlSetting))
{
}

QStringView ControlApi::configuredBaseUrl()
{
    // The environment replaces the build setting, so a test run or a staging
    // machine never reaches the real server.
    static const QString configured = [] {
        const QString overridden = qEnvironmentVariable("ORVIK_CONTROL_SERVER_URL").trimmed();
        return withoutTrailingSlashes(overridden.isEmpty() ? QStringLiteral(ORVIK_CONTROL_SERVER_URL) : overridden);
    }();
    return configured;
}

QString ControlApi::withoutTrailingSlashes(QStringView address)
{
    qsizetype end = address.size();
    while (end > 0 && address[end - 1] == u'/')
        --end;
    return address.left(end).toString();
}

} // namespace orvik
