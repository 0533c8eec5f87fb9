#pragma once

#include "core/base/errors.h"
#include "core/base/url.h"
#include "services/network/http_client.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace orvik {

struct FreePairingSession {
    QString pairingId;
    QString code;      // what the user types on the other device
    QString pollToken; // bearer token of the poll and the acknowledgement
    QDateTime expiresAt; // local time
    Url portalUrl;       // empty when the server names none
};

struct FreePairingUrlPayload {
    QString name;
    QString url;
};

struct FreePairingFilePayload {
    QString name;
    QByteArray bytes;
};

struct FreePairingXtreamPayload {
    QString name;
    QString serverUrl;
    QString username;
    QString password;
    QString output; // "m3u8" or "ts"
};

// What another device sent; the dialog hands each kind to its own import.
using FreePairingPayload = std::variant<FreePairingUrlPayload, FreePairingFilePayload, FreePairingXtreamPayload>;

// Every pairing failure; the dialog shows the sentence as it stands.
class FreePairingException : public OrvikError {
public:
    using OrvikError::OrvikError;
};

struct PairingLimits {
    std::chrono::milliseconds headLimit{15000};
    // A file arrives whole in base64 before the import's own 10 MiB check: room for
    // 10 MiB in base64 (13,981,016 bytes) and the JSON around it.
    qint64 bodyCap = 13981016 + 65536;
    // Refusals are read only for their "error" sentence.
    qint64 errorBodyCap = 65536;
    std::chrono::milliseconds errorBodyChunkLimit{15000};
};

// The client side of pairing on the control server: open a session, poll it until a
// playlist arrives, acknowledge the receipt.
class FreePairingService {
public:
    FreePairingService(QStringView baseUrl, std::unique_ptr<HttpClient> client, PairingLimits limits = {});

    QCoro::Task<FreePairingSession> createSession();
    // None while nothing has been sent.
    QCoro::Task<std::optional<FreePairingPayload>> poll(FreePairingSession session);
    QCoro::Task<void> acknowledge(FreePairingSession session);
    void close();

    const Url& baseUri() const { return m_baseUri; }

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };

    QCoro::Task<Answer> request(QByteArray method, QString path, std::optional<QString> token,
                                QList<int> accepted, bool readBody = true);

    Url m_baseUri;
    std::unique_ptr<HttpClient> m_client;
    PairingLimits m_limits;
};

} // namespace orvik
