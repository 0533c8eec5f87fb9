#pragma once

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

// An address as the log may show it: scheme, host, a non-default port, "/*" and the
// lower-cased ending of the last path segment. Never the path, the query or the user
// information: panel addresses carry the user's name and password there.
QString safeStreamDescription(const Url& address);

} // namespace orvik::player
