#pragma once

#include <QByteArray>

namespace orvik::bench {

// A deterministic extended-M3U playlist of `entries` entries shaped like real IPTV
// lists: about 10% live channels with tvg attributes, 60% movies under /movie/ with
// .mp4/.mkv addresses, 30% series episodes ("Show Name S01 E02"), logos, some
// #EXTGRP lines and CRLF line ends, and Portuguese accents.
QByteArray generatePlaylist(int entries, unsigned seed = 42);

} // namespace orvik::bench
