#pragma once

#include <QString>

namespace orvik::testing {

// A playlist of `entries` random entries built from the pieces that steer the parse:
// attribute names in both cases, quoting styles (broken ones too), season and episode
// markers, kind words, accents and other scripts, white space of every sort, odd
// durations, relative, unusual and non-http addresses, repeated tvg-ids, stray tags and
// lines without #EXTINF. The same seed gives the same text.
QString randomPlaylist(unsigned seed, int entries, bool withHlsTags = false);

} // namespace orvik::testing
