#pragma once

#include "core/base/value.h"

#include <QCoroTask>
#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace orvik {

// The installation's RSA-2048 key pair; every number is kept as the key file writes it:
// lower-case hexadecimal without prefix or leading zeros.
struct DeviceKeyPair {
    QString n;
    QString e;
    QString d;
    QString p;
    QString q;

    // The key file's map, keys in the file's order.
    ValueMap toJson() const;
    // Throws FormatError("Identidade local incompleta.") for a missing or bad value.
    static DeviceKeyPair fromJson(const ValueMap& map);
    // OpenSSL's generator, seeded by the operating system.
    static DeviceKeyPair generate();
};

// Loads or creates the key pair in "identity/device.json" under the application-support
// folder and protects local secrets with it. The first use of a process loads or makes
// the pair off the UI thread; uses that overlap it share that one flight, so one
// installation never writes two pairs.
class WindowsDeviceIdentity {
public:
    explicit WindowsDeviceIdentity(QString supportFolder);

    QCoro::Task<QString> protectLocalSecret(QString plainText);
    QCoro::Task<QString> unprotectLocalSecret(QString envelope);
    QCoro::Task<DeviceKeyPair> keyPair();

    QString keyFilePath() const;

    // Loads the pair, or sets a damaged file aside (never deleting it: envelopes made
    // with it might yet be recovered) and writes a new one. Blocking.
    static DeviceKeyPair loadOrCreate(const QString& identityFolder);

private:
    struct State {
        std::optional<DeviceKeyPair> cached;
        std::optional<QFuture<DeviceKeyPair>> flight;
    };

    QString m_folder;
    std::shared_ptr<State> m_state; // shared with running coroutines
};

} // namespace orvik
