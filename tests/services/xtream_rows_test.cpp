/*
 * Checks how answers from an Xtream panel turn into catalog rows, items, episodes, subtitle offers
 * and pages, using small inline JSON and playlist texts. Most tests decode a text, hand the rows
 * or lines to one function and compare the result with literal values. The later tests work by
 * comparison instead: the compact row reader is held against the tree decoder, and lazily made
 * pages against a list that was built and sorted in full. The key and the credentials are fixed,
 * so expected addresses can be spelled out; the tests share no changing state and can run in any
 * order.
 */
#include "core/base/json.h"
#include "core/base/errors.h"
#include "services/xtream/xtream_answer_rows.h"
#include "services/xtream/xtream_credentials.h"
#include "services/xtream/xtream_identifiers.h"
#include "services/xtream/xtream_listing.h"
#include "services/xtream/xtream_m3u_export.h"
#include "services/xtream/xtream_metadata.h"
#include "services/xtream/xtream_rows.h"

#include <gtest/gtest.h>

using namespace orvik;

namespace {

// Source ids, stable keys and the orvik-xtream addresses expected below are built from this one
// key, so a change here carries through to them.
const QString kKey = QStringLiteral("3f2b8c1e-9a4d-4e7f-8b6a-1c2d3e4f5a6b");

// Three parts of this account show up in expectations: the user name makes a logo be dropped, the
// server completes a relative address, and "ts" is the extension of live addresses that name none.
XtreamDirectCredentials account()
{
    return XtreamDirectCredentials::normalized(u"http://panel.example:8080", u"joao", u"s3cr3t", u"ts");
}

// Goes through the real decoder, so numbers, escapes and nesting arrive in the types the
// production code sees.
Value parse(const char* text)
{
    return json::decodeUtf8(QByteArray(text));
}

ValueMap row(const char* text)
{
    return parse(text).toMap();
}

// Reduces items to their names, so that one comparison checks both which items were kept and their
// order.
QStringList namesOf(const QList<ChannelItem>& items)
{
    QStringList names;
    for (const auto& item : items)
        names << item.name;
    return names;
}

} // namespace

TEST(XtreamRows, RowsFromTheShapesPanelsSend)
{
    // Entries that are not objects are dropped: the 2 and the "x" go, and two rows stay.
    EXPECT_EQ(xtream::rowsFromValue(parse(R"([{"a":1},2,"x",{"b":2}])")).size(), 2);
    // A list under a known name is taken alone. Joining both lists would give 1 + 2 = 3 rows, so
    // the 2 shows that "streams" won over "data", although it comes later.
    EXPECT_EQ(xtream::rowsFromValue(parse(R"({"total":3,"data":[{"a":1}],"streams":[{"a":1},{"b":2}]})")).size(), 2);
    // Lists under other names are joined in member order.
    const auto joined = xtream::rowsFromValue(parse(R"({"x":[{"n":1}],"y":5,"z":[{"n":2},{"n":3}]})"));
    // Guards the index below, since reading joined[2] from a shorter list would be out of range.
    // The number under "y" adds no row.
    ASSERT_EQ(joined.size(), 3);
    EXPECT_EQ(joined[2].value(u"n"), Value(qint64(3)));
    // An object keyed by id.
    EXPECT_EQ(xtream::rowsFromValue(parse(R"({"10":{"n":1},"11":{"n":2}})")).size(), 2);
    // One member that is not an object is enough for the object not to count as rows keyed by id,
    // so the result is empty and not the single row under "10".
    EXPECT_TRUE(xtream::rowsFromValue(parse(R"({"10":{"n":1},"user":"x"})")).isEmpty());
    EXPECT_TRUE(xtream::rowsFromValue(parse(R"({})")).isEmpty());
    EXPECT_TRUE(xtream::rowsFromValue(parse(R"("text")")).isEmpty());
    EXPECT_TRUE(xtream::rowsFromValue(parse(R"(null)")).isEmpty());
}

TEST(XtreamRows, CategoryCountsAndMembership)
{
    // Counts that cannot be used are passed over: "x" is no number and -1 is negative, so the text
    // "12" under "total" is read as 12.
    EXPECT_EQ(xtream::categoryItemCount(row(R"({"item_count":"x","stream_count":-1,"total":"12"})")), 12);
    EXPECT_EQ(xtream::categoryItemCount(row(R"({"name":"a"})")), 0);

    const QString id = QStringLiteral("7");
    const QString name = QStringLiteral("Esportes");
    // Ids come as text with commas and spaces, as an array of numbers, as text split by | and ; or
    // as one number. Id 7 has to be found in each form.
    EXPECT_TRUE(xtream::belongsToCategory(row(R"({"category_ids":"3, 7"})"), id, name));
    EXPECT_TRUE(xtream::belongsToCategory(row(R"({"category_ids":[3,7]})"), id, name));
    EXPECT_TRUE(xtream::belongsToCategory(row(R"({"categories":"1|7;9"})"), id, name));
    EXPECT_TRUE(xtream::belongsToCategory(row(R"({"category_id":7})"), id, name));
    // Ids are compared whole: 17 and 70 both contain the digit 7, yet neither is category 7.
    EXPECT_FALSE(xtream::belongsToCategory(row(R"({"category_ids":"17, 70"})"), id, name));
    // With no id in the row the category's name decides, without regard to case.
    EXPECT_TRUE(xtream::belongsToCategory(row(R"({"group_name":"ESPORTES"})"), id, name));
    EXPECT_FALSE(xtream::belongsToCategory(row(R"({"category_name":"Filmes"})"), id, name));
}

