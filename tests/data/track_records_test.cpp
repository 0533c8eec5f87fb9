/*
 * Checks how channel items and playback track settings become storage keys and JSON text, and
 * which stored input decoding accepts, drops or refuses. Items come from one builder with a fixed
 * source id, so keys differ through kind, stable key or name alone. Decoding tests feed JSON
 * literals in, compare the fields or the exact error message, and then encode again to fix the
 * written form. The tests share no state and can run in any order.
 */
#include "core/base/errors.h"
#include "core/base/hashing.h"
#include "data/models/item_keys.h"
#include "data/models/track_records.h"

#include <gtest/gtest.h>

using namespace orvik;

namespace {
// Leaves the series key unset, so a series item made here gets its track key from its name.
ChannelItem make(ContentKind kind, const char16_t* stableKey, const char16_t* name)
{
    ChannelItem item;
    item.sourceId = u"manual:1"_qs;
    item.stableKey = QString::fromUtf16(stableKey);
    item.name = QString::fromUtf16(name);
    item.kind = kind;
    return item;
}

template <typename F>
QString formatErrorOf(F&& f)
{
    // Catches FormatError alone; any other exception type leaves this function and fails the test
    // that called it.
    try {
        f();
    } catch (const FormatError& error) {
        return error.message();
    }
    // Stands for a call that did not throw, so the comparison with an expected message fails with
    // a readable text.
    return QStringLiteral("<no format error>");
}
} // namespace

TEST(ItemKeys, HashSourceAndStableKey)
{
    const ChannelItem item = make(ContentKind::movies, u"abc", u"Filme");
    // The key is the SHA-256 of source id and stable key joined by "|". The name takes no part,
    // and the next check shows that letter case in the stable key does.
    EXPECT_EQ(itemKey(item), hashing::sha256Hex(QByteArray("manual:1|abc")));
    EXPECT_NE(itemKey(item), itemKey(make(ContentKind::movies, u"ABC", u"Filme")));
    // Settings of one item share the same hash, and the prefix keeps them apart.
    EXPECT_EQ(MediaTrackCapabilities::settingKeyFor(item), u"media_track_capabilities:"_qs + itemKey(item));
    EXPECT_EQ(ExternalSubtitleAttachment::settingKeyFor(item), u"external_subtitle:"_qs + itemKey(item));
}

TEST(ItemKeys, TrackChoiceKeysServeAWholeSeries)
{
    const auto first = PlaybackTrackPreference::settingKeyFor(make(ContentKind::series, u"e1", u"Dark S01E01"));
    const auto second = PlaybackTrackPreference::settingKeyFor(make(ContentKind::series, u"e2", u"Dark S01E02"));
    // Stops here when there is no key, because the optional is dereferenced below.
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    // Both names reduce to the title "Dark", so the hashed text holds the title in place of the
    // stable key.
    EXPECT_EQ(*first, u"playback_tracks:"_qs + hashing::sha256Hex(QByteArray("manual:1|series|Dark")));

    ChannelItem blankKey = make(ContentKind::series, u"e3", u"Dark S02E01");
    // A series key of blanks counts as absent. The title then comes from "Dark S02E01", which also
    // shows that the season does not split the key.
    blankKey.seriesKey = u"  "_qs;
    EXPECT_EQ(PlaybackTrackPreference::settingKeyFor(blankKey), first);

    // Movies with the same name still get separate keys, as their stable keys differ.
    EXPECT_NE(PlaybackTrackPreference::settingKeyFor(make(ContentKind::movies, u"m1", u"A")),
              PlaybackTrackPreference::settingKeyFor(make(ContentKind::movies, u"m2", u"A")));
    // Live channels have no track key, so callers must handle an empty result.
    EXPECT_FALSE(PlaybackTrackPreference::settingKeyFor(make(ContentKind::live, u"l", u"Canal")));
}

