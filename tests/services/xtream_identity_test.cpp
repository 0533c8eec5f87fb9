#include "core/base/errors.h"
#include "core/base/json.h"
#include "services/xtream/insertion_ordered_cache.h"
#include "services/xtream/xtream_credentials.h"
#include "services/xtream/xtream_identifiers.h"
#include "services/xtream/xtream_values.h"

#include <gtest/gtest.h>

using namespace orvik;

namespace {

const QString kKey = QStringLiteral("3f2b8c1e-9a4d-4e7f-8b6a-1c2d3e4f5a6b");

XtreamDirectCredentials account(QString user = QStringLiteral("joao"), QString password = QStringLiteral("s3cr3t"))
{
    return XtreamDirectCredentials::normalized(u"http://panel.example:8080", user, password, u"ts");
}

QString formErrorOf(QStringView server, QStringView user, QStringView password)
{
    try {
        XtreamDirectCredentials::normalized(server, user, password, u"ts");
    } catch (const FormatError& error) {
        return error.message();
    }
    return QString();
}

} // namespace

TEST(XtreamCredentials, NormalisesTheServerAddress)
{
    struct Case {
        const char16_t* typed;
        const char16_t* stored;
    };
    const Case cases[] = {
        {u"HTTP://Host:80/p/player_api.php/?x", u"http://host/p"},
        {u"  https://painel.tv:443/panel_api.php  ", u"https://painel.tv"},
        {u"http://painel.tv:8080///", u"http://painel.tv:8080"},
        {u"http://painel.tv/a/PLAYER_API.PHP#frag", u"http://painel.tv/a"},
        {u"http://painel.tv/sub/player_api.php.bak", u"http://painel.tv/sub/player_api.php.bak"},
    };
    for (const Case& c : cases) {
        const auto credentials = XtreamDirectCredentials::normalized(c.typed, u"u", u"p", u"ts");
        EXPECT_EQ(credentials.serverUrl, QString::fromUtf16(c.stored)) << QString::fromUtf16(c.typed).toStdString();
    }
}

TEST(XtreamCredentials, ValidatesInput)
{
    const QString invalid = QStringLiteral("Informe servidor, usuário e senha válidos para o Xtream Codes.");
    const QString userInfo = QStringLiteral("Informe usuário e senha nos campos próprios do Xtream Codes.");
    EXPECT_EQ(formErrorOf(u"ftp://host", u"u", u"p"), invalid);
    EXPECT_EQ(formErrorOf(u"host.com", u"u", u"p"), invalid);
    EXPECT_EQ(formErrorOf(u"http://", u"u", u"p"), invalid);
    EXPECT_EQ(formErrorOf(u"http://host", u"   ", u"p"), invalid);
    EXPECT_EQ(formErrorOf(u"http://host", u"u", u""), invalid);
    EXPECT_EQ(formErrorOf(u"http://user:pass@host", u"u", u"p"), userInfo);
    // An empty field is reported before the address's user info.
    EXPECT_EQ(formErrorOf(u"http://user:pass@host", u"", u"p"), invalid);
}

TEST(XtreamCredentials, KeepsThePasswordAndTrimsTheUser)
{
    const auto credentials = XtreamDirectCredentials::normalized(u"http://h", u"  maria ", u"  +&#/ x", u"m3u8");
    EXPECT_EQ(credentials.username, u"maria");
    EXPECT_EQ(credentials.password, u"  +&#/ x");
    EXPECT_EQ(credentials.output, u"m3u8");
    EXPECT_EQ(XtreamDirectCredentials::normalized(u"http://h", u"u", u"p", u"M3U8").output, u"ts");
}

