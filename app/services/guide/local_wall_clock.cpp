#include "services/guide/local_wall_clock.h"

#include <QDateTime>

namespace orvik {

namespace {

constexpr qint64 kHour = 3600;
constexpr qint64 kDay = 86400;
// Wider than any change of offset a zone makes at once, so an hour this far from
// every change cannot be a skipped or a repeated one.
constexpr qint64 kSteadyMargin = 3 * kHour;

qint64 floorDiv(qint64 value, qint64 by)
{
    return value / by - (value % by < 0 ? 1 : 0);
}

// The zone's offset at a UTC instant; unlike the other direction, it has one answer.
qint64 offsetAtUtc(qint64 utcSeconds)
{
    return QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::LocalTime).offsetFromUtc();
}

} // namespace

Instant LocalWallClock::systemToUtc(qint64 wallSeconds)
{
    const qint64 days = floorDiv(wallSeconds, kDay);
    const qint64 secondOfDay = wallSeconds - days * kDay;
    const QDateTime local(QDate(1970, 1, 1).addDays(days), QTime(0, 0).addSecs(int(secondOfDay)), Qt::LocalTime);
    return Instant::fromDateTime(local);
}

Instant LocalWallClock::toUtc(qint64 wallSeconds)
{
    const qint64 hour = floorDiv(wallSeconds, kHour);
    auto found = m_offsets.constFind(hour);
    if (found == m_offsets.constEnd()) {
        const Instant hourStart = systemToUtc(hour * kHour);
        const qint64 hourStartUtc = hourStart.seconds();
        const qint64 offset = hour * kHour - hourStartUtc;
        // The offset must be the zone's at the hour's instants and for a margin on
        // both sides; then no other reading of these wall times exists.
        const bool steady = hourStart.micros() % 1000000 == 0 && offsetAtUtc(hourStartUtc - kSteadyMargin) == offset
                            && offsetAtUtc(hourStartUtc) == offset
                            && offsetAtUtc(hourStartUtc + kHour + kSteadyMargin) == offset;
        found = m_offsets.insert(hour, steady ? std::optional<qint64>(offset) : std::nullopt);
    }
    if (!*found)
        return systemToUtc(wallSeconds);
    return Instant::fromMicros((wallSeconds - **found) * 1000000);
}

} // namespace orvik
