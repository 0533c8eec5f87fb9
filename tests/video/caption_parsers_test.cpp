/*
 * Runs literal SubRip and WebVTT text through the two parsers and compares the cues that come out,
 * then asks a hand-built CaptionTrack for its text at chosen times. The parser tests are tables in
 * which a flag picks the parser and SCOPED_TRACE names the failing row. The track test uses no
 * parser, so a failure there points at the lookup.
 */
#include "video/caption_parsers.h"

#include <gtest/gtest.h>

using namespace orvik::video;
using namespace std::chrono_literals;

namespace {

// The cues are the complete expected result, in order and with end times; an empty list means the
// parser must yield no cue.
struct ParseCase {
    const char* name;
    bool webVtt;
    QString text;
    QList<CaptionCue> cues;
};

} // namespace

TEST(CaptionParsers, ReadWhatRealFilesHold)
{
    // 01:02:03,040 is 3600000 + 120000 + 3000 + 40 = 3723040 ms. A short fraction counts as a
    // decimal, so 6,5 is 6500 ms and 7,25 is 7250 ms. Minute 61 is out of range and drops its cue.
    // Where no blank line parts two cues, the number above the next timing line must not join the
    // text before it.
    const QList<ParseCase> cases = {
        {"SubRip with CRLF", false, u"1\r\n00:00:01,000 --> 00:00:02,500\r\nOlá, mundo\r\n"_qs,
         {{1000ms, 2500ms, u"Olá, mundo"_qs}}},
        {"WebVTT without hours", true, u"WEBVTT\n\n00:01.000 --> 00:02.500\nOlá, mundo\n"_qs,
         {{1000ms, 2500ms, u"Olá, mundo"_qs}}},
        {"two lines, tags and style overrides", false,
         u"7\n01:02:03,040 --> 01:02:04,000 X1:10 X2:20\n{\\an8}<i>Primeira</i>\n<font color=\"red\">segunda</font>\n"_qs,
         {{3723040ms, 3724000ms, u"Primeira\nsegunda"_qs}}},
        {"no blank line between cues", false,
         u"1\n00:00:01,000 --> 00:00:02,000\num\n2\n00:00:03,000 --> 00:00:04,000\ndois\n"_qs,
         {{1000ms, 2000ms, u"um"_qs}, {3000ms, 4000ms, u"dois"_qs}}},
        {"empty, reversed and broken cues left out", false,
         u"1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:05,000 --> 00:00:04,000\nvolta\n3\n00:61:00,000 --> 00:62:00,000\nx\n"
         u"4\n0:00:06,5 --> 0:00:07,25\ncurto\n"_qs,
         {{6500ms, 7250ms, u"curto"_qs}}},
        {"WebVTT notes, identifiers, settings, voices and entities", true,
         u"\xFEFF" u"WEBVTT - título\nKind: captions\n\nNOTE isto não aparece\n\nSTYLE\n::cue { color: red }\n\n"
         u"abertura\n00:00:01.000 --> 00:00:02.000 align:start line:0\n<v Ana>Tom &amp; Jerry &lt;3</v>\n\n"
         u"01:00.500 --> 01:01.000\n<c.amarelo>oi</c> <00:01:00.700>tchau\n"_qs,
         {{1000ms, 2000ms, u"Tom & Jerry <3"_qs}, {60500ms, 61000ms, u"oi tchau"_qs}}},
        {"nothing usable", true, u"WEBVTT\n\nNOTE só comentário\n"_qs, {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CaptionTrack track = c.webVtt ? parseWebVtt(c.text) : parseSubRip(c.text);
        EXPECT_EQ(track.cues, c.cues);
    }
}

// Markup that never closes stays as text, and a closing mark ends the markup opened
// first, however much markup lies between. Long lines of opening marks are read in one
// pass: a megabyte of them parses as fast as a megabyte of words.
TEST(CaptionParsers, UnclosedMarkupStaysText)
{
    auto subRip = [](const QString& line) { return u"1\n00:00:01,000 --> 00:00:02,000\n"_qs + line + u'\n'; };
    auto webVtt = [](const QString& line) { return u"WEBVTT\n\n00:01.000 --> 00:02.000\n"_qs + line + u'\n'; };
    const QString many = QString(1 << 20, u'<');
    // 524288 marks of two characters each, so this line is as long as the 1048576 characters
    // above.
    const QString overrides = QStringLiteral("{\\").repeated(1 << 19);
    // In a<b<c>d the first < pairs with the first >, so <b<c> goes and "ad" stays. In {\a<b}c>d
    // the override opened first and ends at }, which leaves the later > as plain text.
    const QList<std::tuple<const char*, bool, QString, QString>> cases = {
        {"an open tag", false, u"x<y"_qs, u"x<y"_qs},
        {"tags before an open one", false, u"<i>um</i> < dois"_qs, u"um < dois"_qs},
        {"a tag over another's start", false, u"a<b<c>d"_qs, u"ad"_qs},
        {"an override over a tag's start", false, u"{\\a<b}c>d"_qs, u"c>d"_qs},
        {"a tag over an override's start", false, u"{\\a}<b{\\c>d}e{\\f}g"_qs, u"d}eg"_qs},
        {"an open override", false, u"{\\an8}{\\b1 <i>oi</i>"_qs, u"{\\b1 oi"_qs},
        {"WebVTT keeps braces", true, u"{\\an8}<b>oi &amp; <tchau"_qs, u"{\\an8}oi & <tchau"_qs},
        {"a megabyte of <", false, many, many},
        {"a megabyte of < in WebVTT", true, many, many},
        {"a megabyte of {\\", false, overrides, overrides},
        {"a megabyte of < closed at the end", false, many + u">fim"_qs, u"fim"_qs},
        {"a megabyte of {\\ closed at the end", false, overrides + u"}fim"_qs, u"fim"_qs},
        {"a megabyte of < and {\\ closed by turns", false, QStringLiteral("<{\\>}").repeated(1 << 18) + u"<"_qs,
         u"}"_qs.repeated(1 << 18) + u"<"_qs},
    };
    for (const auto& [name, isWebVtt, line, shown] : cases) {
        SCOPED_TRACE(name);
        const CaptionTrack track = isWebVtt ? parseWebVtt(webVtt(line)) : parseSubRip(subRip(line));
        // Stops the test before cues[0] is read from an empty list.
        ASSERT_EQ(track.cues.size(), 1);
        EXPECT_EQ(track.cues[0].text, shown);
    }
}

TEST(CaptionTrack, ShowsTheFirstCoveringCueInFileOrder)
{
    // The cues are out of time order on purpose. Start is inclusive and end exclusive: at 2000 ms
    // "um" has ended and "dois" shows. At 6500 ms "longa" hides "dentro" because it stands earlier
    // in the list.
    CaptionTrack track{{{5000ms, 9000ms, u"longa"_qs}, {1000ms, 2000ms, u"um"_qs}, {2000ms, 3000ms, u"dois"_qs},
                        {6000ms, 7000ms, u"dentro"_qs}, {8000ms, 8000ms, u"vazia"_qs}}};
    const QList<std::pair<std::chrono::milliseconds, QString>> cases = {
        {-1ms, {}}, {999ms, {}}, {1000ms, u"um"_qs}, {1999ms, u"um"_qs}, {2000ms, u"dois"_qs}, {3000ms, {}},
        {5000ms, u"longa"_qs}, {6500ms, u"longa"_qs}, {8000ms, u"longa"_qs}, {9000ms, {}}, {100000ms, {}}};
    for (const auto& [at, text] : cases) {
        SCOPED_TRACE(at.count());
        EXPECT_EQ(track.textAt(at), text);
    }
    // An edit of the cues is seen by the next lookup.
    track.cues[1].text = u"mudou"_qs;
    // Lookups have already run on this track, so an answer remembered from before the edit would
    // fail here.
    EXPECT_EQ(track.textAt(1500ms), u"mudou");
    track.cues.clear();
    EXPECT_EQ(track.textAt(1500ms), QString());
}