TEST(MediaTrackCapabilities, DecodeMergeAndEncode)
{
    // Counts are read leniently: the text "2" becomes 2, the negative count is dropped, and 1.9 is
    // cut to 1.
    const auto read = MediaTrackCapabilities::decode(
        uR"({"audioTrackCount":"2","embeddedSubtitleTrackCount":-1,"externalSubtitleCount":1.9,"checkedAt":"2024-01-01T10:00:00.000Z"})");
    EXPECT_EQ(read.audioTrackCount, 2);
    EXPECT_FALSE(read.embeddedSubtitleTrackCount);
    EXPECT_EQ(read.externalSubtitleCount, 1);
    // The check time is required, even when a count is valid.
    EXPECT_EQ(formatErrorOf([] { MediaTrackCapabilities::decode(u"{\"audioTrackCount\":1}"); }),
              u"Data de verificação de faixas inválida.");
    // Valid JSON that is not an object and text that is not JSON give the same message.
    EXPECT_EQ(formatErrorOf([] { MediaTrackCapabilities::decode(u"[1]"); }), u"Informações de faixas inválidas.");
    EXPECT_EQ(formatErrorOf([] { MediaTrackCapabilities::decode(u"{nope"); }), u"Informações de faixas inválidas.");

    const MediaTrackCapabilities at10{2, std::nullopt, std::nullopt, *Instant::parseIso(u"2024-01-01T10:00:00Z")};
    const MediaTrackCapabilities at11{1, 3, std::nullopt, *Instant::parseIso(u"2024-01-01T11:00:00Z")};
    // Audio has 2 and 1 and stays at 2, embedded subtitles come from the one side that knows them,
    // and the time is the later one.
    const auto merged = at10.merge(at11);
    EXPECT_EQ(merged.audioTrackCount, 2);
    EXPECT_EQ(merged.embeddedSubtitleTrackCount, 3);
    EXPECT_EQ(merged.checkedAt, at11.checkedAt);
    EXPECT_TRUE(merged.hasSubtitles());
    EXPECT_FALSE(at10.hasSubtitles());
    // Unknown counts are left out of the JSON, not written as null.
    EXPECT_EQ(at10.encode(), u"{\"audioTrackCount\":2,\"checkedAt\":\"2024-01-01T10:00:00.000Z\"}");
    EXPECT_EQ(MediaTrackCapabilities::decode(merged.encode()), merged);
}

TEST(PlaybackTrackPreference, DropsUnusableChoices)
{
    // The audio choice holds nothing but blanks and vanishes, " por " is trimmed, and the text
    // "true" does not count as the boolean.
    const auto read = PlaybackTrackPreference::decode(
        uR"({"audio":{"id":" ","language":"  ","label":""},"subtitle":{"language":" por "},"subtitleDisabled":"true"})");
    EXPECT_FALSE(read.audio);
    ASSERT_TRUE(read.subtitle);
    EXPECT_FALSE(read.subtitleDisabled);
    EXPECT_EQ(read.encode(), u"{\"subtitle\":{\"language\":\"por\"},\"subtitleDisabled\":false}");
    // The outer parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((PlaybackTrackChoice{u" "_qs, u" "_qs, u" "_qs}.toJson().size()), 0);
    EXPECT_EQ(formatErrorOf([] { PlaybackTrackPreference::decode(u"\"x\""); }), u"Preferência de faixa inválida.");
    // An id of the wrong type throws, unlike the wrongly typed subtitleDisabled above, which reads
    // as false.
    EXPECT_THROW(PlaybackTrackPreference::decode(u"{\"audio\":{\"id\":3}}"), TypeError);
    EXPECT_TRUE(PlaybackTrackPreference::decode(u"{\"subtitleDisabled\":true}").subtitleDisabled);
}

TEST(PlaybackLanguagePreference, ExactNamesOrBrazilianPortuguese)
{
    EXPECT_EQ(playbackLanguagePreferenceFromStorage(u"english"), PlaybackLanguagePreference::english);
    // Stored names match by exact case; an unknown or missing one falls back to Brazilian
    // Portuguese.
    EXPECT_EQ(playbackLanguagePreferenceFromStorage(u"English"), PlaybackLanguagePreference::portugueseBrazil);
    EXPECT_EQ(playbackLanguagePreferenceFromStorage(std::nullopt), PlaybackLanguagePreference::portugueseBrazil);
    EXPECT_EQ(playbackLanguagePreferenceLabel(PlaybackLanguagePreference::original), u"Original / não alterar");
}

