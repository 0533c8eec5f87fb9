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
class Instant {
public:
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

    // Reads the ISO-8601 forms that stored records and guides use: a date, then
    // optionally 'T' or a space and hours[:minutes[:seconds[.fraction]]], then
    // optionally 'Z' or ±hh[[:]mm]. Without a zone the time is local time.
    static std::optional<Instant> parseIso(QStringView text);

    friend constexpr auto operator<=>(Instant, Instant) = default;

private:
    constexpr explicit Instant(qint64 micros) : m_micros(micros) {}
    static constexpr qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
    qint64 m_micros = 0;
};

} // namespace orvik