TEST(XtreamRows, StreamRowBecomesAnItem)
{
    const auto credentials = account();
    // The row is untidy on purpose: the id is a number while rating and seconds are text, the name
    // has spaces around it and the plot is blank.
    const auto item = xtream::streamItem(
        row(R"({"num":1,"stream_id":42,"name":" Canal 1 ","stream_icon":"http://img/joao.png",
                "epg_channel_id":"c1.br","releasedate":"2021-01-01","rating":"4.5",
                "backdrop_path":["http://img/b1.jpg","http://img/b2.jpg"],"duration_secs":"3600","plot":"  "})"),
        kKey, ContentKind::live, QStringLiteral("Esportes"), credentials);
    // The result is optional because a row may make no item; the lines below dereference it.
    ASSERT_TRUE(item);
    EXPECT_EQ(item->sourceId, u"remote:"_qs + kKey);
    EXPECT_EQ(item->stableKey, xtream::stableKey(kKey, ContentKind::live, QStringLiteral("42")));
    EXPECT_EQ(item->name, u"Canal 1");
    EXPECT_EQ(item->groupName, u"Esportes");
    // The address holds the key, the kind, the id and the extension, but neither the server nor
    // the login. The row names no extension, so the account's "ts" is used.
    EXPECT_EQ(item->streamUrl, u"orvik-xtream://"_qs + kKey + u"/live/42?ext=ts"_qs);
    EXPECT_FALSE(item->logoUrl); // carries the user name
    EXPECT_EQ(item->tvgId, u"c1.br");
    // Taken from the year part of "2021-01-01".
    EXPECT_EQ(item->year, 2021);
    EXPECT_EQ(item->rating, u"4.5");
    // Of a list of backdrops the first one is kept.
    EXPECT_EQ(item->backdropUrl, u"http://img/b1.jpg");
    EXPECT_EQ(item->duration, 3600);
    // A plot of nothing but spaces counts as missing, so the field stays unset and does not become
    // an empty text.
    EXPECT_FALSE(item->description);
    EXPECT_FALSE(item->season);

    // A sparse row still makes an item: the missing name gets a placeholder, the extension is put
    // in lower case and the unknown duration is -1.
    const auto movie = xtream::streamItem(row(R"({"stream_id":"9","container_extension":"MKV"})"), kKey,
                                          ContentKind::movies, QStringLiteral("Filmes"), credentials);
    EXPECT_EQ(movie->name, u"Sem nome");
    EXPECT_EQ(movie->streamUrl, u"orvik-xtream://"_qs + kKey + u"/movies/9?ext=mkv"_qs);
    EXPECT_EQ(movie->duration, -1);
    // A movie without an extension falls back to mp4; the account's "ts" does not apply to it.
    EXPECT_EQ(xtream::streamItem(row(R"({"stream_id":"9"})"), kKey, ContentKind::movies, QString(), credentials)
                  ->streamUrl,
              u"orvik-xtream://"_qs + kKey + u"/movies/9?ext=mp4"_qs);
    // An empty id makes no item even though the row has a name, because the address and the stable
    // key are both built from the id.
    EXPECT_FALSE(xtream::streamItem(row(R"({"name":"x","stream_id":""})"), kKey, ContentKind::live, QString(),
                                    credentials));
}

// Names, category names and titles of absurd length are cut to the catalog's cap, as
// every import path cuts them.
TEST(XtreamRows, AbsurdlyLongNamesAreCutToTheCatalogsCap)
{
    // 1 << 20 is 1,048,576 characters, far above the cap of 1000 that the sizes below expect.
    const QString mebibyte(1 << 20, u'x');
    ValueMap stream;
    stream.insert(u"stream_id"_qs, Value(u"7"_qs));
    stream.insert(u"name"_qs, Value(mebibyte));
    stream.insert(u"category_name"_qs, Value(mebibyte));
    ValueMap category;
    category.insert(u"category_id"_qs, Value(u"3"_qs));
    category.insert(u"category_name"_qs, Value(mebibyte));
    // The name asked for is already cut to 1000 while the row still holds the full one. Finding it
    // shows that the comparison is made on cut names; comparing the raw text would miss the
    // category.
    const auto found = xtream::findCategory({category}, QString(1000, u'x'));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->second.size(), 1000);
    // Id 9 appears nowhere in the row, so this match can come from the name alone, again a full
    // name against a cut one.
    EXPECT_TRUE(xtream::belongsToCategory(stream, u"9"_qs, found->second));
    const auto item = xtream::streamItem(stream, kKey, ContentKind::live, found->second, account());
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name.size(), 1000);
    EXPECT_EQ(item->groupName.size(), 1000);

    ValueMap series;
    series.insert(u"series_id"_qs, Value(u"5"_qs));
    series.insert(u"name"_qs, Value(mebibyte));
    const auto folder = xtream::seriesFolder(series, kKey, found->second, account());
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->title.size(), 1000);

    ValueMap info;
    info.insert(u"name"_qs, Value(mebibyte));
    info.insert(u"category_name"_qs, Value(mebibyte));
    ValueMap episode;
    episode.insert(u"id"_qs, Value(u"11"_qs));
    episode.insert(u"episode_num"_qs, Value(u"5"_qs));
    ValueMap episodes;
    // Episodes are grouped in an object whose member names are the season numbers, each holding a
    // list.
    episodes.insert(u"1"_qs, Value(ValueList{Value(episode)}));
    ValueMap answer;
    answer.insert(u"info"_qs, Value(info));
    answer.insert(u"episodes"_qs, Value(episodes));
    const QList<ChannelItem> parts =
        xtream::episodesFromSeriesInfo(Value(answer), kKey, xtream::seriesKey(kKey, u"5"_qs), account());
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts[0].name.size(), 1000); // the series title and S01E05, cut again
    EXPECT_EQ(parts[0].groupName.size(), 1000);
    EXPECT_EQ(parts[0].seriesTitle->size(), 1000);

    // The group is short and the title is the long part, so this checks the cut on the name of a
    // playlist line.
    const auto exported = xtream::m3uExportEntry(QStringLiteral("#EXTINF:-1 group-title=\"Esportes\",") + mebibyte);
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->name.size(), 1000);
}

