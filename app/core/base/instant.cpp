/*
 * Converts points in time between a microsecond count, Qt's date type and ISO text. Writing splits
 * the count into a day number and a time within the day, then turns the day into a calendar date.
 * Reading walks the text once with a cursor, checks the fields, and goes back through the day
 * number when a zone is given or through Qt's local time when none is. The two day conversions
 * must stay exact inverses, or a written time would read back as another.
 */
#include "core/base/instant.h"

#include <QTimeZone>
#include <algorithm>
#include <chrono>

namespace orvik {

Instant Instant::fromDateTime(const QDateTime& dateTime)
{
    // The last three digits of the count are zero here, so such an instant is written in the
    // short, millisecond form.
    return Instant(dateTime.toMSecsSinceEpoch() * 1000);
}

Instant Instant::now()
{
    using namespace std::chrono;
    return Instant(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

QDateTime Instant::toUtc() const
{
    return QDateTime::fromMSecsSinceEpoch(millis(), Qt::UTC);
}

QDateTime Instant::toLocal() const
{
    return QDateTime::fromMSecsSinceEpoch(millis());
}

namespace {
// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Counts the year from March, so that a leap day falls at its end and cannot shift the months
    // before it. January and February belong to the year before.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
    // negative years: year -1 lies in era -1, not 0.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 0000-03-01 to 1970-01-01. For 1970-01-01 the year is 1969,
    // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

struct Civil {
    qint64 year;
    unsigned month;
    unsigned day;
};

constexpr Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days gathered so far, so that dividing by 365 gives the year within the
    // era. Day 0 has doe 135080, which gives 134991 / 365 = 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 y = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

bool isLeap(qint64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(qint64 y, unsigned m)
{
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

class Cursor {
public:
    explicit Cursor(QStringView text) : m_text(text) {}
    bool atEnd() const { return m_pos >= m_text.size(); }
    // A null character stands for the end, so `take` and comparisons with a real character fail
    // there without a bounds check of their own.
    QChar peek() const { return atEnd() ? QChar() : m_text[m_pos]; }
    bool take(QChar c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    bool isDigit() const { return !atEnd() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9'; }
    // Reads exactly n digits.
    std::optional<int> digits(int n)
    {
        // A failed read may already have moved past some digits, so callers give up on the text
        // instead of trying another form.
        int value = 0;
        for (int i = 0; i < n; ++i) {
            if (!isDigit())
                return std::nullopt;
            value = value * 10 + (m_text[m_pos++].unicode() - u'0');
        }
        return value;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};
} // namespace

std::optional<Instant> Instant::inRange(qint64 micros)
{
    // Must run before the constructor, which would clamp an outside value to the nearest end and
    // hide that it was refused.
    if (micros < minMicros || micros > maxMicros)
        return std::nullopt;
    return Instant(micros);
}

namespace {
// Writes `value` as exactly `width` decimal digits ending just before `end`.
char16_t* putDigits(char16_t* end, qint64 value, int width)
{
    // Fills from the right, padding with zeros: 7 in width 2 becomes 07. Digits beyond the width
    // are dropped.
    for (int i = 0; i < width; ++i) {
        *--end = char16_t(u'0' + value % 10);
        value /= 10;
    }
    return end;
}
} // namespace

Instant::IsoText Instant::isoText() const
{
    // Filled digit by digit into a fixed-width buffer: a guide stores two times per
    // programme, and formatting through printf cost more than the whole insert.
    const qint64 days = floorDiv(m_micros, 86400LL * 1000000);
    const qint64 inDay = m_micros - days * 86400LL * 1000000;
    const Civil c = civilFromDays(days);
    const qint64 secs = inDay / 1000000;
    const qint64 micro = inDay % 1000000;
    const bool fine = micro % 1000 != 0;
    // YYYY-MM-DDTHH:MM:SS.mmm[uuu]Z
    IsoText out;
    char16_t* const buffer = out.m_chars;
    std::copy_n(u"0000-00-00T00:00:00.000000Z", 27, buffer);
    out.m_size = fine ? 27 : 24;
    putDigits(buffer + 4, c.year, 4);
    putDigits(buffer + 7, c.month, 2);
    putDigits(buffer + 10, c.day, 2);
    putDigits(buffer + 13, secs / 3600, 2);
    putDigits(buffer + 16, secs / 60 % 60, 2);
    putDigits(buffer + 19, secs % 60, 2);
    if (fine)
        putDigits(buffer + 26, micro, 6);
    else
        putDigits(buffer + 23, micro / 1000, 3);
    // In the short form this overwrites a template digit at index 23, right after the
    // milliseconds; in the long form it lands on index 26.
    buffer[out.m_size - 1] = u'Z';
    return out;
}

QString Instant::toIsoString() const
{
    return isoText().view().toString();
}

std::optional<Instant> Instant::parseIso(QStringView text)
{
    Cursor in(text);
    int sign = 1;
    if (in.take(u'-'))
        sign = -1;
    else
        in.take(u'+');
    const auto year = in.digits(4);
    if (!year)
        return std::nullopt;
    // The first dash decides the style of the date: 2024-01-15 and 20240115 pass, 2024-0115 does
    // not.
    const bool extended = in.take(u'-');
    const auto month = in.digits(2);
    if (!month || (extended && !in.take(u'-')))
        return std::nullopt;
    const auto day = in.digits(2);
    if (!day)
        return std::nullopt;
    const qint64 y = sign * *year;
    if (*month < 1 || *month > 12 || *day < 1 || static_cast<unsigned>(*day) > daysInMonth(y, *month))
        return std::nullopt;

    int hour = 0, minute = 0, second = 0;
    qint64 micro = 0;
    std::optional<int> offsetMinutes;
    if (in.take(u'T') || in.take(u't') || in.take(u' ')) {
        const auto h = in.digits(2);
        if (!h)
            return std::nullopt;
        hour = *h;
        const bool colon = in.take(u':');
        if (colon || in.isDigit()) {
            const auto m = in.digits(2);
            if (!m)
                return std::nullopt;
            minute = *m;
            const bool colon2 = in.take(u':');
            // Seconds must follow the style of the minutes. 12:30:45 and 123045 pass; 1230:45 is
            // refused below, and 12:3045 leaves digits that fail the end check.
            if ((colon2 && colon) || (!colon && in.isDigit())) {
                const auto s = in.digits(2);
                if (!s)
                    return std::nullopt;
                second = *s;
                if (in.take(u'.') || in.take(u',')) {
                    if (!in.isDigit())
                        return std::nullopt;
                    // The first digit counts 100000 microseconds, so .5 is 500000. After six
                    // digits the scale is 0 and further ones are read but add nothing.
                    qint64 scale = 100000;
                    while (in.isDigit()) {
                        const int digit = *in.digits(1);
                        micro += digit * scale;
                        scale /= 10;
                    }
                }
            } else if (colon2) {
                return std::nullopt;
            }
        }
        // Hour 24 is allowed only as 24:00:00, which comes out as midnight of the next day.
        if (hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second || micro)))
            return std::nullopt;
        if (in.take(u'Z') || in.take(u'z')) {
            offsetMinutes = 0;
        } else if (in.peek() == u'+' || in.peek() == u'-') {
            const int zoneSign = in.take(u'-') ? -1 : (in.take(u'+'), 1);
            const auto zh = in.digits(2);
            if (!zh)
                return std::nullopt;
            int zm = 0;
            const bool zcolon = in.take(u':');
            if (zcolon || in.isDigit()) {
                const auto m = in.digits(2);
                if (!m)
                    return std::nullopt;
                zm = *m;
            }
            if (*zh > 23 || zm > 59)
                return std::nullopt;
            offsetMinutes = zoneSign * (*zh * 60 + zm);
        }
    }
    // A zone is read only after a time, so a bare date followed by Z stops here.
    if (!in.atEnd())
        return std::nullopt;

    const qint64 daySeconds = static_cast<qint64>(hour) * 3600 + minute * 60 + second;
    if (offsetMinutes) {
        // The offset is subtracted to reach UTC: 12:00+02:00 becomes 10:00Z. This can move a time
        // across the year limits, so the range is checked on the result.
        const qint64 epochSeconds = daysFromCivil(y, *month, *day) * 86400 + daySeconds - *offsetMinutes * 60LL;
        return inRange(epochSeconds * 1000000 + micro);
    }
    // No zone: a local wall-clock time.
    QDateTime local(QDate(static_cast<int>(y), *month, *day), QTime(0, 0));
    if (!local.isValid())
        return std::nullopt;
    local = local.addSecs(daySeconds);
    return inRange(local.toMSecsSinceEpoch() * 1000 + micro);
}

} // namespace orvik
