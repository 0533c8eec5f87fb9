/*
 * Runs playlists through the in-memory parser and compares items, skip counts and guide addresses
 * with values written out by hand. The text cases go through one helper with a fixed source id;
 * another case sends raw bytes through the asynchronous entry point. Expected keys are hashed from
 * spelled-out input, which pins what a key is made of and not just that it is stable. The text
 * decoder is tested by itself, with its input cut at every position, and playlists from the test
 * data folder are checked for general properties.
 */
#include "core/base/errors.h"
#include "core/base/hashing.h"
#include "services/ingestion/m3u_grammar.h"
#include "services/ingestion/m3u_parser.h"
#include "services/ingestion/playlist_text_decoder.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace orvik;

namespace {
// A playlist without playable items throws FormatError here instead of returning an empty list, so
// callers may read items[0] directly.
M3uParseResult parse(const QString& text, std::optional<Url> base = std::nullopt)
{
    return M3uParser().parse(text, base, std::nullopt, u"manual:1"_qs);
}

// Hashes the text a key should be made from: id: and the id when there is one, otherwise the name,
// a bar and the address.
QString key(QStringView input)
{
    return hashing::fnv1a32Hex(input);
}
} // namespace

TEST(M3uParser, ReadsEntriesWithTheirAttributes)
{
    // Mixes CRLF and LF line ends, an opening mark, upper-case names, single quotes and bare
    // values in one list.
    const auto result = parse(
        u"\uFEFF#EXTM3U url-tvg=\"http://g/a.xml, http://g/a.xml ,http://g/b.xml.gz\"\r\n"
        u"#EXTINF:-1 tvg-id=\"globo.br\" TVG-LOGO=\"http://l/g.png\" group-title=\"Canais, Abertos\",Globo, SP HD\r\n"
        u"#EXTVLCOPT:http-user-agent=VLC\r\n"
        u"http://h/live/1.ts\r\n"
        u"#EXTINF:12.5 tvg-name='Nome da Lista' year=1999 group-title=,\n"
        u"http://h/movie/2.mp4\n"_qs);
    ASSERT_EQ(result.items.size(), 2);
    // The #EXTVLCOPT line between entry and address neither counts as skipped nor costs the entry
    // its address.
    EXPECT_EQ(result.skipped, 0);
    // The first two guide addresses are equal once trimmed, so three listed give two, in the order
    // of first appearance.
    EXPECT_EQ(result.epgUrls, (QStringList{u"http://g/a.xml"_qs, u"http://g/b.xml.gz"_qs}));

    const ChannelItem& live = result.items[0];
    // The comma inside the quoted group does not end the attributes. The name starts after the
    // first comma outside quotes and keeps its own.
    EXPECT_EQ(live.name, u"Globo, SP HD");
    EXPECT_EQ(live.groupName, u"Canais, Abertos");
    EXPECT_EQ(live.logoUrl, u"http://l/g.png");
    EXPECT_EQ(live.tvgId, u"globo.br");
    EXPECT_EQ(live.kind, ContentKind::live);
    EXPECT_EQ(live.duration, -1);
    EXPECT_EQ(live.stableKey, key(u"id:globo.br"));
    EXPECT_EQ(live.sourceId, u"manual:1");

    const ChannelItem& movie = result.items[1];
    // Nothing follows the comma, so the name comes from tvg-name.
    EXPECT_EQ(movie.name, u"Nome da Lista");
    EXPECT_EQ(movie.groupName, u"Outros");
    // The fraction is cut off: 12.5 gives 12.
    EXPECT_EQ(movie.duration, 12);
    EXPECT_EQ(movie.year, 1999);
    EXPECT_EQ(movie.kind, ContentKind::movies);
    EXPECT_EQ(movie.stableKey, key(u"Nome da Lista|http://h/movie/2.mp4"));
}

TEST(M3uParser, CountsWhatItSkips)
{
    const auto result = parse(
        u"http://h/orphan.ts\n"
        u"#EXTINF:-1,Dropped\n"
        u"#EXTINF:-1,Kept\n"
        u"http://h/kept.ts\n"
        u"#EXTINF:-1,Rtmp\nrtmp://h/live\n"
        u"#EXTINF:-1,Udp\nudp://@239.0.0.1:1234\n"
        u"#EXTINF:-1,Relative\nlive/3.ts\n"
        u"#EXTINF:-1,No address at the end\n"_qs);
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].name, u"Kept");
    // The five are the address with no entry, the rtmp and udp addresses, the relative address
    // with no base, and the last entry without an address. Dropped, replaced by the next #EXTINF
    // line, is not counted.
    EXPECT_EQ(result.skipped, 5);

    // The relative path replaces main.m3u and stays under /lists/.
    const auto withBase = parse(u"#EXTINF:-1,Relative\nlive/3.ts\n"_qs, Url::parse(u"http://h/lists/main.m3u"));
    EXPECT_EQ(withBase.items[0].streamUrl, u"http://h/lists/live/3.ts");
}

