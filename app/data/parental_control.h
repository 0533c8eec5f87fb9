#pragma once

#include "data/models/channel_item.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace orvik {

// Adult content is recognised by markers ("xxx", "adultos", "+18", ...) standing as
// whole words in a group name or an item name; "adult swim" never is.
QString normalizedParentalText(QStringView text);
bool isRestrictedParentalGroup(std::optional<QStringView> text);
bool isRestrictedParentalItem(const ChannelItem& item);

// The salted four-digit PIN. Only the salt and the hash are kept (in two settings);
// the PIN itself never is.
class ParentalPinCredential {
public:
    ParentalPinCredential(QString salt, QString pinHash) : m_salt(std::move(salt)), m_pinHash(std::move(pinHash)) {}

    static bool isValidPin(QStringView pin);
    // Fails with a FormatError when the PIN is not four ASCII digits.
    static ParentalPinCredential create(QStringView pin);
    // Never fails: an invalid PIN simply does not match. Compares in constant time.
    bool verify(QStringView pin) const;

    const QString& salt() const { return m_salt; }
    const QString& pinHash() const { return m_pinHash; }

private:
    static QString hashOf(QStringView salt, QStringView pin);
    QString m_salt;
    QString m_pinHash;
};

} // namespace orvik
