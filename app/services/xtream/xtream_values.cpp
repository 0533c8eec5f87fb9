/*
 * Reduces loosely typed panel values to text first and draws the rest from that: text, integer and
 * year all work on what textForm returns. firstPresent picks a field out of a row, and streamId
 * hands its pick to text, so ids leave here as texts. The two address functions parse and check
 * before answering, directPlaybackSource with the resolved address and safeArtwork with the text
 * it was given. Input that can't be read gives an empty optional, except in safeExtension, which
 * has a fallback.
 */
#include "services/xtream/xtream_values.h"

#include "core/base/json.h"
#include "core/base/regex.h"
#include "core/base/text.h"
#include "services/xtream/xtream_credentials.h"

#include <QLocale>
#include <cmath>

namespace orvik::xtream {

QString textForm(const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null: return QString();
    case Value::Type::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Value::Type::Int: return QString::number(value.toInt());
    case Value::Type::Double: {
        const double d = value.toDouble();
        // Infinity and NaN have no decimal form, so they become empty text and text then reports
        // nothing.
        if (!std::isfinite(d))
            return QString();
        // Whole doubles keep their ".0", so "5.0" is never mistaken for the id 5.
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d)) + QStringLiteral(".0");
        // The shortest digits that read back as the same double, so 0.1 stays "0.1" without a tail
        // of rounding digits.
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case Value::Type::String: return value.toString();
    case Value::Type::List:
    case Value::Type::Map: return json::encode(value);
    }
    return QString();
}

std::optional<QString> text(const Value& value, int max)
{
    if (value.isNull())
        return std::nullopt;
    QString trimmed = text::trim(textForm(value));
    if (trimmed.isEmpty())
        return std::nullopt;
    // Trimming has already happened, so surrounding white space doesn't use up the cap; a text of
    // exactly max passes uncut.
    if (trimmed.size() > max)
        return cappedText(trimmed, max).toString();
    return trimmed;
}

std::optional<qint64> integer(const Value& value)
{
    if (value.isInt())
        return value.toInt();
    const QString trimmed = text::trim(textForm(value));
    QStringView digits = trimmed;
    if (digits.startsWith(u'+') || digits.startsWith(u'-'))
        digits = digits.sliced(1);
    if (digits.isEmpty())
        return std::nullopt;
    // Only ASCII digits may follow the single optional sign: " +42 " gives 42, while the double
    // 5.0 arrives as "5.0" and stops at the dot.
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    // Digits alone can still overflow: 9223372036854775808 passes the loop, but is one too large
    // for qint64.
    bool ok = false;
    const qint64 parsed = QStringView(trimmed).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return parsed;
}

Value first(const Value& value)
{
    if (value.isList() && !value.toList().isEmpty())
        return value.toList().first();
    return value;
}

std::optional<qint64> year(const Value& value)
{
    // The word boundaries need the four digits to stand apart: "2019-05-01" gives 2019, "12019"
    // gives nothing.
    static const Regex pattern(u"\\b(?:19|20)\\d{2}\\b");
    const QString form = textForm(value);
    const auto match = pattern.firstMatch(form);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0).toLongLong();
}

Value firstPresent(const ValueMap& row, std::initializer_list<QStringView> names)
{
    for (QStringView name : names) {
        const Value* found = row.find(name);
        // A null field falls through to the next name, but an empty text counts as present and
        // ends the search.
        if (found && !found->isNull())
            return *found;
    }
    return Value();
}

std::optional<QString> streamId(const ValueMap& row)
{
    return text(firstPresent(row, {u"stream_id", u"num", u"id", u"channel_id"}));
}

std::optional<Url> directPlaybackSource(const Value& value, const XtreamDirectCredentials& credentials)
{
    const auto address = text(value, kAddressCap);
    if (!address)
        return std::nullopt;
    auto parsed = Url::parse(*address);
    if (!parsed)
        return std::nullopt;
    // Resolving comes before the scheme and host checks, so a relative address is judged by what
    // it becomes.
    if (!parsed->hasScheme())
        parsed = credentials.baseUrl().resolved(*parsed);
    if (!parsed->isHttp() || parsed->host().isEmpty())
        return std::nullopt;
    return parsed;
}

namespace {

bool hasStrayPercent(QStringView text)
{
    const auto isHex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        // The length test runs first and keeps both look-aheads in range: in "%4" the index 2 is
        // already past the end.
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))
            return true;
    }
    return false;
}

bool containsSecret(const QString& lowered, const QString& secret)
{
    // An empty text is contained in every text, so without this an account with an empty field
    // would lose all artwork.
    if (secret.isEmpty())
        return false;
    // The form-encoded spelling (a space as '+') is how a query would carry it.
    return lowered.contains(text::lower(secret)) || lowered.contains(text::lower(url::encodeComponent(secret)))
        || lowered.contains(text::lower(url::formEncode(secret)));
}

} // namespace

std::optional<QString> safeArtwork(const std::optional<QString>& address, const XtreamDirectCredentials& credentials)
{
    if (!address || address->isEmpty() || hasStrayPercent(*address))
        return std::nullopt;
    const auto parsed = Url::parse(*address);
    if (!parsed || !parsed->isHttp() || parsed->host().isEmpty())
        return std::nullopt;
    // Both sides are lower-cased, so the escapes "%2F" and "%2f" compare equal.
    const QString lowered = text::lower(*address);
    if (containsSecret(lowered, credentials.username) || containsSecret(lowered, credentials.password))
        return std::nullopt;
    return address;
}

QString safeExtension(QStringView value)
{
    QString out;
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            out += c;
        else if (u >= u'A' && u <= u'Z')
            out += QChar(u + (u'a' - u'A'));
    }
    return out.isEmpty() ? QStringLiteral("ts") : out;
}

QString normalizedCategory(QStringView name)
{
    QString folded = text::foldAccents(text::lower(text::trim(name)));
    // Lower-casing ran earlier, so only the small forms need replacing here: " ÅSA  Film " becomes
    // "asa film".
    for (QChar& c : folded) {
        if (c == u'å')
            c = u'a';
        else if (c == u'ñ')
            c = u'n';
    }
    return text::collapseWhiteSpace(folded);
}

} // namespace orvik::xtream