TEST(M3uParser, NamesAndGroupsFallBack)
{
    // Title and tvg-name are both blank in the first entry, which leaves only the fixed name. In
    // the second, the unquoted group loses HD because a bare value ends at white space.
    const auto result = parse(u"#EXTINF:-1 tvg-name=\"  \" group-title=\"  \",  \nhttp://h/1.ts\n"
                              u"#EXTINF:-1 group-title=Esportes HD,Bare value stops at space\nhttp://h/2.ts\n"_qs);
    EXPECT_EQ(result.items[0].name, u"Sem nome");
    EXPECT_EQ(result.items[0].groupName, u"Outros");
    EXPECT_EQ(result.items[1].groupName, u"Esportes");
}

TEST(M3uParser, DuplicateKeysGetAChainOfSuffixes)
{
    const QString entry = u"#EXTINF:-1 tvg-id=\"dup\",Canal\nhttp://h/x.ts\n"_qs;
    const auto result = parse(entry + entry + entry);
    const QString first = key(u"id:dup");
    // The second hash takes the id without the id: prefix, followed by name, marker and address.
    const QString second = key(u"dup|Canal|duplicado|http://h/x.ts");
    ASSERT_EQ(result.items.size(), 3);
    EXPECT_EQ(result.items[0].stableKey, first);
    EXPECT_EQ(result.items[1].stableKey, first + u'-' + second);
    // Counting starts at 2, and only from the third equal entry on.
    EXPECT_EQ(result.items[2].stableKey, first + u'-' + second + u"-2"_qs);

    // With no id the second hash still keeps the empty place, hence the text that begins with a
    // bar.
    const QString noId = u"#EXTINF:-1,Canal\nhttp://h/x.ts\n"_qs;
    const auto plain = parse(noId + noId);
    EXPECT_EQ(plain.items[1].stableKey,
              key(u"Canal|http://h/x.ts") + u'-' + key(u"|Canal|duplicado|http://h/x.ts"));
}

TEST(M3uParser, InfersKinds)
{
    struct Case {
        const char16_t* group;
        const char16_t* name;
        const char16_t* address;
        ContentKind kind;
    };
    using K = ContentKind;
    // The rows show which sign wins. A Canais group stays live despite Filmes, Séries and .mp4; a
    // Filmes group makes a .ts a movie; for VOD the file type decides. The last row shows that
    // .mp4 in the host or in the query does not count, only in the path.
    const Case cases[] = {
        {u"Canais | Filmes e Séries 24h", u"Telecine", u"http://h/1.mp4", K::live},
        {u"Filmes | Ação", u"Duro de Matar", u"http://h/1.ts", K::movies},
        {u"Séries", u"Qualquer", u"http://h/1.mp4", K::series},
        {u"Novelas", u"Pantanal S01E03", u"http://h/1.ts", K::series},
        {u"Animes", u"Naruto 2x05", u"http://h/1.ts", K::series},
        {u"VOD", u"Algo", u"http://h/1.mkv", K::movies},
        {u"VOD", u"Algo", u"http://h/1.ts", K::live},
        {u"Extras", u"Making of", u"http://h/movie/1.ts", K::movies},
        {u"Extras", u"Trailer", u"http://h/file.MP4?token=1", K::movies},
        {u"Esportes", u"Premiere", u"http://h/live/1.m3u8", K::live},
        {u"Esportes", u"Premiere", u"http://cdn.mp4/live?f=a.mp4", K::live},
    };
    for (const Case& c : cases) {
        // The three texts go in with one arg call, so a percent sign inside one of them would not
        // be taken for a place marker.
        const QString text = QStringLiteral("#EXTINF:-1 group-title=\"%1\",%2\n%3\n")
                                 .arg(QString::fromUtf16(c.group), QString::fromUtf16(c.name),
                                      QString::fromUtf16(c.address));
        EXPECT_EQ(parse(text).items[0].kind, c.kind) << text.toStdString();
    }
}

