/*
 * Pure helpers for the player's transport: bounded seek targets, the split between live and other
 * items, and clock text, each worked out from its arguments alone.
 */
#include "player_rules.h"

#include <algorithm>

namespace orvik::player {

std::chrono::milliseconds vodSeekTarget(std::chrono::milliseconds duration, std::chrono::milliseconds delta,
                                        std::chrono::milliseconds position)
{
    // std::clamp needs a low bound no higher than the high one, so a negative duration becomes 0
    // first.
    const qint64 upper = std::max<qint64>(0, duration.count());
    return std::chrono::milliseconds{std::clamp<qint64>(position.count() + delta.count(), 0, upper)};
}

bool usesVodTransportControls(const ChannelItem& item)
{
    return item.kind != ContentKind::live;
}

QString playbackTimeText(std::chrono::milliseconds time)
{
    const qint64 total = std::max<qint64>(0, time.count()) / 1000;
    // 3,725,000 ms is 3725 s: 1 h, 2 min and 5 s, shown as 1:02:05.
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 seconds = total % 60;
    const auto two = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(two(minutes), two(seconds));
    return QStringLiteral("%1:%2").arg(two(minutes), two(seconds));
}

} // namespace orvik::player
