// Stored times and guide times: whatever parseIso accepts lies in the years 0000 to
// 9999 and its stored form reads back to the same instant; the plain extended forms
// give what Qt's own calendar arithmetic gives.
#include "fuzz_support.h"

#include "core/base/instant.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

using namespace orvik;
using orvik::fuzz::show;

namespace {

// The instant of "YYYY-MM-DDTHH:MM:SS[.fff]Z|±HH:MM" by Qt's calendar, for years from
// 1 (QDate has no year 0); none for other texts or invalid dates.
std::optional<qint64> referenceMicros(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,6}))?(?:(Z)|([+-])(\\d{2}):(\\d{2}))\\z"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    if (number(1) < 1 || !date.isValid() || !time.isValid())
        return std::nullopt;
    int offsetSeconds = 0;
    if (match.captured(8).isEmpty()) {
        if (number(10) > 23 || number(11) > 59)
            return std::nullopt;
        offsetSeconds = (match.captured(9) == u"-" ? -1 : 1) * (number(10) * 3600 + number(11) * 60);
    }
    const QString fraction = match.captured(7);
    const qint64 micros = fraction.isEmpty() ? 0 : (fraction + QString(6 - fraction.size(), u'0')).toLongLong();
    const QDateTime utc(date, time, QTimeZone::utc());
    return (utc.toMSecsSinceEpoch() - qint64(offsetSeconds) * 1000) * 1000 + micros;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzz::utf8Text(fuzz::bytesOf(data, size));
    const std::optional<Instant> parsed = Instant::parseIso(text);
    const std::optional<qint64> reference = referenceMicros(text);
    if (reference) {
        const bool inRange = *reference >= Instant::minMicros && *reference <= Instant::maxMicros;
        FUZZ_CHECK(parsed.has_value() == inRange, show(text) + " refused or accepted against the calendar");
        if (parsed)
            FUZZ_CHECK(parsed->micros() == *reference,
                       show(text) + " read as " + std::to_string(parsed->micros()) + ", the calendar says "
                           + std::to_string(*reference));
    }
    if (!parsed)
        return 0;
    FUZZ_CHECK(parsed->micros() >= Instant::minMicros && parsed->micros() <= Instant::maxMicros, show(text));
    const QString stored = parsed->toIsoString();
    FUZZ_CHECK(stored.size() == 24 || stored.size() == 27, show(stored));
    const std::optional<Instant> again = Instant::parseIso(stored);
    FUZZ_CHECK(again == parsed, show(text) + " is stored as " + show(stored) + ", which reads back otherwise");
    return 0;
}
