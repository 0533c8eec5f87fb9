/*
 * Turns the cues' start and end edges into sorted spans in one sweep, then finds a position's
 * caption by binary search. The const lookup fills and renews this cache itself. Concurrent calls
 * on one track therefore need a lock outside.
 */
#include "caption_track.h"

#include <algorithm>
#include <set>

namespace orvik::video {

namespace {

std::shared_ptr<const detail::CaptionSpans> buildSpans(const QList<CaptionCue>& cues)
{
    auto spans = std::make_shared<detail::CaptionSpans>();
    spans->source = cues;
    struct Edge {
        qint64 at;
        bool opens;
        int cue;
    };
    std::vector<Edge> edges;
    edges.reserve(size_t(cues.size()) * 2);
    for (int i = 0; i < cues.size(); ++i) {
        // With its end before its start, a cue would be erased before it is inserted and stay
        // active for good.
        if (cues[i].start >= cues[i].end)
            continue;
        edges.push_back({cues[i].start.count(), true, i});
        edges.push_back({cues[i].end.count(), false, i});
    }
    // Ties may fall in any order: the loop applies all edges of one time before reading the set.
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
    spans->starts.reserve(edges.size());
    spans->shown.reserve(edges.size());
    // Cues covering the current span, by file order: the first one is shown.
    std::set<int> active;
    for (size_t i = 0; i < edges.size();) {
        const qint64 at = edges[i].at;
        for (; i < edges.size() && edges[i].at == at; ++i) {
            if (edges[i].opens)
                active.insert(edges[i].cue);
            else
                active.erase(edges[i].cue);
        }
        const int shown = active.empty() ? -1 : *active.begin();
        // Cues 0-5000 and 3000-8000 give starts 0, 5000, 8000 showing 0, 1, -1; 3000 adds no span.
        if (!spans->shown.empty() && spans->shown.back() == shown)
            continue;
        spans->starts.push_back(at);
        spans->shown.push_back(shown);
    }
    return spans;
}

} // namespace

QString CaptionTrack::textAt(std::chrono::milliseconds at) const
{
    // `source` keeps the old buffer alive, so its address cannot be reused by a different list.
    if (!spans || spans->source.constData() != cues.constData() || spans->source.size() != cues.size())
        spans = buildSpans(cues);
    const auto& starts = spans->starts;
    const auto after = std::upper_bound(starts.begin(), starts.end(), at.count());
    if (after == starts.begin())
        return {};
    const int shown = spans->shown[size_t(after - starts.begin()) - 1];
    return shown < 0 ? QString() : spans->source[shown].text;
}

} // namespace orvik::video
