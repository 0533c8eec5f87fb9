/*
 * Finds the entry that follows a given one by walking the queue once from the front.
 */
#include "episode_queue.h"

namespace orvik::player {

std::optional<ChannelItem> nextEpisodeInQueue(const ChannelItem& current, const QList<ChannelItem>& queue)
{
    for (qsizetype i = 0; i < queue.size(); ++i) {
        const ChannelItem& entry = queue[i];
        // Two missing ids do not match; such entries are compared by source and key instead.
        const bool sameId = entry.id && current.id && *entry.id == *current.id;
        const bool sameKey = entry.sourceId == current.sourceId && entry.stableKey == current.stableKey;
        if (!sameId && !sameKey)
            continue;
        if (i + 1 >= queue.size())
            return std::nullopt;
        return queue[i + 1];
    }
    return std::nullopt;
}

} // namespace orvik::player