TEST(M3uParser, EpisodesGetSeasonsAndSeriesTitles)
{
    const auto result = parse(
        u"#EXTINF:-1 group-title=\"Séries\",Dark S02E05\nhttp://h/1.mkv\n"
        u"#EXTINF:-1 group-title=\"Séries\" series-title=\"Dark (2017)\" season=\"3\" episode=x,Ep 1\nhttp://h/2.mkv\n"
        u"#EXTINF:-1 group-title=\"Filmes\",Filme S01E01\nhttp://h/3.mkv\n"_qs);
    // Without attributes, both numbers come from S02E05 in the name, and that marker is cut from
    // the series title.
    EXPECT_EQ(result.items[0].season, 2);
    EXPECT_EQ(result.items[0].episode, 5);
    EXPECT_EQ(result.items[0].seriesTitle, u"Dark");
    // The season attribute is used, while episode=x is no number and Ep 1 in the name does not
    // supply one either.
    EXPECT_EQ(result.items[1].season, 3);
    EXPECT_FALSE(result.items[1].episode);
    // An explicit title keeps its year in brackets.
    EXPECT_EQ(result.items[1].seriesTitle, u"Dark (2017)");
    EXPECT_EQ(result.items[2].season, 1) << "seasons are read for every kind";
    EXPECT_FALSE(result.items[2].seriesTitle);
}

TEST(M3uParser, PlaylistsWithoutItemsFail)
{
    // The segments have relative addresses and no base is given, so not one resolves and the list
    // counts as empty.
    const QString hls = u"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6.0,\nsegment1.ts\n#EXTINF:6.0,\nsegment2.ts\n"_qs;
    for (const QString& text : {QString(), u"#EXTM3U\n"_qs, hls}) {
        try {
            parse(text);
            // Reached only when parse returned normally; FAIL also leaves the test at once.
            FAIL() << text.toStdString();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), u"A playlist não contém itens reproduzíveis.");
        }
    }
    // With an absolute address the same kind of segment entry is an item, so it is the address and
    // not the #EXTINF:6.0 line that decides.
    EXPECT_EQ(parse(u"#EXTINF:6.0,\nhttp://cdn/segment1.ts\n"_qs).items.size(), 1);
}

TEST(M3uParser, AttributeGrammar)
{
    // The comma after v ends that value but not the scan, so the attributes behind it are still
    // found. The quote before open is never closed, so it stays in a bare value that stops at the
    // space.
    const auto attributes = m3u::parseAttributes(QString::fromUtf16(
        uR"(#EXTINF:-1 A="1" a='2' tvg-logo = "x,y" bare=v,w empty="" broken="open tail=ok)"));
    EXPECT_EQ(attributes.raw(u"a"), u"2");
    EXPECT_EQ(attributes.raw(u"tvg-logo"), u"x,y");
    EXPECT_EQ(attributes.raw(u"bare"), u"v");
    // Present but empty, which differs from a name that is absent and gives nothing.
    EXPECT_EQ(attributes.raw(u"empty"), u"");
    EXPECT_EQ(attributes.raw(u"broken"), u"\"open");
    EXPECT_EQ(attributes.raw(u"tail"), u"ok");
}

// A line that is not UTF-8 keeps its UTF-8 letters, and its other bytes are read as
// Windows-1252: letters, never replacement characters.
TEST(M3uParser, BytesParseOnAWorkerReadsALineThatIsNotUtf8AsWindows1252)
{
    // C3 A9 is valid UTF-8 for é; FF and FE cannot occur in UTF-8 and become ÿ and þ.
    QByteArray bytes("#EXTINF:-1,Caf\xc3\xa9 \xff\xfe\nhttp://h/1.ts\n");
    const auto result = orvik::testing::runTask(M3uParser().parseBytesAsync(bytes, std::nullopt, u"manual:9"_qs));
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].name, u"Café ÿþ");
    EXPECT_EQ(result.items[0].sourceId, u"manual:9");
    // The failure raised inside the task must come out of runTask with its type intact.
    EXPECT_THROW(orvik::testing::runTask(M3uParser().parseBytesAsync(QByteArray("#EXTM3U\n"), std::nullopt, u"s"_qs)), FormatError);
}

