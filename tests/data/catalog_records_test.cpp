/*
 * Checks how catalog records are written to key-value maps and read back, and what happens to
 * values that are missing, oddly typed or unreadable. The channel tests share one sample episode
 * and change entries of the record or of its map before reading it again. Two outcomes are kept
 * apart throughout: a value that falls back to a default, and a value that makes fromMap throw.
 * The round trips compare whole records, so a field that is written but not read back shows up
 * there.
 */
#include "core/base/errors.h"
#include "core/base/json.h"
#include "data/models/channel_item.h"
#include "data/models/epg_program.h"
#include "data/models/playlist_source.h"
#include "data/models/series_collection.h"

#include <gtest/gtest.h>

using namespace orvik;

namespace {
// Leaves the id, year, season, episode and both series fields unset, so the tests see defaults and
// derived values. The name carries S01E02 so that a series title can be drawn from it.
ChannelItem episode()
{
    ChannelItem item;
    item.sourceId = u"manual:1"_qs;
    item.stableKey = u"abc"_qs;
    item.name = u"Dark S01E02"_qs;
    item.groupName = u"Séries"_qs;
    item.streamUrl = u"http://h/s.mkv"_qs;
    item.kind = ContentKind::series;
    return item;
}
} // namespace

TEST(ChannelItem, MapFormHasTwentyKeysInOrder)
{
    const ValueMap map = episode().toMap();
    // The expected order is not alphabetical, so the map has to keep an order of its own; the JSON
    // text below follows the same order.
    EXPECT_EQ(map.keys(),
              (QStringList{u"id"_qs, u"source_id"_qs, u"stable_key"_qs, u"name"_qs, u"group_name"_qs, u"stream_url"_qs,
                           u"kind"_qs, u"logo_url"_qs, u"tvg_id"_qs, u"description"_qs, u"genre"_qs, u"year"_qs,
                           u"rating"_qs, u"backdrop_url"_qs, u"duration"_qs, u"season"_qs, u"episode"_qs,
                           u"series_title"_qs, u"series_key"_qs, u"is_favorite"_qs}));
    // Unset optional fields come out as null, while an unset duration is -1 and the favourite flag
    // is the number 0. Season and episode stay null although the name holds S01E02: only the
    // series title and key are derived here.
    EXPECT_EQ(json::encode(map),
              uR"({"id":null,"source_id":"manual:1","stable_key":"abc","name":"Dark S01E02","group_name":"Séries",)"
              uR"("stream_url":"http://h/s.mkv","kind":"series","logo_url":null,"tvg_id":null,"description":null,)"
              uR"("genre":null,"year":null,"rating":null,"backdrop_url":null,"duration":-1,"season":null,)"
              uR"("episode":null,"series_title":"Dark","series_key":"Dark","is_favorite":0})");
}

TEST(ChannelItem, SeriesTitleAndKeyFollowTheKind)
{
    // A title set on a movie is not written, and its key reads as empty text.
    ChannelItem movie = episode();
    movie.kind = ContentKind::movies;
    movie.seriesTitle = u"Dark"_qs;
    EXPECT_TRUE(movie.toMap().value(u"series_title").isNull());
    EXPECT_EQ(movie.toMap().value(u"series_key").toString(), u"");

    // A title of spaces counts as none, so the title is drawn from the name: "Dark S01E02" gives
    // "Dark".
    ChannelItem blank = episode();
    blank.seriesTitle = u"   "_qs;
    EXPECT_EQ(blank.toMap().value(u"series_title").toString(), u"Dark");

    // An explicit title is trimmed but keeps its bracketed year, and an explicit key wins over one
    // derived from the title.
    ChannelItem keyed = episode();
    keyed.seriesTitle = u" Dark (2017) "_qs;
    keyed.seriesKey = u"xtream-series:9"_qs;
    EXPECT_EQ(keyed.toMap().value(u"series_title").toString(), u"Dark (2017)");
    EXPECT_EQ(keyed.toMap().value(u"series_key").toString(), u"xtream-series:9");
}

TEST(ChannelItem, FromMapAppliesTheReadRules)
{
    ValueMap map = episode().toMap();
    // An unknown kind reads as live, a null duration as -1, and the text "1" is not a set flag,
    // while the number 1.0 is.
    map.insert(u"kind"_qs, u"Movies"_qs);
    map.insert(u"duration"_qs, Value());
    map.insert(u"is_favorite"_qs, u"1"_qs);
    const ChannelItem read = ChannelItem::fromMap(map);
    EXPECT_EQ(read.kind, ContentKind::live);
    EXPECT_EQ(read.duration, -1);
    EXPECT_FALSE(read.isFavorite);
    map.insert(u"is_favorite"_qs, 1.0);
    EXPECT_TRUE(ChannelItem::fromMap(map).isFavorite);

    // A year must be a whole number: 2001.5 throws instead of being cut to 2001.
    ValueMap wrongYear = episode().toMap();
    wrongYear.insert(u"year"_qs, 2001.5);
    EXPECT_THROW(ChannelItem::fromMap(wrongYear), TypeError);
    ValueMap noName = episode().toMap();
    noName.insert(u"name"_qs, Value());
    EXPECT_THROW(ChannelItem::fromMap(noName), TypeError);
    // A kind of the wrong type throws, unlike an unknown text, which falls back to live.
    ValueMap numericKind = episode().toMap();
    numericKind.insert(u"kind"_qs, 2);
    EXPECT_THROW(ChannelItem::fromMap(numericKind), TypeError);
}

