#pragma once

#include "services/security/windows_device_identity.h"

#include <QCoroTask>
#include <QString>

namespace orvik {

// What the application state holds to keep stored credentials out of the clear.
class DeviceIdentityService {
public:
    explicit DeviceIdentityService(QString supportFolder) : m_identity(std::move(supportFolder)) {}

    QCoro::Task<QString> protectLocalSecret(QString plainText) { return m_identity.protectLocalSecret(std::move(plainText)); }
    QCoro::Task<QString> unprotectLocalSecret(QString envelope) { return m_identity.unprotectLocalSecret(std::move(envelope)); }

private:
    WindowsDeviceIdentity m_identity;
};

} // namespace orvik
