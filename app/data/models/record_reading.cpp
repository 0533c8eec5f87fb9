/*
 * Reads typed fields out of a map and throws a TypeError naming the key when the type is wrong.
 * The map versions look the field up and hand the pointer to the pointer versions, which hold the
 * rules; optionalNumberTruncated does both steps itself.
 */
#include "data/models/record_reading.h"

#include "core/base/errors.h"

namespace orvik::records {

namespace {
// Marked noreturn because the callers go on to read the value right after the check, which is
// valid only if this call does not come back.
[[noreturn]] void wrongType(QStringView key, const char* expected)
{
    throw TypeError(QStringLiteral("O campo \"%1\" deveria ser %2.").arg(key, QString::fromUtf8(expected)));
}
} // namespace

QString requiredText(const ValueMap& map, QStringView key)
{
    return requiredText(map.find(key), key);
}

std::optional<QString> optionalText(const ValueMap& map, QStringView key)
{
    return optionalText(map.find(key), key);
}

std::optional<qint64> optionalInteger(const ValueMap& map, QStringView key)
{
    return optionalInteger(map.find(key), key);
}

QString requiredText(const Value* value, QStringView key)
{
    // Null is rejected here along with a missing key, unlike in the optional reads.
    if (!value || !value->isString())
        wrongType(key, "um texto");
    return value->toString();
}

std::optional<QString> optionalText(const Value* value, QStringView key)
{
    if (!value || value->isNull())
        return std::nullopt;
    if (!value->isString())
        wrongType(key, "um texto");
    return value->toString();
}

std::optional<qint64> optionalInteger(const Value* value, QStringView key)
{
    if (!value || value->isNull())
        return std::nullopt;
    if (!value->isInt())
        wrongType(key, "um número inteiro");
    return value->toInt();
}

std::optional<qint64> optionalNumberTruncated(const ValueMap& map, QStringView key)
{
    const Value* value = map.find(key);
    if (!value || value->isNull())
        return std::nullopt;
    if (!value->isNumber())
        wrongType(key, "um número");
    return value->toInt();
}

} // namespace orvik::records