TEST(ChannelItem, RoundTripKeepsEverythingButTheDerivedSeriesFields)
{
    ChannelItem item = episode();
    item.id = 42;
    item.year = 2017;
    item.season = 1;
    item.episode = 2;
    item.logoUrl = u"http://h/l.png"_qs;
    item.isFavorite = true;
    // Writing fills in the series title and key from the name, so the record read back differs
    // from the one written in just these two fields.
    ChannelItem expected = item;
    expected.seriesTitle = u"Dark"_qs;
    expected.seriesKey = u"Dark"_qs;
    EXPECT_EQ(ChannelItem::fromMap(json::decode(json::encode(item.toMap())).toMap()), expected);

    // The first argument is the favourite flag, the second the series key; each call sets one and
    // passes std::nullopt for the other.
    const ChannelItem copy = item.copyWith(false, std::nullopt);
    EXPECT_FALSE(copy.isFavorite);
    EXPECT_EQ(copy.copyWith(std::nullopt, u"k"_qs).seriesKey, u"k");
}

TEST(PlaylistSource, DefaultsAndUnreadableTimes)
{
    // An unreadable update time becomes the epoch, whereas an unreadable guide time is left
    // without a value.
    const PlaylistSource source = PlaylistSource::fromMap(
        {{u"id"_qs, u"manual:1"_qs}, {u"name"_qs, u"Lista"_qs}, {u"origin_type"_qs, u"url"_qs},
         {u"updated_at"_qs, u"ontem"_qs}, {u"epg_updated_at"_qs, u"??"_qs}});
    EXPECT_EQ(source.version, 1);
    EXPECT_EQ(source.channelCount, 0);
    EXPECT_EQ(source.contentHash, u"");
    EXPECT_EQ(source.updatedAt, Instant::epoch());
    EXPECT_FALSE(source.epgUpdatedAt);
    EXPECT_THROW(PlaylistSource::fromMap({{u"id"_qs, u"x"_qs}}), TypeError);

    PlaylistSource stored = source;
    // Microseconds must survive: the last six digits, 123456, come out as the fraction of
    // 22:13:20.
    stored.updatedAt = Instant::fromMicros(1700000000123456);
    stored.epgUpdatedAt = Instant::fromMillis(1700000000000);
    const ValueMap map = stored.toMap();
    // The channel count has no key of its own; it is 0 in this record, so the comparison below
    // still holds.
    EXPECT_EQ(map.keys(), (QStringList{u"id"_qs, u"name"_qs, u"origin_type"_qs, u"content_hash"_qs, u"version"_qs,
                                       u"updated_at"_qs, u"epg_url"_qs, u"epg_updated_at"_qs}));
    EXPECT_EQ(map.value(u"updated_at").toString(), u"2023-11-14T22:13:20.123456Z");
    EXPECT_EQ(PlaylistSource::fromMap(map), stored);
}

TEST(SeriesCollection, ReadsFoldersWithDefaults)
{
    // The fractional count is cut, 26.9 to 26, a missing season count is 0, and a missing group
    // name becomes the default one.
    const SeriesCollection folder = SeriesCollection::fromMap(
        {{u"series_title"_qs, u"Dark"_qs}, {u"episode_count"_qs, 26.9}, {u"is_favorite"_qs, 1}, {u"year"_qs, 2017.0}});
    EXPECT_EQ(folder.groupName, u"Séries");
    EXPECT_EQ(folder.episodeCount, 26);
    EXPECT_EQ(folder.seasonCount, 0);
    EXPECT_TRUE(folder.isFavorite);
    EXPECT_EQ(folder.year, 2017);
    EXPECT_FALSE(folder.copyWith(false).isFavorite);
}

TEST(EpgProgram, CurrentIsHalfOpenAndComparedByInstant)
{
    // The start is given at -03:00, so 07:00 there is 10:00 UTC, one hour before the end.
    const EpgProgram program = EpgProgram::fromMap({{u"source_id"_qs, u"s"_qs}, {u"channel_id"_qs, u"c"_qs},
                                                    {u"title"_qs, u"Jornal"_qs},
                                                    {u"starts_at"_qs, u"2024-05-01T07:00:00-03:00"_qs},
                                                    {u"ends_at"_qs, u"2024-05-01T11:00:00Z"_qs}});
    EXPECT_TRUE(program.isCurrentAt(*Instant::parseIso(u"2024-05-01T10:00:00Z")));
    EXPECT_TRUE(program.isCurrentAt(*Instant::parseIso(u"2024-05-01T10:59:59Z")));
    // The end instant is already outside, so of two programs that meet at 11:00 only the later one
    // is current.
    EXPECT_FALSE(program.isCurrentAt(*Instant::parseIso(u"2024-05-01T11:00:00Z")));
    EXPECT_EQ(program.toMap().value(u"starts_at").toString(), u"2024-05-01T10:00:00.000Z");
    EXPECT_EQ(EpgProgram::fromMap(program.toMap()), program);

    // An unreadable time throws here, where a playlist source falls back to a default.
    ValueMap broken = program.toMap();
    broken.insert(u"ends_at"_qs, u"amanhã"_qs);
    EXPECT_THROW(EpgProgram::fromMap(broken), FormatError);
}
