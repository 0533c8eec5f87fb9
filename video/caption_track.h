#pragma once

#include <QList>
#include <QString>

#include <chrono>

namespace orvik::video {

// One timed caption of an external subtitle file.
struct CaptionCue {
    std::chrono::milliseconds start{0};
    std::chrono::milliseconds end{0};
    QString text;
    friend bool operator==(const CaptionCue&, const CaptionCue&) = default;
};

// A parsed caption file: its cues in file order. The parsers that build it from
// SubRip and WebVTT files live with the subtitle feature.
struct CaptionTrack {
    QList<CaptionCue> cues;

    // The text of the first cue covering `at` (start inclusive, end exclusive); empty
    // when none does.
    QString textAt(std::chrono::milliseconds at) const;
};

} // namespace orvik::video