TEST(XtreamRows, EpisodesFromSeriesInfo)
{
    const QString seriesKey = xtream::seriesKey(kKey, QStringLiteral("5"));
    // Season 2 stands before season 1 and episode 5 before episode 1, so the order expected below
    // cannot be the order of the answer.
    const auto episodes = xtream::episodesFromSeriesInfo(
        parse(R"({"info":{"name":"Minha Série","cover":"http://img/c.jpg","plot":"Geral","genre":"Drama",
                          "rating":"8","backdrop_path":["http://img/bd.jpg"]},
                  "episodes":{"2":[{"id":"21","episode_num":1,"title":"Volta","container_extension":"mkv",
                                    "info":{"plot":"Próprio","duration_secs":1500,"movie_image":"http://img/e.jpg"}}],
                              "1":[{"id":"15","episode_num":"5","season":1},
                                   {"id":"11","episode_num":1,"title":"Início","info":[]},
                                   "junk",{"title":"sem id"}],
                              "x":{"id":"99"}}})"),
        kKey, seriesKey, account());
    // Ids 11, 15 and 21 remain. The "junk" text, the entry without an id and the object under "x",
    // which is no list, make no episodes.
    ASSERT_EQ(episodes.size(), 3);
    // Sorted by season, then by episode number. The one without a title is named from the series
    // title, its season and its episode, each padded to two digits.
    EXPECT_EQ(namesOf(episodes), (QStringList{u"Início"_qs, u"Minha Série S01E05"_qs, u"Volta"_qs}));
    const ChannelItem& untitled = episodes[1];
    EXPECT_EQ(untitled.season, 1);
    EXPECT_EQ(untitled.episode, 5);
    // The series info names no category, so the group falls back to a fixed name.
    EXPECT_EQ(untitled.groupName, u"Séries");
    EXPECT_EQ(untitled.streamUrl, u"orvik-xtream://"_qs + kKey + u"/series/15?ext=mp4"_qs);
    EXPECT_EQ(untitled.stableKey, xtream::stableKey(kKey, ContentKind::series, QStringLiteral("15")));
    // This episode has no info of its own, so cover, plot and rating come from the series.
    EXPECT_EQ(untitled.logoUrl, u"http://img/c.jpg");
    EXPECT_EQ(untitled.description, u"Geral");
    EXPECT_EQ(untitled.rating, u"8");
    EXPECT_EQ(untitled.seriesTitle, u"Minha Série");
    EXPECT_EQ(untitled.seriesKey, seriesKey);
    EXPECT_EQ(untitled.kind, ContentKind::series);
    const ChannelItem& own = episodes[2];
    // The entry has no season member; the 2 comes from the name of the list that holds it.
    EXPECT_EQ(own.season, 2);
    EXPECT_EQ(own.description, u"Próprio");
    EXPECT_EQ(own.logoUrl, u"http://img/e.jpg");
    EXPECT_EQ(own.duration, 1500);
    // Fallback works field by field: this episode has its own plot and image but no backdrop, so
    // only the backdrop is the series' one.
    EXPECT_EQ(own.backdropUrl, u"http://img/bd.jpg");
    EXPECT_EQ(own.streamUrl, u"orvik-xtream://"_qs + kKey + u"/series/21?ext=mkv"_qs);

    // An empty array in place of the object of seasons means no episodes and is no error.
    EXPECT_TRUE(xtream::episodesFromSeriesInfo(parse(R"({"episodes":[]})"), kKey, seriesKey, account()).isEmpty());
    // With neither a series name nor an episode number, the name is made from a placeholder title,
    // the season 3 of the list and episode 0.
    EXPECT_EQ(xtream::episodesFromSeriesInfo(parse(R"({"episodes":{"3":[{"id":1}]}})"), kKey, seriesKey, account())
                  .first()
                  .name,
              u"Série sem nome S03E00");
}

