/*
 * Works out the adaptive format from a stream address's text alone, without a request, and spaces
 * out reopening attempts by a fixed table. Neither function keeps state.
 */
#include "services/dns/stream_playback_policy.h"

#include <algorithm>
#include <array>

namespace orvik {

QString streamFormatHintName(StreamFormatHint hint)
{
    switch (hint) {
    case StreamFormatHint::hls: return QStringLiteral("hls");
    case StreamFormatHint::dash: return QStringLiteral("dash");
    case StreamFormatHint::ss: return QStringLiteral("ss");
    }
    return {};
}

std::optional<StreamFormatHint> streamFormatHint(const Url& uri)
{
    const QString path = uri.path().toLower();
    const QString query = uri.query().toLower();
    if (path.endsWith(u".m3u8"))
        return StreamFormatHint::hls;
    // Tested before the DASH rules, so a path ending in ".mpd" with "output=hls" in its query is
    // taken as HLS.
    if (query.contains(u"output=hls"))
        return StreamFormatHint::hls;
    if (path.endsWith(u".mpd"))
        return StreamFormatHint::dash;
    if (query.contains(u"output=dash"))
        return StreamFormatHint::dash;
    if (path.endsWith(u".ism") || path.contains(u".ism/manifest"))
        return StreamFormatHint::ss;
    return std::nullopt;
}

std::chrono::milliseconds StreamRecoveryPolicy::retryDelay(int attempt)
{
    using namespace std::chrono_literals;
    static constexpr std::array<std::chrono::milliseconds, 4> delays{1000ms, 2000ms, 4000ms, 8000ms};
    // Attempt 1 reads index 0 (1 s); attempt 9 is clamped to index 3 (8 s).
    return delays[static_cast<std::size_t>(std::clamp(attempt - 1, 0, 3))];
}

} // namespace orvik
