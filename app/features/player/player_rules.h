#pragma once

#include "core/base/address_redaction.h"
#include "core/base/url.h"
#include "data/models/channel_item.h"

#include <QString>

#include <chrono>

namespace orvik::player {

// Where a ±10 s transport seek lands: position plus delta in whole milliseconds, kept
// between 0 and the duration (0 when the duration is negative).
std::chrono::milliseconds vodSeekTarget(std::chrono::milliseconds duration, std::chrono::milliseconds delta,
                                        std::chrono::milliseconds position);

// Every item that is not live gets the VOD transport (and the track button).
bool usesVodTransportControls(const ChannelItem& item);

// mm:ss below one hour, h:mm:ss from one hour on; fractions dropped.
QString playbackTimeText(std::chrono::milliseconds time);

} // namespace orvik::player