TEST(XtreamCredentials, JsonRoundTripValidatesAgain)
{
    const auto credentials = account();
    EXPECT_EQ(json::encode(credentials.toJson()),
              uR"({"serverUrl":"http://panel.example:8080","username":"joao","password":"s3cr3t","output":"ts"})");
    EXPECT_EQ(XtreamDirectCredentials::fromJson(credentials.toJson()), credentials);

    ValueMap withoutOutput{{QStringLiteral("serverUrl"), u"http://h/player_api.php"},
                           {QStringLiteral("username"), u"u"},
                           {QStringLiteral("password"), u"p"}};
    const auto read = XtreamDirectCredentials::fromJson(withoutOutput);
    EXPECT_EQ(read.output, u"ts");
    EXPECT_EQ(read.serverUrl, u"http://h");
    EXPECT_THROW(XtreamDirectCredentials::fromJson(ValueMap{{QStringLiteral("serverUrl"), u"http://h"}}), FormatError);
}

TEST(XtreamCredentials, GuideAddressCarriesTheAccount)
{
    const auto credentials = XtreamDirectCredentials::normalized(u"http://h:8080/base//", u"a b", u"p+&#/", u"ts");
    EXPECT_EQ(credentials.xmltvUri(), u"http://h:8080/base/xmltv.php?username=a+b&password=p%2B%26%23%2F");
}

TEST(XtreamIdentifiers, PinnedTexts)
{
    EXPECT_EQ(xtream::sourceIdFor(kKey), u"remote:3f2b8c1e-9a4d-4e7f-8b6a-1c2d3e4f5a6b");
    EXPECT_EQ(xtream::stableKey(kKey, ContentKind::live, QStringLiteral("42")),
              u"fd40f93d5ec901d71786a6073571850dbca36b677c61df0cc0442eacf99dcf28");
    EXPECT_EQ(xtream::stableKey(kKey, ContentKind::series, QStringLiteral("9001")),
              u"58e966a343cf5f750a914bd1f35ead1db5214f96385630bce0bb8eba4b8dec86");
    EXPECT_EQ(xtream::stableKey(kKey, ContentKind::movies, QStringLiteral("a b/ç")),
              u"6224ddd3347412e84237d49bf01cde2a4ecc72f1f6a48a81d2008d74880b26dd");
    EXPECT_EQ(xtream::privateAddress(kKey, ContentKind::live, QStringLiteral("42"), QStringLiteral("ts")),
              u"orvik-xtream://3f2b8c1e-9a4d-4e7f-8b6a-1c2d3e4f5a6b/live/42?ext=ts");
    EXPECT_EQ(xtream::privateAddress(kKey, ContentKind::movies, QStringLiteral("a b/ç?#"), QStringLiteral("mkv")),
              u"orvik-xtream://3f2b8c1e-9a4d-4e7f-8b6a-1c2d3e4f5a6b/movies/a%20b%2F%C3%A7%3F%23?ext=mkv");
    EXPECT_EQ(xtream::seriesKey(kKey, QStringLiteral("77")), u"xtream:3f2b8c1e-9a4d-4e7f-8b6a-1c2d3e4f5a6b:77");
    EXPECT_EQ(xtream::pageCursor(120), u"direct:120");
    const QString playback = xtream::playbackKey(kKey, QStringLiteral("live"), QStringLiteral("42"));
    EXPECT_EQ(playback, kKey + QChar(0) + QStringLiteral("live") + QChar(0) + QStringLiteral("42"));
}

TEST(XtreamIdentifiers, PrivateAddressReadsBack)
{
    const QString address =
        xtream::privateAddress(kKey, ContentKind::movies, QStringLiteral("a b/ç?#"), QStringLiteral("mkv"));
    const auto parts = xtream::parsePrivateAddress(address);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->sourceKey, kKey);
    EXPECT_EQ(parts->kindWord, u"movies");
    EXPECT_EQ(parts->streamId, u"a b/ç?#");
    EXPECT_EQ(parts->extension, u"mkv");

    EXPECT_FALSE(xtream::parsePrivateAddress(u"http://h/live/1"));
    EXPECT_FALSE(xtream::parsePrivateAddress(u"orvik-xtream:///live/1"));
    EXPECT_FALSE(xtream::parsePrivateAddress(u"orvik-xtream://k/live/1/2"));
    EXPECT_FALSE(xtream::parsePrivateAddress(u"orvik-xtream://k/live"));
    EXPECT_FALSE(xtream::parsePrivateAddress(u"orvik-xtream://k/live/1")->extension);
}

TEST(XtreamIdentifiers, SeriesKeyForm)
{
    const auto parts = xtream::parseSeriesKey(u"XTREAM:3F2B8C1E-9A4D-4E7F-8B6A-1C2D3E4F5A6B:123");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->sourceKey, u"3F2B8C1E-9A4D-4E7F-8B6A-1C2D3E4F5A6B");
    EXPECT_EQ(parts->seriesId, u"123");
    EXPECT_FALSE(xtream::parseSeriesKey(u"xtream:short:123"));
    EXPECT_FALSE(xtream::parseSeriesKey(u"xtream:3f2b8c1e-9a4d-4e7f-8b6a-1c2d3e4f5a6b:12a"));
    EXPECT_FALSE(xtream::parseSeriesKey(u"xtream:3f2b8c1e-9a4d-4e7f-8b6a-1c2d3e4f5a6b:12\n"));
}

