#pragma once

#include "core/base/url.h"
#include "core/base/value.h"
#include "data/models/catalog_text.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace orvik {

struct XtreamDirectCredentials;

// Panels answer with loosely typed JSON: ids arrive as numbers or texts, counts as
// texts, years inside dates. These turn such values into bounded texts and numbers,
// so nothing a panel sends can grow an item past what the screens and the database
// expect.
namespace xtream {

// Length caps of the texts taken from panel answers.
inline constexpr int kTextCap = 500;
inline constexpr int kNameCap = int(kCatalogTextCap); // names, group names and titles, as every import cuts them
inline constexpr int kLongTextCap = 4000;   // plots, backdrops, logos of the export
inline constexpr int kRatingCap = 40;
inline constexpr int kLanguageCap = 80;
inline constexpr int kLabelCap = 160;
inline constexpr int kAddressCap = 8192;    // stream and subtitle addresses

// The text form of a value: numbers in decimal, null as empty, booleans as
// "true"/"false", lists and maps as compact JSON.
QString textForm(const Value& value);
// The text form trimmed; none when empty; cut to its first `max` characters as
// cappedText cuts.
std::optional<QString> text(const Value& value, int max = kTextCap);
// The text form as a decimal integer (optional sign, surrounding white space).
std::optional<qint64> integer(const Value& value);
// The first element of a non-empty list; any other value itself.
Value first(const Value& value);
// The first 19xx or 20xx standing alone in the text form.
std::optional<qint64> year(const Value& value);
// The first member of `names` whose value is not null (null when none).
Value firstPresent(const ValueMap& row, std::initializer_list<QStringView> names);
// The stream id of a panel row: its "stream_id", else "num", "id", "channel_id".
std::optional<QString> streamId(const ValueMap& row);

// An address the panel offers for a stream, relative ones taken against the
// server; only http and https addresses with a host are accepted.
std::optional<Url> directPlaybackSource(const Value& value, const XtreamDirectCredentials& credentials);
// The artwork address unchanged, or none when it is malformed or would store the
// account's user name or password inside an item.
std::optional<QString> safeArtwork(const std::optional<QString>& address, const XtreamDirectCredentials& credentials);
// Letters and digits only, lower-cased; "ts" when nothing remains.
QString safeExtension(QStringView text);
// Category names as panels and exports spell them differently: trimmed,
// lower-cased, accents folded, white space collapsed.
QString normalizedCategory(QStringView name);

} // namespace xtream
} // namespace orvik
