#pragma once

#include "core/base/url.h"

#include <QString>

#include <chrono>
#include <optional>

namespace orvik {

// The client name every stream request sends (player, live preview, offline copies),
// so a server sees one client whichever part of the app asks.
inline constexpr char kStreamUserAgent[] = "Orvik Player/1.0 (Windows)";

// The adaptive format an address carries, as the video component's demuxer hint.
enum class StreamFormatHint { hls, dash, ss };

// "hls", "dash" or "ss".
QString streamFormatHintName(StreamFormatHint hint);

// Which adaptive format the address names. File endings are read from the path only
// and "output=" words from the query only: panel addresses often carry
// "output=hls" on a path that ends in something else.
std::optional<StreamFormatHint> streamFormatHint(const Url& uri);

// Spacing of the player's automatic reopenings.
class StreamRecoveryPolicy {
public:
    // `attempt` counts from 1: 1 s, 2 s, 4 s, then 8 s for every later attempt; a
    // number below 1 waits as the first.
    static std::chrono::milliseconds retryDelay(int attempt);
};

} // namespace orvik