TEST(XtreamValues, TextIntegerYearFirst)
{
    EXPECT_EQ(xtream::text(Value(qint64(42))), u"42");
    EXPECT_EQ(xtream::text(Value(4.5)), u"4.5");
    EXPECT_EQ(xtream::text(Value(5.0)), u"5.0");
    EXPECT_EQ(xtream::text(Value(u"  x  ")), u"x");
    EXPECT_FALSE(xtream::text(Value()));
    EXPECT_FALSE(xtream::text(Value(u" \u00A0 ")));
    EXPECT_EQ(xtream::text(Value(u"abcdef"), 3), u"abc");
    EXPECT_EQ(xtream::text(Value(QStringLiteral("ab") + QString::fromUtf16(u"\U0001F600")), 3), u"ab");

    EXPECT_EQ(xtream::integer(Value(u" 12 ")), 12);
    EXPECT_EQ(xtream::integer(Value(u"-3")), -3);
    EXPECT_FALSE(xtream::integer(Value(u"1.0")));
    EXPECT_FALSE(xtream::integer(Value(2.0)));
    EXPECT_FALSE(xtream::integer(Value(u"12a")));
    EXPECT_FALSE(xtream::integer(Value(u"99999999999999999999")));

    EXPECT_EQ(xtream::year(Value(u"2019-05-01")), 2019);
    EXPECT_EQ(xtream::year(Value(u"(1987)")), 1987);
    EXPECT_FALSE(xtream::year(Value(u"12019")));
    EXPECT_FALSE(xtream::year(Value(u"2119")));

    EXPECT_EQ(xtream::first(Value(ValueList{Value(u"a"), Value(u"b")})), Value(u"a"));
    EXPECT_TRUE(xtream::first(Value(ValueList{})).isList());

    ValueMap row{{QStringLiteral("stream_id"), Value()}, {QStringLiteral("num"), Value(qint64(7))}};
    EXPECT_EQ(xtream::streamId(row), u"7");
}

TEST(XtreamValues, ExtensionsAndCategories)
{
    EXPECT_EQ(xtream::safeExtension(u"MKV"), u"mkv");
    EXPECT_EQ(xtream::safeExtension(u".mp4"), u"mp4");
    EXPECT_EQ(xtream::safeExtension(u""), u"ts");
    EXPECT_EQ(xtream::safeExtension(u"../é"), u"ts");
    EXPECT_EQ(xtream::normalizedCategory(u"  Ação \t e   Aventura Ñ å "), u"acao e aventura n a");
}

TEST(XtreamValues, ArtworkNeverCarriesTheAccount)
{
    const auto credentials = account(QStringLiteral("Joao Silva"), QStringLiteral("p@ss"));
    const auto artwork = [&](const char16_t* address) {
        return xtream::safeArtwork(QString::fromUtf16(address), credentials);
    };
    EXPECT_EQ(artwork(u"https://img.tv/logo.png"), u"https://img.tv/logo.png");
    EXPECT_FALSE(artwork(u"http://img.tv/l.png?u=JOAO SILVA"));
    EXPECT_FALSE(artwork(u"http://img.tv/l.png?u=joao%20silva"));
    EXPECT_FALSE(artwork(u"http://img.tv/l.png?u=joao+silva"));
    EXPECT_FALSE(artwork(u"http://img.tv/l.png?p=p%40ss"));
    EXPECT_FALSE(artwork(u"http://img.tv/l%zz.png"));
    EXPECT_FALSE(artwork(u"ftp://img.tv/l.png"));
    EXPECT_FALSE(artwork(u"/relative/l.png"));
    EXPECT_FALSE(xtream::safeArtwork(std::nullopt, credentials));
}

TEST(XtreamValues, DirectPlaybackSources)
{
    const auto credentials = account();
    EXPECT_EQ(xtream::directPlaybackSource(Value(u"http://cdn.tv/live/1.ts"), credentials)->toString(),
              u"http://cdn.tv/live/1.ts");
    EXPECT_EQ(xtream::directPlaybackSource(Value(u"hls/1.m3u8"), credentials)->toString(),
              u"http://panel.example:8080/hls/1.m3u8");
    EXPECT_FALSE(xtream::directPlaybackSource(Value(u"rtmp://cdn.tv/live"), credentials));
    EXPECT_FALSE(xtream::directPlaybackSource(Value(u""), credentials));
}

TEST(XtreamCache, EvictsTheOldestInsertedEntry)
{
    InsertionOrderedCache<int> cache(12);
    for (int i = 0; i < 12; ++i)
        cache.insert(QString::number(i), i);
    ASSERT_TRUE(cache.find(QStringLiteral("0")));
    cache.insert(QStringLiteral("0"), 100); // overwriting keeps the place
    cache.insert(QStringLiteral("12"), 12);
    EXPECT_FALSE(cache.contains(QStringLiteral("0")));
    EXPECT_EQ(*cache.find(QStringLiteral("1")), 1);
    EXPECT_EQ(cache.size(), 12);
    cache.remove(QStringLiteral("5"));
    EXPECT_EQ(cache.size(), 11);
}
