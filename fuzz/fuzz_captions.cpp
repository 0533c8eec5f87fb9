// Caption files from servers and users: every cue kept has text and does not end
// before it starts, and the track shows at each moment what a plain walk over the
// cues in file order shows.
#include "fuzz_support.h"

#include "video/caption_parsers.h"

#include <set>

using namespace orvik;
using orvik::fuzz::show;
using std::chrono::milliseconds;

namespace {

QString shownByWalk(const video::CaptionTrack& track, milliseconds at)
{
    for (const video::CaptionCue& cue : track.cues)
        if (cue.start <= at && at < cue.end)
            return cue.text;
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::InputReader input(data, size);
    const bool webVtt = input.byte() & 1;
    const QString text = fuzz::utf8Text(input.rest());
    const video::CaptionTrack track = webVtt ? video::parseWebVtt(text) : video::parseSubRip(text);

    std::set<qint64> moments = {0, -1};
    for (const video::CaptionCue& cue : track.cues) {
        FUZZ_CHECK(cue.end >= cue.start, "a cue ends before it starts: " + show(text));
        FUZZ_CHECK(!cue.text.isEmpty(), "a cue without text: " + show(text));
        for (qint64 edge : {cue.start.count(), cue.end.count()})
            moments.insert({edge - 1, edge, edge + 1});
    }
    // Every edge of every cue and both sides of it; a few thousand at most.
    int probed = 0;
    for (qint64 moment : moments) {
        if (++probed > 4000)
            break;
        const QString shown = track.textAt(milliseconds(moment));
        const QString expected = shownByWalk(track, milliseconds(moment));
        FUZZ_CHECK(shown == expected, "at " + std::to_string(moment) + " ms the track shows " + show(shown)
                                          + " instead of " + show(expected) + "\nin " + show(text));
    }
    return 0;
}
