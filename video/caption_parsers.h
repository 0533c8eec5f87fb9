#pragma once

#include "caption_track.h"

#include <QString>
#include <QStringView>

namespace orvik::video {

// The component's caption parsers. Both are lenient about what real files hold
// (CRLF, missing blank lines, cue numbers, hours of one digit, positions after the
// timing) and keep only what a caption line shows: markup tags are dropped, WebVTT
// entities decoded, lines joined by "\n". Cues without text or with an end before
// their start are left out; an empty track means the file had no usable cue.
CaptionTrack parseSubRip(QStringView text);
CaptionTrack parseWebVtt(QStringView text);

} // namespace orvik::video
