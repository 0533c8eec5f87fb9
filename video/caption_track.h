#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace orvik::video {

// One timed caption of an external subtitle file.
struct CaptionCue {
    std::chrono::milliseconds start{0};
    std::chrono::milliseconds end{0};
    QString text;
    friend bool operator==(const CaptionCue&, const CaptionCue&) = default;
};

namespace detail {
// The cues flattened into consecutive spans, each with the cue it shows, so a lookup
// per position tick is one binary search whatever the cues overlap.
struct CaptionSpans {
    QList<CaptionCue> source; // shares the cues' data: an edit detaches, telling us to rebuild
    std::vector<qint64> starts;
    std::vector<int> shown; // index into source, -1 for a gap
};
} // namespace detail

// A parsed caption file: its cues in file order. The parsers that build it from
// SubRip and WebVTT files are in caption_parsers.h.
struct CaptionTrack {
    QList<CaptionCue> cues;

    // The text of the first cue in file order covering `at` (start inclusive, end
    // exclusive); empty when none does. The spans are built on the first call.
    QString textAt(std::chrono::milliseconds at) const;

    mutable std::shared_ptr<const detail::CaptionSpans> spans = {};
};

} // namespace orvik::video
