/*
 * Derives series titles, season and episode numbers and card labels from free-form names. A title
 * is first cleaned at its ends, then cut at the first episode marker that leaves some text, then
 * cut at a lone season marker. These steps pass views along instead of strings, and a text goes
 * into scratch storage only when its inner white space had to change. Labels go the other way: the
 * title and markers are taken out and what remains names the episode.
 */
#include "data/series_naming.h"

#include "data/series_markers.h"
#include "core/base/text.h"

#include <array>

namespace orvik {

namespace {

bool isEdge(QChar c)
{
    switch (c.unicode()) {
    case u'"': case u'\'': case u'\u201C': case u'\u201D': case u'\u2018': case u'\u2019':
    case u'-': case u'\u2013': case u'\u2014': case u'|': case u':': case u'\u00B7':
    case u'.': case u'_': case u'/': case u'\\': case u'[': case u']': case u'(': case u')':
        return true;
    default:
        return text::isWhiteSpace(c.unicode());
    }
}

using series_markers::Match;


// Keeps what stands before the season marker, as "Dark S02" gives "Dark". When nothing stands
// before it, the text comes back whole, so a title is never emptied here.
QStringView withoutSeasonMarker(QStringView text, QString& storage)
{
    if (const auto match = series_markers::season(text)) {
        const QStringView before = SeriesNaming::cleanView(text.first(match->start), storage);
        if (!before.isEmpty())
            return before;
    }
    return text;
}

// Expects a text that is not empty and never returns an empty one. "Dark S02 - 1x03" matches at
// "1x03", leaves "Dark S02" and ends as "Dark"; "S01E02 - Dark" has nothing before its marker, so
// the part after it is used; "S01E02" alone comes back unchanged.
QStringView titleWithoutMarkers(QStringView text, SeriesNaming::TitleScratch& scratch)
{
    const series_markers::Finder finder(text);
    for (int i = 0; i < series_markers::kEpisodePatternCount; ++i) {
        const auto match = finder.episode(i);
        if (!match)
            continue;
        const QStringView before = SeriesNaming::cleanView(text.first(match->start), scratch.part);
        if (!before.isEmpty())
            return withoutSeasonMarker(before, scratch.season);
        // Reusing scratch.part is possible because the view before the marker was empty. The
        // season step needs its own string, since the view it is given may point into
        // scratch.part.
        const QStringView after = SeriesNaming::cleanView(text.sliced(match->end), scratch.part);
        if (!after.isEmpty())
            return withoutSeasonMarker(after, scratch.season);
    }
    return withoutSeasonMarker(text, scratch.season);
}

QString replaceWithSpace(const QString& text, const std::optional<Match>& match)
{
    if (!match)
        return text;
    QString out = text;
    out.replace(match->start, match->end - match->start, QStringLiteral(" "));
    return out;
}

} // namespace

QString SeriesNaming::clean(QStringView text)
{
    QString storage;
    const QStringView cleaned = cleanView(text, storage);
    // A collapsed text fills storage completely, so the string itself is returned and its
    // characters are not copied again.
    if (cleaned.data() == storage.constData() && cleaned.size() == storage.size())
        return storage;
    return cleaned.toString();
}

QStringView SeriesNaming::cleanView(QStringView text, QString& storage)
{
    // Brackets are edge characters, but one that pairs with a bracket inside the
    // kept text stays: "Dark (2017) S01E01" is the series "Dark (2017)", and
    // "[4K] Dark" keeps its "[".
    auto closerOf = [](QChar c) { return c == u'(' ? QChar(u')') : c == u'[' ? QChar(u']') : QChar(); };
    auto openerOf = [](QChar c) { return c == u')' ? QChar(u'(') : c == u']' ? QChar(u'[') : QChar(); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isEdge(text[begin])) {
        const QChar closer = closerOf(text[begin]);
        // Only the part not yet cut is searched: "(Dark" loses its bracket, while "(Dark)" keeps
        // both.
        if (!closer.isNull() && text.sliced(begin + 1, end - begin - 1).contains(closer))
            break;
        ++begin;
    }
    while (end > begin && isEdge(text[end - 1])) {
        const QChar opener = openerOf(text[end - 1]);
        if (!opener.isNull() && text.sliced(begin, end - 1 - begin).contains(opener))
            break;
        --end;
    }
    const QStringView kept = text.sliced(begin, end - begin);
    // Most names need no collapsing: one plain space between words.
    bool plain = true;
    for (qsizetype i = 0; i < kept.size() && plain; ++i) {
        const char16_t c = kept[i].unicode();
        // A single inner space passes; a second space in a row, or other white space such as a
        // tab, sends the text to be collapsed into storage.
        if (!(c > 0x20 && c < 0x85) && text::isWhiteSpace(c))
            plain = c == u' ' && i > 0 && kept[i - 1] != u' ' && i + 1 < kept.size();
    }
    if (plain)
        return kept;
    storage = text::trim(text::collapseWhiteSpace(kept));
    return storage;
}

QString SeriesNaming::titleFrom(QStringView name, std::optional<QStringView> explicitTitle)
{
    TitleScratch scratch;
    const QStringView title = titleView(name, explicitTitle, scratch);
    // The fallback is recognised by its address, not its characters, so the shared string is
    // returned without a copy.
    if (title.data() == untitledSeries.constData())
        return untitledSeries;
    return title.toString();
}

QStringView SeriesNaming::titleView(QStringView name, std::optional<QStringView> explicitTitle, TitleScratch& scratch)
{
    QStringView cleaned = cleanView(explicitTitle.value_or(QStringView()), scratch.cleaned);
    if (cleaned.isEmpty())
        cleaned = cleanView(name, scratch.cleaned);
    // Reached when both the explicit title and the name hold nothing but edge characters.
    if (cleaned.isEmpty())
        return untitledSeries;
    return titleWithoutMarkers(cleaned, scratch);
}

EpisodeParts SeriesNaming::episodeParts(QStringView text)
{
    const series_markers::Finder finder(text);
    // Episode patterns go first because they give both numbers; a lone season marker is read only
    // when none of them matches.
    if (const auto match = finder.firstEpisode())
        return {match->first, match->second};
    if (const auto season = finder.season())
        return {season->first, std::nullopt};
    return {};
}

QString SeriesNaming::episodeLabel(std::optional<qint64> episode, QStringView name, std::optional<qint64> season,
                                   QStringView seriesTitle)
{
    QString label = text::trim(name);
    const QString title = text::trim(seriesTitle);
    const QString lowerTitle = text::lower(title);
    // Case is ignored, and an empty title matches with a cut of zero. qMin keeps the cut inside
    // the label, as the length comes from the lowered title.
    if (text::lower(label).startsWith(lowerTitle))
        label = label.sliced(qMin(lowerTitle.size(), label.size()));
    // Each pattern searches what the previous one left, so positions are found afresh each time.
    // The space put in place of a marker keeps the words around it apart, and clean collapses the
    // extra spaces afterwards.
    for (int i = 0; i < series_markers::kEpisodePatternCount; ++i)
        label = replaceWithSpace(label, series_markers::episode(i, label));
    label = clean(replaceWithSpace(label, series_markers::season(label)));
    // With the title "Dark", "Dark S01E02 Segredos" gives "Segredos", while "Dark S01E02" leaves
    // nothing and falls back to the episode number, then the season, then the bare word.
    if (!label.isEmpty() && text::lower(label) != lowerTitle)
        return label;
    if (episode)
        return QStringLiteral("Episódio %1").arg(*episode);
    if (season)
        return QStringLiteral("Temporada %1").arg(*season);
    return QStringLiteral("Episódio");
}

} // namespace orvik
