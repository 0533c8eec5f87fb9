#pragma once

#include "data/models/channel_item.h"

#include <QList>

#include <optional>

namespace orvik::player {

// The episode after `current` in `queue`: the entry right after the first one that is
// `current` (same id, or same source and stable key for entries without ids); none
// when `current` is not there or is the last.
std::optional<ChannelItem> nextEpisodeInQueue(const ChannelItem& current, const QList<ChannelItem>& queue);

} // namespace orvik::player