TEST(XtreamRows, FilterAndSort)
{
    QList<ChannelItem> items;
    const auto add = [&](const char16_t* name, std::optional<qint64> year) {
        ChannelItem item;
        item.name = QString::fromUtf16(name);
        item.year = year;
        items.append(item);
    };
    add(u"beta", 2020);
    add(u"Alfa", 2019);
    add(u"Ômega", std::nullopt);
    add(u"alfa 2", 2020);
    // The "playlist" sort keeps the given order, which makes it the baseline for the cases below.
    EXPECT_EQ(namesOf(xtream::filterAndSortItems(items, QString(), QStringLiteral("playlist"))),
              (QStringList{u"beta"_qs, u"Alfa"_qs, u"Ômega"_qs, u"alfa 2"_qs}));
    // An empty sort name means ascending by name, without regard to case.
    EXPECT_EQ(namesOf(xtream::filterAndSortItems(items, QString(), QString())),
              (QStringList{u"Alfa"_qs, u"alfa 2"_qs, u"beta"_qs, u"Ômega"_qs}));
    EXPECT_EQ(namesOf(xtream::filterAndSortItems(items, QString(), QStringLiteral("alpha_desc"))),
              (QStringList{u"Ômega"_qs, u"beta"_qs, u"alfa 2"_qs, u"Alfa"_qs}));
    // The newest year comes first and equal years are ordered by name: "alfa 2" and "beta" are
    // both from 2020. An item without a year goes last.
    EXPECT_EQ(namesOf(xtream::filterAndSortItems(items, QString(), QStringLiteral("recent"))),
              (QStringList{u"alfa 2"_qs, u"beta"_qs, u"Alfa"_qs, u"Ômega"_qs}));
    // The search text is trimmed and matched inside the name without regard to case; the chosen
    // sort then applies to the matches.
    EXPECT_EQ(namesOf(xtream::filterAndSortItems(items, QStringLiteral("  ALF "), QStringLiteral("playlist"))),
              (QStringList{u"Alfa"_qs, u"alfa 2"_qs}));
    // Accents sort with their letters and a search finds them without them, as in a
    // playlist's catalog.
    add(u"Ação Total", 2021);
    add(u"Zebra", 2021);
    EXPECT_EQ(namesOf(xtream::filterAndSortItems(items, QString(), QString())),
              (QStringList{u"Ação Total"_qs, u"Alfa"_qs, u"alfa 2"_qs, u"beta"_qs, u"Ômega"_qs, u"Zebra"_qs}));
    EXPECT_EQ(namesOf(xtream::filterAndSortItems(items, QStringLiteral("acao"), QString())),
              (QStringList{u"Ação Total"_qs}));
    EXPECT_EQ(namesOf(xtream::filterAndSortItems(items, QStringLiteral("OMEGA"), QString())), (QStringList{u"Ômega"_qs}));

    // Titles are given out of order and in mixed case, so an untouched list cannot pass as a
    // sorted one.
    QList<SeriesCollection> series;
    for (const char16_t* title : {u"b", u"C", u"a", u"Ásia"}) {
        SeriesCollection folder;
        folder.title = QString::fromUtf16(title);
        series.append(folder);
    }
    const auto titles = [](const QList<SeriesCollection>& list) {
        QStringList out;
        for (const auto& folder : list)
            out << folder.title;
        return out;
    };
    // For series, "recent" and "playlist" both give ascending titles, unlike for items, where each
    // has its own order.
    EXPECT_EQ(titles(xtream::filterAndSortSeries(series, QString(), QStringLiteral("recent"))),
              (QStringList{u"a"_qs, u"Ásia"_qs, u"b"_qs, u"C"_qs}));
    EXPECT_EQ(titles(xtream::filterAndSortSeries(series, QString(), QStringLiteral("playlist"))),
              (QStringList{u"a"_qs, u"Ásia"_qs, u"b"_qs, u"C"_qs}));
    EXPECT_EQ(titles(xtream::filterAndSortSeries(series, QString(), QStringLiteral("alpha_desc"))),
              (QStringList{u"C"_qs, u"b"_qs, u"Ásia"_qs, u"a"_qs}));
    EXPECT_EQ(titles(xtream::filterAndSortSeries(series, QStringLiteral("asia"), QString())), (QStringList{u"Ásia"_qs}));
}

