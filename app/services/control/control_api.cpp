#include "services/control/control_api.h"

namespace orvik {

ControlApi::ControlApi(std::unique_ptr<HttpClient> client, QStringView baseUrlSetting)
    : m_client(std::move(client)), m_baseUrl(withoutTrailingSlashes(baseUrlSetting))
{
}

QStringView ControlApi::configuredBaseUrl()
{
    static const QString configured = QStringLiteral(ORVIK_CONTROL_SERVER_URL);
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
