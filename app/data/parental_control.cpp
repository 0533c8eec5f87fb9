/*
 * Recognises adult content by name and turns a parental PIN into a salted credential. Names are
 * folded to words before the markers are tested. Creating and verifying a PIN share one format
 * check and one hash, so both must change together.
 */
#include "data/parental_control.h"

#include "core/base/errors.h"
#include "core/base/hashing.h"
#include "core/base/regex.h"
#include "core/base/text.h"

#include <array>

namespace orvik {

// The plus sign is passed for "18+" and "+18", which the last marker matches literally.
QString normalizedParentalText(QStringView text)
{
    return text::foldToWords(text::trim(text), u"+");
}

bool isRestrictedParentalGroup(std::optional<QStringView> text)
{
    static const std::array<Regex, 7> markers{
        Regex(u"(^|\\s)xxx($|\\s)"),
        Regex(u"(^|\\s)adultos?($|\\s)"),
        Regex(u"(^|\\s)adults?($|\\s)"),
        Regex(u"(^|\\s)eroticos?($|\\s)"),
        Regex(u"(^|\\s)eroticas?($|\\s)"),
        Regex(u"(^|\\s)porn(?:o|ografia)?($|\\s)"),
        Regex(u"(^|\\s)(?:18\\+|\\+18)($|\\s)"),
    };
    const QString normalized = normalizedParentalText(text.value_or(QStringView()));
    // Tested before the markers, because "adult" standing as a whole word would match; missing
    // text counts as unrestricted.
    if (normalized.isEmpty() || normalized.contains(u"adult swim"))
        return false;
    for (const Regex& marker : markers)
        if (marker.test(normalized))
            return true;
    return false;
}

bool isRestrictedParentalItem(const ChannelItem& item)
{
    return isRestrictedParentalGroup(QStringView(item.groupName)) || isRestrictedParentalGroup(QStringView(item.name));
}

bool ParentalPinCredential::isValidPin(QStringView pin)
{
    static const Regex pattern(u"^\\d{4}$");
    return pattern.test(pin);
}

QString ParentalPinCredential::hashOf(QStringView salt, QStringView pin)
{
    // Stored hashes depend on this exact layout, so changing it stops existing PINs from matching.
    return hashing::sha256Hex(salt.toString() + u':' + pin.toString());
}

ParentalPinCredential ParentalPinCredential::create(QStringView pin)
{
    if (!isValidPin(pin))
        throw FormatError(QStringLiteral("O PIN deve ter exatamente quatro números."));
    QString salt = secure::base64Url(secure::randomBytes(18));
    QString hash = hashOf(salt, pin);
    return ParentalPinCredential(std::move(salt), std::move(hash));
}

bool ParentalPinCredential::verify(QStringView pin) const
{
    if (!isValidPin(pin))
        return false;
    const QString candidate = hashOf(m_salt, pin);
    // Equal lengths keep the loop's index inside both strings.
    if (candidate.size() != m_pinHash.size())
        return false;
    // Gathers differing bits without an early exit: 'a' against 'b' gives 0x61 ^ 0x62 = 3, which
    // later equal characters cannot clear.
    char16_t difference = 0;
    for (qsizetype i = 0; i < candidate.size(); ++i)
        difference |= candidate[i].unicode() ^ m_pinHash[i].unicode();
    return difference == 0;
}

} // namespace orvik