TEST(XtreamMetadata, SubtitleOffers)
{
    const auto offers = xtream::externalSubtitleSourcesFromMetadata(parse(R"({
        "info": {"subtitles": [{"url": "http://subs/pt.srt", "language": "pt", "label": " Português "},
                               {"file": "http://subs/pt.srt", "language": "en"},
                               {"src": "http://subs/x.vtt"},
                               "http://subs/plain.srt",
                               {"url": "http://subs/x.ass"},
                               {"url": "ftp://subs/y.srt"}],
                 "closed_captions": {"lang": "es", "tracks": ["http://subs/es.vtt?token=1"]}},
        "streams": [{"codec_type": "subtitle", "language": "fr", "uri": "https://subs/fr.srt"}]})"));
    // Of the eight entries five are kept: the second use of pt.srt is a duplicate in spite of its
    // other language, the .ass format is not taken, and neither is the ftp address.
    ASSERT_EQ(offers.size(), 5);
    EXPECT_EQ(offers[0].uri, u"http://subs/pt.srt");
    EXPECT_EQ(offers[0].label, u"Português");
    EXPECT_EQ(offers[0].language, u"pt");
    EXPECT_EQ(offers[0].format, ExternalSubtitleFormat::subRip);
    EXPECT_EQ(offers[1].uri, u"http://subs/x.vtt");
    // The number in a made-up label is the place among the kept offers: x.vtt is the third entry
    // of the list, but the duplicate before it uses up no number.
    EXPECT_EQ(offers[1].label, u"Legenda do provedor 2");
    EXPECT_EQ(offers[1].format, ExternalSubtitleFormat::webVtt);
    EXPECT_EQ(offers[2].uri, u"http://subs/plain.srt");
    EXPECT_EQ(offers[2].label, u"Legenda do provedor 3");
    // The query after .vtt does not hide the format, and it stays part of the address.
    EXPECT_EQ(offers[3].uri, u"http://subs/es.vtt?token=1");
    // The file is a bare address in "tracks"; its language comes from the object around the list
    // and, for want of a label, serves as the label too.
    EXPECT_EQ(offers[3].label, u"es");
    EXPECT_EQ(offers[4].uri, u"https://subs/fr.srt");
    EXPECT_EQ(offers[4].language, u"fr");
    EXPECT_TRUE(xtream::externalSubtitleSourcesFromMetadata(parse(R"({"info":{"plot":"x"}})")).isEmpty());

    // A label given beside a subtitle list reaches the files inside it.
    const auto inherited = xtream::externalSubtitleSourcesFromMetadata(
        parse(R"({"subtitles":{"label":"Forçada","list":["http://s/f.srt"]}})"));
    ASSERT_EQ(inherited.size(), 1);
    EXPECT_EQ(inherited[0].label, u"Forçada");
}

TEST(XtreamMetadata, TrackCounts)
{
    // The time is passed in rather than read from a clock, so checkedAt can be compared exactly.
    const Instant now = Instant::fromMillis(1700000000000);
    const auto mixed = xtream::capabilitiesFromMetadata(parse(R"({
        "info": {"audio": [{"lang":"pt"},{"lang":"en"}],
                 "subtitles": ["http://s/a.srt", {"url":"http://s/b.vtt"}, "http://s/a.srt", "http://s/c.ass"]},
        "streams": [{"codec_type":"video"},{"codec_type":"audio"},{"codec_type":"Audio"},
                    {"codec_type":"audio"},{"codec_type":"subtitle"}]})"),
                                                      now);
    ASSERT_TRUE(mixed);
    // The stream list has three audio entries, with "Audio" counted despite its capital, and the
    // info has two. The result is 3, not the sum of 5, as both may describe the same tracks.
    EXPECT_EQ(mixed->audioTrackCount, 3);
    EXPECT_EQ(mixed->embeddedSubtitleTrackCount, 1);
    // a.srt is listed twice and counts once, and c.ass is not a taken format, which leaves a.srt
    // and b.vtt.
    EXPECT_EQ(mixed->externalSubtitleCount, 2);
    EXPECT_EQ(mixed->checkedAt, now);

    // An object of tracks counts by its members. Counts the answer says nothing about stay unset,
    // which is different from a known zero.
    const auto listOnly = xtream::capabilitiesFromMetadata(parse(R"({"audio_streams":{"a":{},"b":{},"c":{}}})"), now);
    EXPECT_EQ(listOnly->audioTrackCount, 3);
    EXPECT_FALSE(listOnly->embeddedSubtitleTrackCount);
    EXPECT_FALSE(listOnly->externalSubtitleCount);
    // A plain text in place of a list stands for one track, but an empty text for none. When no
    // count is known at all, the whole result is absent.
    EXPECT_EQ(xtream::capabilitiesFromMetadata(parse(R"({"audio":"AAC"})"), now)->audioTrackCount, 1);
    EXPECT_FALSE(xtream::capabilitiesFromMetadata(parse(R"({"info":{"plot":"x","audio":""}})"), now));
}

TEST(XtreamM3uExport, LinesAcrossChunks)
{
    xtream::LineSplitter splitter;
    QStringList lines;
    // Copies each line, so the collected text does not depend on the view after the call.
    // Returning true asks for more lines.
    const auto collect = [&](QStringView line) {
        lines << line.toString();
        return true;
    };
    // Mixes CR LF, a lone CR and a lone LF. The empty line between the two LFs must be kept, while
    // the closing CR must not add another one.
    const QByteArray body = "a\r\nb\rc\n\nd\xC3\xA7\r";
    // Every split point, including between the CR and LF and inside the UTF-8 pair.
    for (qsizetype split = 0; split <= body.size(); ++split) {
        lines.clear();
        // A splitter carries an unfinished line, a pending CR and partial characters from one feed
        // to the next, so each split point needs a new one.
        xtream::LineSplitter each;
        each.feed(QByteArrayView(body).first(split), collect);
        each.feed(QByteArrayView(body).sliced(split), collect);
        each.finish(collect);
        EXPECT_EQ(lines, (QStringList{u"a"_qs, u"b"_qs, u"c"_qs, u""_qs, u"dç"_qs})) << split;
    }
    lines.clear();
    splitter.feed("x\r", collect);
    // The CR that ended "x" came in the previous chunk. This CR and its LF are a second line end
    // and give one empty line. The byte FF is no UTF-8 and becomes a replacement character.
    splitter.feed("\r\ny\xFF", collect);
    splitter.finish(collect);
    EXPECT_EQ(lines, (QStringList{u"x"_qs, u""_qs, u"y\uFFFD"_qs}));

    lines.clear();
    xtream::LineSplitter capped;
    // With a cap of 4 the first line keeps "abcd". The rest is dropped, even when it arrives in
    // the next chunk as "ij", and the line after it starts afresh.
    capped.setLineCap(4);
    capped.feed("abcdefgh", collect);
    capped.feed("ij\nxy\n", collect);
    EXPECT_EQ(lines, (QStringList{u"abcd"_qs, u"xy"_qs}));
}

// Exports in Latin-1 cut after an accented letter: the byte after it (here a line
// end) still counts, and an accented letter at the very end still shows.
TEST(XtreamM3uExport, LatinOneBytesAcrossChunksKeepTheirNeighbours)
{
    // The literal is split after \xED because the "c" that follows is a hex digit and would be
    // read as part of the escape. ED, E3 and E7 each announce a multi-byte character that never
    // follows.
    const QByteArray body = "Not\xED" "cias\r\n\xE3\nfim\xE7";
    for (qsizetype split = 0; split <= body.size(); ++split) {
        QStringList lines;
        const auto collect = [&](QStringView line) {
            lines << line.toString();
            return true;
        };
        xtream::LineSplitter each;
        each.feed(QByteArrayView(body).first(split), collect);
        each.feed(QByteArrayView(body).sliced(split), collect);
        each.finish(collect);
        EXPECT_EQ(lines, (QStringList{u"Not\uFFFDcias"_qs, u"\uFFFD"_qs, u"fim\uFFFD"_qs})) << split;
    }
}

TEST(XtreamM3uExport, EntriesAndGroupMatching)
{
    // Attribute names match in either case and their values are trimmed. The title is what follows
    // the last comma, so "Canal, Um " gives "Um".
    const auto entry = xtream::m3uExportEntry(
        uR"(#EXTINF:-1 tvg-id="c1" TVG-LOGO=" http://img/1.png " group-title=" BR | Esportes " tvg-name='x',Canal, Um )");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->group, u"BR | Esportes");
    EXPECT_EQ(entry->name, u"Um");
    EXPECT_EQ(entry->logo, u"http://img/1.png");
    EXPECT_EQ(entry->tvgId, u"c1");
    // No entry comes from a group in single quotes, from spaces around the equals sign or from an
    // empty title.
    EXPECT_FALSE(xtream::m3uExportEntry(u"#EXTINF:-1 group-title='Esportes',Canal"));
    EXPECT_FALSE(xtream::m3uExportEntry(u"#EXTINF:-1 group-title = \"Esportes\",Canal"));
    EXPECT_FALSE(xtream::m3uExportEntry(u"#EXTINF:-1 group-title=\"Esportes\","));

    // The name holds parentheses, which have to be matched as plain characters.
    const xtream::CategoryMatcher matcher(u"Esportes (HD)");
    EXPECT_TRUE(matcher.matches(u"esportes  (hd)"));
    EXPECT_TRUE(matcher.matches(u"BR | Esportes (HD)"));
    // The category may be one part of a longer group, set off by marks such as |, :, > or a dash.
    // It must fill that part: " Extra" in the same part spoils the match below.
    EXPECT_TRUE(matcher.matches(u"BR:Esportes (HD) - 24h"));
    EXPECT_TRUE(matcher.matches(u"Canais > ESPORTES (HD)"));
    EXPECT_FALSE(matcher.matches(u"BR | Esportes (HD) Extra"));
    EXPECT_FALSE(matcher.matches(u"Esportes"));
    EXPECT_TRUE(xtream::CategoryMatcher(u"Ação").matches(u"PT | acao"));
}

TEST(XtreamM3uExport, ReaderStopsAfterTheCategoryBlock)
{
    xtream::M3uCategoryReader reader(kKey, account(), QStringLiteral("Esportes"));
    const QStringList lines = {
        u"#EXTM3U"_qs,
        u"#EXTINF:-1 group-title=\"Esportes\",Antes"_qs, // no address line follows before the next entry
        u"#EXTINF:-1 group-title=\"Filmes\",Filme"_qs,
        u"http://panel.example:8080/movie/joao/s3cr3t/5.mp4"_qs,
        u"#EXTINF:-1 tvg-id=\"e1\" group-title=\"BR | Esportes\",Esporte 1"_qs,
        u"#EXTVLCOPT:http-user-agent=x"_qs,
        u"  http://panel.example:8080/live/joao/s3cr3t/101.m3u8  "_qs,
        u"#EXTINF:-1 group-title=\"Esportes\",Sem endereço"_qs,
        u"rtmp://x/y"_qs,
        u"#EXTINF:-1 group-title=\"esportes\",Esporte 2"_qs,
        u"/live/joao/s3cr3t/102"_qs,
        u"#EXTINF:-1 group-title=\"Notícias\",Fora"_qs,
        u"http://panel.example:8080/live/joao/s3cr3t/103.ts"_qs,
    };
    qsizetype read = 0;
    for (const QString& line : lines) {
        ++read;
        if (!reader.line(line))
            break;
    }
    EXPECT_EQ(read, 12);
    // "Antes" is replaced by the next header before an address arrives, and the rtmp line gives
    // "Sem endereço" no item. The option line between a header and its address does no harm.
    ASSERT_EQ(reader.items().size(), 2);
    const ChannelItem& first = reader.items()[0];
    EXPECT_EQ(first.name, u"Esporte 1");
    // The item gets the name of the category asked for, not the "BR | Esportes" written in the
    // line.
    EXPECT_EQ(first.groupName, u"Esportes");
    EXPECT_EQ(first.tvgId, u"e1");
    // Id and extension are taken from the path of the line; the second item has no extension there
    // and gets the account's "ts".
    EXPECT_EQ(first.streamUrl, u"orvik-xtream://"_qs + kKey + u"/live/101?ext=m3u8"_qs);
    EXPECT_EQ(first.stableKey, xtream::stableKey(kKey, ContentKind::live, QStringLiteral("101")));
    EXPECT_EQ(reader.items()[1].streamUrl, u"orvik-xtream://"_qs + kKey + u"/live/102?ext=ts"_qs);
    // One direct source for each item, in the same order: a playback key paired with the full
    // address, which the item's own address leaves out.
    ASSERT_EQ(reader.directSources().size(), 2);
    EXPECT_EQ(reader.directSources()[0].first, xtream::playbackKey(kKey, u"live"_qs, u"101"_qs));
    EXPECT_EQ(reader.directSources()[1].second, u"http://panel.example:8080/live/joao/s3cr3t/102");
}

// The compact reader of row lists must take what the tree reader takes and find the
// same rows in every shape, so a cached list pages exactly as a decoded one did.
TEST(XtreamAnswerRows, FindsTheRowsTheTreeReaderFinds)
{
    // Shapes of row lists come first, with repeated member names, a byte order mark and bytes that
    // are no UTF-8; broken JSON and nesting deeper than 64 follow. No outcome is written here, as
    // the tree decoder decides it for each body.
    const QList<QByteArray> answers{
        R"([{"a":1},2,"x",{"b":[{"c":2}]},null,[{"d":3}]])",
        R"({"total":3,"data":[{"a":1}],"streams":[{"a":1},{"b":2}]})",
        R"({"data":{"x":1},"items":[{"n":"i"}]})",
        R"({"x":[{"n":1}],"y":5,"z":[{"n":2},3,{"n":3}]})",
        R"({"10":{"n":1},"11":{"n":2},"10":{"n":3}})",
        R"({"streams":[{"n":1}],"streams":"none","z":[{"n":2}]})",
        R"({"10":{"n":1},"user":"x"})",
        R"( { } )",
        R"("text")",
        "null",
        "\xEF\xBB\xBF[{\"a\":1}]",
        "[{\"name\":\"Jo\xC3\xA3o \xE2\",\"k\\u00e9y\":\"\\\"\\/\\n\",\"x\xFF\":-1.5e3}]",
        R"({"a":[{"n":1}]} x)",
        R"([{"a":1},])",
        R"([{"a":01}])",
        R"([{"a":"\u12G4"}])",
        "[{\"a\":\"tab\there\"}]",
        R"([{"a":tru}])",
        QByteArray(70, '[') + QByteArray(70, ']'),
    };
    for (const QByteArray& body : answers) {
        SCOPED_TRACE(body.toStdString());
        // Empty means the decoder refused the body. A body of null is accepted and holds a null
        // value, so the two cases stay apart.
        std::optional<Value> tree;
        try {
            tree = json::decodeUtf8(body, 64);
        } catch (const FormatError&) {
        }
        if (!tree) {
            EXPECT_THROW(xtream::XtreamAnswerRows::read(body, 64), FormatError);
            continue;
        }
        const auto compact = xtream::XtreamAnswerRows::read(body, 64);
        const QList<ValueMap> rows = xtream::rowsFromValue(*tree);
        ASSERT_EQ(compact.size(), rows.size());
        // A null answer and an empty list both have zero rows, so the size alone would not tell
        // them apart.
        EXPECT_EQ(compact.isNull(), tree->isNull());
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(compact.row(i), rows[i]) << i;
            // A few members read alone are those members of the whole row.
            ValueMap wanted;
            // Built by filtering the whole row, so a member the row lacks must be missing from the
            // result as well and not appear as a null.
            for (const auto& [key, value] : rows[i])
                if (key == u"a" || key == u"n" || key == u"name" || key == u"kéy")
                    wanted.insert(key, value);
            EXPECT_EQ(compact.fields(i, {u"a", u"n", u"name", u"kéy"}), wanted) << i;
        }
    }
}

// Members are found by the names they decode to, however the panel spells them: raw
// UTF-8, \u escapes (surrogate pairs too) or both mixed; bytes that are no UTF-8 are
// what the decoder makes of them, never a Latin-1 letter.
TEST(XtreamAnswerRows, FieldsFindMembersByTheirDecodedNames)
{
    struct Case {
        QByteArray member;   // one member as the answer writes it
        QString asked;
        bool found;
    };
    // A doubled backslash here reaches the reader as a JSON escape, while \x puts the raw byte
    // into the body.
    const QList<Case> cases{
        {"\"categoria\\u00e9\":1", u"categoriaé"_qs, true},
        {"\"categoria\xC3\xA9\":1", u"categoriaé"_qs, true},
        {"\"\xC3\xA1rea\\u00e9\":1", u"áreaé"_qs, true},
        {"\"\xD0\xBA\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB\":1", u"канал"_qs, true},
        {"\"\xE7\x95\xAA\xE7\xB5\x84\":1", u"番組"_qs, true},
        {"\"\xF0\x9F\x93\xBA\":1", u"\U0001F4FA"_qs, true},
        {"\"\\ud83d\\udcfa\":1", u"\U0001F4FA"_qs, true},
        {"\"gen\\u0072e\":1", u"genre"_qs, true},
        // A Latin-1 byte is no letter of a UTF-8 answer.
        {"\"categoria\xE9\":1", u"categoriaé"_qs, false},
        {"\"categoria\xE9\":1", u"categoria\uFFFD"_qs, true},
        {"\"categoriae\":1", u"categoriaé"_qs, false},
        {"\"categoria\xC3\xA9\":1", u"categoriae"_qs, false},
        {"\"categoria\xC3\xA9s\":1", u"categoriaé"_qs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member.toStdString());
        const QByteArray body = "[{\"name\":\"Canal\"," + c.member + "}]";
        const auto rows = xtream::XtreamAnswerRows::read(body, 64);
        ASSERT_EQ(rows.size(), 1);
        // Asks for an ordinary member along with the tested one, so a name that is hard to decode
        // must not cost the row its other members.
        const ValueMap fields = rows.fields(0, {u"name", c.asked});
        EXPECT_EQ(fields.value(u"name"), Value(u"Canal"_qs));
        EXPECT_EQ(fields.contains(c.asked), c.found);
        // The whole row, as the tree reader reads it, agrees.
        EXPECT_EQ(rows.row(0).contains(c.asked), c.found);
        if (c.found) {
            EXPECT_EQ(fields.value(c.asked), Value(qint64(1)));
        }
    }
}

// A category's page is made from its rows in the order its items would sort in, and
// only the rows the page shows become items.
TEST(XtreamListing, PagesMakeOnlyTheItemsTheyShow)
{
    QByteArray body = "[";
    for (int i = 0; i < 1000; ++i) {
        if (i > 0)
            body += ',';
        const QByteArray n = QByteArray::number(i);
        // Eleven rows, 0, 97 and so on to 970, have no id and make no item, which leaves 989 of
        // the 1000. Row numbers and item positions therefore drift apart.
        if (i % 97 == 0) {
            body += R"({"name":"sem id )" + n + R"("})";
            continue;
        }
        // Names that sort apart from their order, repeated ones, accents, one missing;
        // years for "recent", spelled as panels do.
        const QByteArray name = i % 50 == 0 ? QByteArray() : R"(,"name":"Cañal )" + QByteArray::number((i * 37) % 300) + '"';
        // The years run from 1990 to 2029 behind a stray "x ". The plot holds a closing brace
        // inside a text, which must not be taken for the end of the row.
        body += R"({"stream_id":)" + n + name + R"(,"releasedate":"x )" + QByteArray::number(1990 + i % 40) +
                R"(","plot":[1,{"a":"}"}],"stream_icon":"http://img.example/)" + n + R"(.png"})";
    }
    body += ']';
    auto rows = std::make_shared<const xtream::XtreamAnswerRows>(xtream::XtreamAnswerRows::read(body, 64));
    const auto listed = xtream::listStreams(rows, std::nullopt, QStringLiteral("Filmes"), kKey, ContentKind::movies,
                                            account(), false);
    // The reference: each row is made into an item up front, and the plain filter and sort run
    // over the result.
    QList<ChannelItem> all;
    for (qsizetype i = 0; i < rows->size(); ++i)
        if (auto item = xtream::streamItem(rows->row(i), kKey, ContentKind::movies, QStringLiteral("Filmes"), account()))
            all.append(*item);
    ASSERT_EQ(listed.listing.size(), all.size());

    for (const auto& [search, sort] : QList<std::pair<QString, QString>>{{QString(), u"playlist"_qs},
                                                                         {QString(), u"alpha_asc"_qs},
                                                                         {QString(), u"alpha_desc"_qs},
                                                                         {QString(), u"recent"_qs},
                                                                         {u" canal 1"_qs, u"playlist"_qs},
                                                                         {u"SEM NOME"_qs, u"recent"_qs}}) {
        SCOPED_TRACE((search + u' ' + sort).toStdString());
        const QList<ChannelItem> expected = xtream::filterAndSortItems(all, search, sort);
        // Yields row numbers and not items. They have to come in exactly the order of the sorted
        // items, since whole items are compared below.
        const QList<qint32> ordered = xtream::orderedStreamRows(listed.listing, search, sort);
        ASSERT_EQ(ordered.size(), expected.size());
        // The first page and the second, 120 items each.
        for (const qint64 from : {0, 120}) {
            int made = 0;
            const auto page = xtream::listingPage<RemoteCatalogPage>(ordered, from + 120, from, [&](qint32 row) {
                // Counts how often an item is built, which is what shows that rows outside the
                // page are left alone.
                ++made;
                return xtream::streamItem(rows->row(row), kKey, ContentKind::movies, QStringLiteral("Filmes"),
                                          account());
            });
            const qint64 end = std::min<qint64>(from + 120, expected.size());
            // A search with 19 hits, say, gives end = 19 on the second page; 19 - 120 is negative,
            // so it is raised to 0 and no item may be built.
            EXPECT_EQ(made, std::max<qint64>(0, end - from));
            EXPECT_EQ(page.items, expected.mid(from, std::max<qint64>(0, end - from)));
            // The total is the number of matches, not the length of the page. With 989 matches the
            // second page ends at 240, so there is more to come.
            EXPECT_EQ(page.total, expected.size());
            EXPECT_EQ(page.hasMore, end < expected.size());
        }
    }
}
