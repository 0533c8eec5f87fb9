#pragma once

#include "core/base/instant.h"

#include <QHash>
#include <QtGlobal>

#include <optional>

namespace orvik {

// Turns wall-clock times of the device's zone into UTC for guides whose times carry
// no zone. Asking the system's zone rules costs microseconds per date, and a guide
// holds hundreds of thousands of dates over a few days: the offset is asked once per
// wall-clock hour and reused, except in the hours around a change of offset (a
// daylight-saving change), whose dates are each converted by the system as before,
// so every result is the one the system would give.
class LocalWallClock {
public:
    // `wallSeconds` counts seconds of wall time since 1970-01-01 00:00.
    Instant toUtc(qint64 wallSeconds);

    // The system's own conversion, date by date.
    static Instant systemToUtc(qint64 wallSeconds);

private:
    // Per wall hour: the offset (wall minus UTC) when it holds for the whole hour and
    // a few hours around it, or none when the hour lies near a change.
    QHash<qint64, std::optional<qint64>> m_offsets;
};

} // namespace orvik
