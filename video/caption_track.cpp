#include "caption_track.h"

namespace orvik::video {

QString CaptionTrack::textAt(std::chrono::milliseconds at) const
{
    for (const CaptionCue& cue : cues) {
        if (cue.start <= at && at < cue.end)
            return cue.text;
    }
    return {};
}

} // namespace orvik::video
