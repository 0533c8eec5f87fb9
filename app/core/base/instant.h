#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

namespace orvik {

// A point in time as microseconds since the Unix epoch, UTC. Qt's QDateTime keeps
// milliseconds only, while source ids ("manual:" + microseconds) and the stored
// time form need microseconds.
//
// Instants lie in the years 0000 to 9999: the stored form has four digits for the
// year, and an instant beyond them is clamped to the nearest end when it is made, so
// that every written time reads back.
class Instant {
public:
    // 0000-01-01T00:00:00.000Z and 9999-12-31T23:59:59.999999Z.
    static constexpr qint64 minMicros = -62167219200LL * 1000000;
    static constexpr qint64 maxMicros = 253402300800LL * 1000000 - 1;

    constexpr Instant() = default;
    static constexpr Instant fromMicros(qint64 micros) { return Instant(micros); }
    static constexpr Instant fromMillis(qint64 millis) { return Instant(millis * 1000); }
    static Instant fromDateTime(const QDateTime& dateTime);
    static Instant now();
    static constexpr Instant epoch() { return Instant(0); }

    constexpr qint64 micros() const { return m_micros; }
    constexpr qint64 millis() const { return floorDiv(m_micros, 1000); }
    qint64 seconds() const { return floorDiv(m_micros, 1000000); }
    QDateTime toUtc() const;
    QDateTime toLocal() const;

    constexpr Instant plusMicros(qint64 delta) const { return Instant(m_micros + delta); }
    constexpr Instant plusMillis(qint64 delta) const { return Instant(m_micros + delta * 1000); }
    constexpr Instant plusSeconds(qint64 delta) const { return Instant(m_micros + delta * 1000000); }

    // The stored form, YYYY-MM-DDTHH:MM:SS.mmmZ, with three more fractional digits
    // when the instant has microseconds. Every writer of a time column uses it, so
    // SQL can compare stored times as text.
    QString toIsoString() const;
    // The same text in a buffer of its own, for writers that bind it straight away.
    class IsoText {
    public:
        QStringView view() const { return QStringView(m_chars, m_size); }

    private:
        friend class Instant;
        char16_t m_chars[27];
        qsizetype m_size = 0;
    };
    IsoText isoText() const;

    // Reads the ISO-8601 forms that stored records and guides use: a date, then
    // optionally 'T' or a space and hours[:minutes[:seconds[.fraction]]], then
    // optionally 'Z' or ±hh[[:]mm]. Without a zone the time is local time. A time
    // outside the years 0000 to 9999 in UTC is refused.
    static std::optional<Instant> parseIso(QStringView text);

    friend constexpr auto operator<=>(Instant, Instant) = default;

private:
    static std::optional<Instant> inRange(qint64 micros);
    constexpr explicit Instant(qint64 micros)
        : m_micros(micros < minMicros ? minMicros : micros > maxMicros ? maxMicros : micros)
    {
    }
    static constexpr qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
    qint64 m_micros = 0;
};

} // namespace orvik