// Each line is UTF-8 when it is valid UTF-8 and Windows-1252 otherwise (lists edited on
// Windows), and the valid sequences of a mixed line stay UTF-8, so a stray byte costs
// only itself; where the pieces are cut changes nothing.
TEST(PlaylistTextDecoder, EachLineIsUtf8OrWindows1252WhereverThePiecesAreCut)
{
    // Some literals are split after a hex escape, as in "\xED" "cias", because the c would
    // otherwise be read as another hex digit.
    const struct {
        const char* name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"UTF-8", "S\xC3\xA3o Paulo\n", u"São Paulo\n"_qs},
        {"Windows-1252", "S\xE3o Paulo \x96 Not\xED" "cias \x85\r\n", u"São Paulo – Notícias …\r\n"_qs},
        {"a line of each, ended by LF, CR and nothing", "\xC3\x89tica\nA\xE7\xE3o\rFim \xE9", u"Ética\nAção\rFim é"_qs},
        {"a stray byte costs only itself", "Caf\xC3\xA9 \xFF\nS\xC3\xA3o", u"Café ÿ\nSão"_qs},
        {"a pasted Latin-1 byte in a UTF-8 line",
         "#EXTINF:-1 group-title=\"Not\xC3\xAD" "cias\",Canal A\xC3\xA7\xC3\xA3o HD \xFF\r\n",
         u"#EXTINF:-1 group-title=\"Notícias\",Canal Ação HD ÿ\r\n"_qs},
        {"sequences cut, overlong or past U+10FFFF", "\xE2\x82 \xC0\xAF \xF4\x90\x80\x80 \xED\xA0\x80 \xF0\x9F\x93\xBA",
         u"â‚ À¯ ô\u0090€€ í\u00A0€ 📺"_qs},
        {"a UTF-8 sequence cut by a line end", "\xC3\n\xA3", u"Ã\n£"_qs},
        {"the mark that opens the text goes", "\xEF\xBB\xBF" "A\xE7\xE3o\n", u"Ação\n"_qs},
        {"a mark further on is a character", "a\n\xEF\xBB\xBF" "b", u"a\n\uFEFFb"_qs},
        {"the bytes Windows-1252 leaves unassigned", "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaylistTextDecoder::decodeAll(c.bytes), c.text);
        // Runs up to and including the full size, so either piece may also be empty. Only the
        // joined text is compared: how much each call returns is left open, and finish hands over
        // what was held back.
        for (qsizetype cut = 0; cut <= c.bytes.size(); ++cut) {
            PlaylistTextDecoder decoder;
            QString text = decoder.decode(QByteArrayView(c.bytes).first(cut));
            text += decoder.decode(QByteArrayView(c.bytes).sliced(cut));
            text += decoder.finish();
            EXPECT_EQ(text, c.text) << "cut at " << cut;
        }
        PlaylistTextDecoder decoder;
        QString text;
        // Each view points at a loop variable that is gone after the turn, so the decoder must
        // keep its own copy of bytes it holds back.
        for (char byte : c.bytes)
            text += decoder.decode(QByteArrayView(&byte, 1));
        EXPECT_EQ(text + decoder.finish(), c.text) << "byte by byte";
    }
}

// Real playlists must parse without failing and yield sensible items.
TEST(M3uParser, SurvivesRealPlaylists)
{
    const QDir dir(QStringLiteral(ORVIK_TESTDATA_DIR "/m3u"));
    const QStringList files = dir.entryList({u"*.m3u"_qs}, QDir::Files);
    // Without this check an empty or absent folder would let the test pass with nothing tested.
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Decoded by Qt and not by PlaylistTextDecoder, so invalid bytes would turn into
        // replacement characters here.
        const auto result = parse(QString::fromUtf8(file.readAll()));
        EXPECT_GT(result.items.size(), 10) << name.toStdString();
        QSet<QString> keys;
        for (const ChannelItem& item : result.items) {
            EXPECT_TRUE(Url::parse(item.streamUrl)->isHttp()) << item.streamUrl.toStdString();
            EXPECT_FALSE(item.name.isEmpty());
            keys.insert(item.stableKey);
        }
        // The set drops repeats, so equal sizes mean that no two items share a key.
        EXPECT_EQ(keys.size(), result.items.size()) << "stable keys are unique within " << name.toStdString();
        // Only files with _qa in their names are required to yield a guide address.
        if (name.contains(u"_qa")) {
            EXPECT_FALSE(result.epgUrls.isEmpty());
        }
    }
}