TEST(ExternalSubtitleFormat, JudgedByThePath)
{
    using F = ExternalSubtitleFormat;
    EXPECT_EQ(externalSubtitleFormatFromFileName(u"legenda.SRT?token=1"), F::subRip);
    // The query is cut off before the extension is judged, so the ".srt" after the question mark
    // has no say.
    EXPECT_EQ(externalSubtitleFormatFromFileName(u"https://h/sub.vtt?x=a.srt"), F::webVtt);
    EXPECT_EQ(externalSubtitleFormatFromFileName(u"Filme.srt"), F::subRip);
    EXPECT_EQ(externalSubtitleFormatFromFileName(u"x.vtt"), F::webVtt);
    EXPECT_FALSE(externalSubtitleFormatFromFileName(u"x.ass"));
}

TEST(ExternalSubtitleAttachment, DecodeChecksInOrder)
{
    EXPECT_EQ(formatErrorOf([] { ExternalSubtitleAttachment::decode(u"[]"); }), u"Legenda externa inválida.");
    // Both the path and the format are bad here; the format message shows that the format is
    // checked before completeness.
    EXPECT_EQ(formatErrorOf([] { ExternalSubtitleAttachment::decode(u"{\"filePath\":\"\",\"format\":\"ass\"}"); }),
              u"Formato de legenda externa inválido.");
    EXPECT_EQ(formatErrorOf([] {
                  ExternalSubtitleAttachment::decode(u"{\"filePath\":\"/a.srt\",\"label\":\" \",\"format\":\"subRip\","
                                                     u"\"updatedAt\":\"2024-01-01T00:00:00Z\"}");
              }),
              u"Dados de legenda externa incompletos.");
    // A numeric text is refused for the offset, although track counts accept one.
    EXPECT_THROW(ExternalSubtitleAttachment::decode(u"{\"filePath\":\"/a.srt\",\"label\":\"PT\",\"format\":\"subRip\","
                                                    u"\"updatedAt\":\"2024-01-01T00:00:00Z\",\"offsetMilliseconds\":\"5\"}"),
                 TypeError);

    // Accepted with repairs: the path is trimmed, the blank language dropped, the unknown origin
    // read as device, the missing enabled flag taken as true, and 250.7 cut to 250.
    const auto read = ExternalSubtitleAttachment::decode(
        u"{\"filePath\":\" /a.srt \",\"label\":\"PT\",\"language\":\"  \",\"format\":\"webVtt\",\"origin\":\"cloud\","
        u"\"offsetMilliseconds\":250.7,\"updatedAt\":\"2024-01-01T00:00:00Z\"}");
    EXPECT_EQ(read.filePath, u"/a.srt");
    EXPECT_FALSE(read.language);
    EXPECT_EQ(read.origin, ExternalSubtitleOrigin::device);
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.offsetMilliseconds, 250);
    EXPECT_EQ(read.encode(), u"{\"filePath\":\"/a.srt\",\"label\":\"PT\",\"format\":\"webVtt\",\"origin\":\"device\","
                             u"\"enabled\":true,\"offsetMilliseconds\":250,\"updatedAt\":\"2024-01-01T00:00:00.000Z\"}");
    EXPECT_EQ(ExternalSubtitleAttachment::decode(read.encode()), read);

    // The offset is not passed, so the copy keeps 250 while the time and the enabled flag change.
    const auto moved = read.copyWith(Instant::fromMillis(5), false);
    EXPECT_FALSE(moved.enabled);
    EXPECT_EQ(moved.offsetMilliseconds, 250);
    EXPECT_EQ(moved.updatedAt, Instant::fromMillis(5));
}
