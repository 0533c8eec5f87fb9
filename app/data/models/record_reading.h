#pragma once

#include "core/base/value.h"

#include <QString>
#include <optional>

// Typed reads from a map form with the records' rules: a required key that is
// missing or of the wrong type fails with a TypeError; optional keys give none when
// missing or null and fail when they hold another type.
namespace orvik::records {

QString requiredText(const ValueMap& map, QStringView key);
std::optional<QString> optionalText(const ValueMap& map, QStringView key);
// Integers only (a double fails), none when missing or null.
std::optional<qint64> optionalInteger(const ValueMap& map, QStringView key);
// Any number truncated to an integer, none when missing or null.
std::optional<qint64> optionalNumberTruncated(const ValueMap& map, QStringView key);

// The same reads of one field already found (null when the key is missing), for
// records read from another form than a map, a table row for one.
QString requiredText(const Value* value, QStringView key);
std::optional<QString> optionalText(const Value* value, QStringView key);
std::optional<qint64> optionalInteger(const Value* value, QStringView key);

} // namespace orvik::records
