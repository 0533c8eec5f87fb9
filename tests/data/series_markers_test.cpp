/*
 * Holds the hand-written matchers for episode and season markers to the regular expressions for
 * the same patterns, and the title functions to a plainer rule built on those expressions. A text
 * goes through both sides, and the two matches are compared as short strings, so a failure shows
 * the differing positions or numbers. Fixed names cover chosen edge cases, and seeded random names
 * made of marker letters, digits and separators cover their combinations.
 */
#include "data/series_markers.h"
#include "data/series_naming.h"

#include <gtest/gtest.h>
#include <random>

using namespace orvik;
using series_markers::Match;

namespace {
std::string describe(const std::optional<Match>& match)
{
    if (!match)
        return "none";
    // A match from 5 to 11 with numbers 1 and 2 reads "5..11 1/2"; without a second number it ends
    // in "-", which keeps it distinct from "none".
    return std::to_string(match->start) + ".." + std::to_string(match->end) + " " + std::to_string(match->first) + "/"
        + (match->second ? std::to_string(*match->second) : std::string("-"));
}

// Called through ASSERT_NO_FATAL_FAILURE: it stops at the first pattern that differs.
void expectSameAsRegex(QStringView text)
{
    for (int i = 0; i < series_markers::kEpisodePatternCount; ++i) {
        const auto byHand = series_markers::episode(i, text);
        const auto byRegex = series_markers::viaRegex(series_markers::episodeRegex(i), text);
        ASSERT_EQ(describe(byHand), describe(byRegex)) << "pattern " << i << " on \"" << text.toString().toStdString()
                                                       << "\"";
    }
    ASSERT_EQ(describe(series_markers::season(text)), describe(series_markers::viaRegex(series_markers::seasonRegex(), text)))
        << "season on \"" << text.toString().toStdString() << "\"";
}
} // namespace

TEST(SeriesMarkers, HandMatchersAgreeWithThePatternsOnTrickyNames)
{
    // U+017F is a case variant of s under Unicode folding, and U+00A0 and U+0085 stand where white
    // space may: places where a hand-written character test can part from a regular expression.
    for (const char16_t* text :
         {u"Dark S01E02", u"dark s1 e2", u"S01-E02", u"S01 - E02", u"S01_ E 02", u"S01.EP03", u"s01ep3x", u"S123E4",
          u"S01E1234", u"S01E12a", u"aS01E02", u"_S01E02", u"éS01E02", u"ſ01E02", u"aſ01E02", u"T2 E3", u"t 2  ep  3",
          u"S1E", u"S1 E P3", u"S1 EP 3 S2E4", u"S01E02S03E04", u"S01\u00A0E02", u"S01\u0085E02", u"S1-.E2", u"S1--E2",
          u"The Office T02", u"S1", u"S12x", u"Canal 24 Horas", u"Temporada 2 Episódio 5", u"season 4 episode 12",
          u"2x05", u"Dark 2 x 10", u"Show S01 capítulo 7", u"", u"S", u"SE1"})
        ASSERT_NO_FATAL_FAILURE(expectSameAsRegex(text));
}

TEST(SeriesMarkers, HandMatchersAgreeWithThePatternsOnRandomNames)
{
    const char16_t alphabet[] = u"sStTeEpPxX0123456789    -_.:|aé\u00A0\u017F\u0085";
    // std::size counts the terminating null, which must not be drawn as a letter.
    const int letters = static_cast<int>(std::size(alphabet)) - 1;
    // The fixed seed yields the same names on each run, so a failure can be reproduced.
    std::mt19937 random(20261216);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int length = static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i)
            text += QChar(alphabet[random() % letters]);
        ASSERT_NO_FATAL_FAILURE(expectSameAsRegex(text));
    }
}

namespace {
// The title rule with the regular expressions and a copy at every step.
QString plainTitle(QStringView name, std::optional<QStringView> explicitTitle)
{
    // Cuts the text at its season marker. When nothing is left before the marker, as with a match
    // at position 0, the text comes back whole, so the result does not become empty here.
    auto withoutSeason = [](const QString& text) {
        if (const auto match = series_markers::viaRegex(series_markers::seasonRegex(), text)) {
            const QString before = SeriesNaming::clean(QStringView(text).first(match->start));
            if (!before.isEmpty())
                return before;
        }
        return text;
    };
    // A missing explicit title and one that cleans to nothing both fall back to the name.
    QString cleaned = SeriesNaming::clean(explicitTitle.value_or(QStringView()));
    if (cleaned.isEmpty())
        cleaned = SeriesNaming::clean(name);
    if (cleaned.isEmpty())
        return SeriesNaming::untitledSeries;
    // Index order matters: the first pattern whose match leaves text on either side decides the
    // title. A match that covers everything passes the turn to the next pattern.
    for (int i = 0; i < series_markers::kEpisodePatternCount; ++i) {
        const auto match = series_markers::viaRegex(series_markers::episodeRegex(i), cleaned);
        if (!match)
            continue;
        // Positions refer to the cleaned text, not to the name. Text before the marker wins over
        // text after it.
        const QString before = SeriesNaming::clean(QStringView(cleaned).first(match->start));
        if (!before.isEmpty())
            return withoutSeason(before);
        const QString after = SeriesNaming::clean(QStringView(cleaned).sliced(match->end));
        if (!after.isEmpty())
            return withoutSeason(after);
    }
    return withoutSeason(cleaned);
}
} // namespace

// Titles are built as views of the name, copied only where white space collapses.
TEST(SeriesMarkers, TitlesAgreeWithThePlainRule)
{
    const char16_t alphabet[] = u"sStTeEx0123 \u00A0\u2003-_.:|()[]\"aéD\u0085";
    const int letters = static_cast<int>(std::size(alphabet)) - 1;
    std::mt19937 random(1216);
    // One scratch serves all rounds, so anything left over from an earlier title would show up as
    // a mismatch.
    SeriesNaming::TitleScratch scratch;
    for (int round = 0; round < 20000; ++round) {
        QString name;
        QString explicitTitle;
        for (int i = static_cast<int>(random() % 16); i > 0; --i)
            name += QChar(alphabet[random() % letters]);
        for (int i = round % 3 == 0 ? static_cast<int>(random() % 8) : 0; i > 0; --i)
            explicitTitle += QChar(alphabet[random() % letters]);
        // Of 15 rounds, 3, 6, 9 and 12 can pass a non-empty explicit title; rounds 0, 5 and 10
        // pass none, and the rest pass an empty one.
        const std::optional<QStringView> given = round % 5 == 0 ? std::nullopt : std::optional<QStringView>(explicitTitle);
        const QString expected = plainTitle(name, given);
        ASSERT_EQ(SeriesNaming::titleFrom(name, given), expected) << name.toStdString();
        ASSERT_EQ(SeriesNaming::titleView(name, given, scratch), expected) << name.toStdString();
    }
}
