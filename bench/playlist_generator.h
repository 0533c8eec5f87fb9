#pragma once

#include <QByteArray>

namespace orvik::bench {

// How much each entry of a generated playlist carries.
enum class PlaylistLines {
    // Logos, tvg names, long addresses and #EXTGRP lines, as real lists have: about
    // 260 bytes an entry, so past about 600,000 entries a playlist passes the
    // downloader's 150 MiB cap.
    full,
    // The same entries (names, groups, kinds, keys) with short addresses and no logos
    // or tvg names: about 105 bytes an entry, so a million entries stay under the cap.
    lean,
};

// A deterministic extended-M3U playlist of `entries` entries shaped like real IPTV
// lists: about 10% live channels with tvg attributes, 60% movies under /movie/ with
// .mp4/.mkv addresses, 30% series episodes ("Show Name S01 E02"), logos, some
// #EXTGRP lines and CRLF line ends, and Portuguese accents.
QByteArray generatePlaylist(int entries, unsigned seed = 42, PlaylistLines lines = PlaylistLines::full);

} // namespace orvik::bench
