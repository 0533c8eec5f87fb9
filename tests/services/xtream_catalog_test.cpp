/*
 * Drives DirectXtreamCatalog against a fake panel and checks what it asks for, what it makes of
 * the answers and what it remembers. Tests script answers by action and category id, run the
 * catalog's tasks to their end, then compare pages, messages and request counts; a repeated read
 * that leaves the count unchanged came from the cache. Live reads can go on from the category's
 * list to the account-wide list and then to the export at /get.php, while movie reads stop at the
 * first. Direct addresses met on the way stay in the catalog, so playbackUris must be asked on the
 * instance that read the page.
 */
#include "core/base/errors.h"
#include "services/api/api_exception.h"
#include "services/xtream/direct_xtream_catalog.h"
#include "services/xtream/xtream_identifiers.h"
#include "support/fake_xtream_panel.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

const QString kKey = QStringLiteral("3f2b8c1e-9a4d-4e7f-8b6a-1c2d3e4f5a6b");
// Absent from each accounts map in these tests, so an address or series key built on it has to be
// turned away.
const QString kOtherKey = QStringLiteral("00000000-1111-4222-8333-444444444444");

DirectXtreamCatalogOptions quickOptions()
{
    // Tests that stall an answer wait this limit out in real time. The large ordinary answers are
    // read under the same limit, so lowering it also leaves them less room.
    DirectXtreamCatalogOptions options;
    options.requestLimit = 1500ms;
    return options;
}

std::optional<ApiException> loginFailure(DirectXtreamCatalog& catalog, const XtreamDirectCredentials& credentials)
{
    // A refused login arrives as an exception, so an empty result means the panel accepted the
    // account. Callers have to test it before they read the message.
    return taskError<ApiException>(catalog.validateCredentials(credentials));
}

QStringList namesOf(const QList<ChannelItem>& items)
{
    // Keeps the order of the page, so a comparison with the result checks the sorting as well as
    // the content.
    QStringList names;
    for (const auto& item : items)
        names << item.name;
    return names;
}

QByteArray manyStreams(int count)
{
    QByteArray json = "[";
    for (int i = 1; i <= count; ++i) {
        if (i > 1)
            json += ',';
        // Numbers are padded to three digits so that text order equals number order up to 999:
        // "Filme 002" comes before "Filme 010". Longer numbers are not cut, so 3000 gives "Filme
        // 3000". The rows carry no file extension, which leaves that to the catalog's default.
        json += "{\"stream_id\":" + QByteArray::number(i) + ",\"name\":\"Filme " +
                QByteArray::number(i).rightJustified(3, '0') + "\"}";
    }
    return json + "]";
}

// Four rows that give three categories. The first has its count as text, the second has no id and
// is dropped, the third has no name and is shown as "Outros", and the last has no count.
const QByteArray kLiveCategories =
    R"([{"category_id":"7","category_name":"Esportes","total":"2"},{"category_name":"Sem id"},
        {"category_id":"8"},{"category_id":"9","category_name":"Notícias"}])";

} // namespace

TEST(XtreamCatalogRequests, LoginQueryReachesThePanelExactly)
{
    FakePanel panel;
    panel.answer(QString(), QByteArray(R"({"user_info":{"auth":1,"status":"Active"}})"));
    DirectXtreamCatalog catalog(quickOptions());
    // In the query a space becomes +, so a real plus has to become %2B or the panel would read it
    // as a space. The two leading spaces must arrive as well, since trimming them would change the
    // password.
    runTask(catalog.validateCredentials(panel.credentials(QStringLiteral("  +&#/ é"))));

    // Fatal, because first() on an empty list is undefined. It also fixes that one login makes one
    // request.
    ASSERT_EQ(panel.server.requests().size(), 1);
    const LoopbackRequest& request = panel.server.requests().first();
    EXPECT_EQ(request.path, u"/player_api.php");
    EXPECT_EQ(request.query, u"username=joao&password=++%2B%26%23%2F+%C3%A9");
    EXPECT_EQ(request.header("user-agent"), "Orvik Player (Xtream Direct)");
    EXPECT_EQ(request.header("accept"), "application/json");
}

TEST(XtreamCatalogRequests, LoginAnswers)
{
    FakePanel panel;
    DirectXtreamCatalog catalog(quickOptions());
    const auto credentials = panel.credentials();
    // failure holds the message expected from the login, and nullopt stands for an accepted one.
    struct Case {
        QByteArray body;
        std::optional<QString> failure;
    };
    const QString notXtream = QStringLiteral("O servidor não respondeu como uma API Xtream Codes.");
    const QString refused = QStringLiteral("O servidor Xtream recusou o usuário ou a senha.");
    // The number 1, the text "1" and 1.0 count as a yes, while 0 and "yes" are refusals and not
    // malformed answers. Of the statuses here "Banned" blocks the account and "Expired" does not.
    // An answer that is no object, or whose user_info is no object, is not taken for an Xtream
    // panel. The brackets nest 100,000 deep, so the reader has to give up on depth without
    // exhausting the stack.
    const Case cases[] = {
        {R"({"user_info":{"auth":"1","status":"Expired"}})", std::nullopt},
        {R"({"user_info":{"auth":1.0}})", std::nullopt},
        {R"({"user_info":{"auth":0}})", refused},
        {R"({"user_info":{"auth":"yes"}})", refused},
        {R"({"user_info":{"auth":1,"status":"Banned"}})", QStringLiteral("A conta Xtream está bloqueada pelo provedor.")},
        {R"({"user_info":"x"})", notXtream},
        {R"([{"user_info":{"auth":1}}])", notXtream},
        {"<html>login</html>", notXtream},
        // A byte-order mark is taken as the encoding's mark, not as text.
        {"\xEF\xBB\xBF{\"user_info\":{\"auth\":1}}", std::nullopt},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{\"user_info\":{\"auth\":1}}", notXtream},
        {"{\"user_info\":{\"auth\":1,\"status\":\"\xFF\xFE\"}}", std::nullopt},
        {QByteArray(100000, '[') + QByteArray(100000, ']'), notXtream},
        {"", notXtream},
    };
    for (const Case& c : cases) {
        // Replaces the answer of the case before. The catalog and the account stay the same, so a
        // login result kept from an earlier case would break the later ones.
        panel.answer(QString(), c.body);
        const auto failure = loginFailure(catalog, credentials);
        EXPECT_EQ(failure ? std::optional(failure->message()) : std::nullopt, c.failure) << c.body.left(60).constData();
        if (failure) {
            // These verdicts come from the body of an answer that did arrive, so there is no HTTP
            // error status to pass on.
            EXPECT_FALSE(failure->statusCode());
        }
    }
}

TEST(XtreamCatalogRequests, TransportFailures)
{
    FakePanel panel;
    DirectXtreamCatalog catalog(quickOptions());
    // An HTTP error is the one failure in this test that carries a status code, and the message
    // repeats the number.
    panel.answer(QString(), LoopbackReply::text(503, "busy"));
    auto failure = loginFailure(catalog, panel.credentials());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), u"O servidor Xtream respondeu com HTTP 503.");
    EXPECT_EQ(failure->statusCode(), 503);

    // No response head arrives, so nothing but the request limit can end this wait.
    LoopbackReply stall;
    stall.stallBeforeHead = true;
    panel.answer(QString(), stall);
    failure = loginFailure(catalog, panel.credentials());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), u"O servidor Xtream demorou demais para responder.");

    // The limit covers the body too.
    LoopbackReply slowBody = LoopbackReply::json(200, R"({"user_info":{"auth":1}})");
    // The head and three bytes of the body arrive, then nothing more. A limit that stopped
    // counting at the head would leave this login waiting.
    slowBody.splits = {3};
    slowBody.stallAfterPieces = 1;
    panel.answer(QString(), slowBody);
    failure = loginFailure(catalog, panel.credentials());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), u"O servidor Xtream demorou demais para responder.");

    // The connection closes before a response head. That is neither a timeout nor an HTTP error,
    // so it gets the general message and no status code.
    LoopbackReply drop;
    drop.dropBeforeHead = true;
    panel.answer(QString(), drop);
    failure = loginFailure(catalog, panel.credentials());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), u"Não foi possível consultar o servidor Xtream.");
    EXPECT_FALSE(failure->statusCode());
}

TEST(XtreamCatalogRequests, CacheKeepsTwelveAnswers)
{
    FakePanel panel;
    panel.answer(QStringLiteral("get_live_categories"), kLiveCategories);
    DirectXtreamCatalog catalog(quickOptions());
    const auto credentials = panel.credentials();
    // The source key is part of what a cached answer is filed under: panel, account and kind stay
    // the same here, yet each new key costs a request.
    const auto sourceKey = [](int i) { return QStringLiteral("source-%1").arg(i); };

    const auto first = runTask(catalog.categories(sourceKey(0), credentials, ContentKind::live));
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0], (RemoteCatalogCategory{ContentKind::live, QStringLiteral("Esportes"), 2}));
    EXPECT_EQ(first[1], (RemoteCatalogCategory{ContentKind::live, QStringLiteral("Outros"), 0}));
    EXPECT_EQ(first[2].name, u"Notícias");

    // Sources 1 to 11 join source 0, which makes twelve entries and twelve requests.
    for (int i = 1; i < 12; ++i)
        runTask(catalog.categories(sourceKey(i), credentials, ContentKind::live));
    // This read is answered from the cache and makes source 0 the entry used last, yet it is the
    // one dropped next. Entries leave in the order they came in, not by when they were last read.
    runTask(catalog.categories(sourceKey(0), credentials, ContentKind::live));
    EXPECT_EQ(panel.calls(QStringLiteral("get_live_categories")), 12); // all twelve still cached

    runTask(catalog.categories(sourceKey(12), credentials, ContentKind::live)); // evicts source-0
    runTask(catalog.categories(sourceKey(1), credentials, ContentKind::live));
    // Twelve requests plus the one for source 12. Source 1 added none, so a single entry made room
    // for the new one.
    EXPECT_EQ(panel.calls(QStringLiteral("get_live_categories")), 13);
    runTask(catalog.categories(sourceKey(0), credentials, ContentKind::live));
    EXPECT_EQ(panel.calls(QStringLiteral("get_live_categories")), 14);
}

TEST(XtreamCatalogBrowsing, LiveCategoryFilledFromTheAccountWideList)
{
    FakePanel panel;
    panel.answer(QStringLiteral("get_live_categories"), kLiveCategories);
    // The category's own answer is not an empty list, but its one row has no id and gives no
    // channel. That counts as nothing found, and the catalog goes on to the account-wide list.
    panel.answer(QStringLiteral("get_live_streams"), QByteArray(R"([{"name":"sem id"}])"), QStringLiteral("7"));
    // Without a category id this is the answer to the account-wide request. Rows name their
    // category in three ways: "17" must not match 7 although it contains the digit, "3, 7" is
    // split at the comma, and [7] is a list of numbers. Rows 2 and 3 therefore belong to category
    // 7 and row 1 does not.
    panel.answer(QStringLiteral("get_live_streams"),
                 QByteArray(R"([{"stream_id":1,"name":"Fora","category_id":"17"},
                               {"stream_id":2,"name":"Esporte B","category_ids":"3, 7",
                                "direct_source":"http://cdn.example/b.m3u8"},
                               {"stream_id":3,"name":"Esporte A","category_ids":[7]}])"));
    DirectXtreamCatalog catalog(quickOptions());
    const auto credentials = panel.credentials();

    const auto page = runTask(catalog.items(kKey, credentials, QStringLiteral("Esportes"), ContentKind::live, 50,
                                            QString(), std::nullopt));
    // The panel sent Esporte B before Esporte A. With no sort given, the page is ordered by name.
    EXPECT_EQ(namesOf(page.items), (QStringList{u"Esporte A"_qs, u"Esporte B"_qs}));
    EXPECT_EQ(page.total, 2);
    EXPECT_FALSE(page.hasMore);
    EXPECT_FALSE(page.nextCursor);
    EXPECT_EQ(page.items[0].groupName, u"Esportes");

    // The remembered direct source comes first, then the panel's four forms.
    const QHash<QString, XtreamDirectCredentials> accounts{{kKey, credentials}};
    const QString base = panel.server.urlText(QStringLiteral("/"));
    EXPECT_EQ(catalog.playbackUris(page.items[1].streamUrl, accounts),
              (QStringList{u"http://cdn.example/b.m3u8"_qs, base + u"live/joao/s3cr3t/2.ts"_qs, base + u"live/joao/s3cr3t/2.m3u8"_qs,
                           base + u"joao/s3cr3t/2.ts"_qs, base + u"joao/s3cr3t/2.m3u8"_qs}));
    // Esporte A came without a direct source, which leaves the panel's own forms: with and without
    // the live/ part, each as .ts and .m3u8.
    EXPECT_EQ(catalog.playbackUris(page.items[0].streamUrl, accounts).size(), 4);

    // A name that differs in case is another category: no stream request at all.
    const int streamCalls = panel.calls(QStringLiteral("get_live_streams"), QStringLiteral("7"));
    const auto other = runTask(catalog.items(kKey, credentials, QStringLiteral("esportes"), ContentKind::live, 50,
                                             QString(), std::nullopt));
    EXPECT_EQ(other, RemoteCatalogPage{});
    EXPECT_EQ(panel.calls(QStringLiteral("get_live_streams"), QStringLiteral("7")), streamCalls);
    // No category at all gives an empty page too, not the whole account's list.
    EXPECT_EQ(runTask(catalog.items(kKey, credentials, std::nullopt, ContentKind::live, 50, QString(), std::nullopt)),
              RemoteCatalogPage{});
}

TEST(XtreamCatalogBrowsing, MoviePagesAndFailures)
{
    FakePanel panel;
    // Here the categories are an object and not an array. Its values are read as the rows, and the
    // keys "a", "b" and "c" play no part.
    panel.answer(QStringLiteral("get_vod_categories"),
                 QByteArray(R"({"a":{"category_id":"1","category_name":"Filmes"},
                               "b":{"category_id":"2","category_name":"Vazia"},
                               "c":{"category_id":"3","category_name":"Quebrada"}})"));
    // Category 2 gets no scripted answer in this test, and the reads of "Vazia" below expect it to
    // come out empty.
    panel.answer(QStringLiteral("get_vod_streams"), manyStreams(300), QStringLiteral("1"));
    panel.answer(QStringLiteral("get_vod_streams"), LoopbackReply::text(500, "erro"), QStringLiteral("3"));
    DirectXtreamCatalog catalog(quickOptions());
    const auto credentials = panel.credentials();

    // The 300 rows are sorted first and cut at the limit afterwards, so the page starts at "Filme
    // 300". The cursor holds the offset of the next row, here 120, and total counts the rows
    // before the cut.
    const auto page = runTask(catalog.items(kKey, credentials, QStringLiteral("Filmes"), ContentKind::movies, 120,
                                            QString(), QStringLiteral("alpha_desc")));
    EXPECT_EQ(page.items.size(), 120);
    EXPECT_EQ(page.items.first().name, u"Filme 300");
    EXPECT_EQ(page.nextCursor, u"direct:120");
    EXPECT_TRUE(page.hasMore);
    EXPECT_EQ(page.total, 300);
    // The row names no extension, so the private address gets mp4.
    EXPECT_EQ(page.items.first().streamUrl, u"orvik-xtream://"_qs + kKey + u"/movies/300?ext=mp4"_qs);

    // The search ignores case: "filme 01" finds "Filme 010" to "Filme 019", ten rows. total
    // follows the search, and with the limit above it there is no next page.
    const auto all = runTask(catalog.items(kKey, credentials, QStringLiteral("Filmes"), ContentKind::movies, 1000,
                                           QStringLiteral("filme 01"), QStringLiteral("playlist")));
    EXPECT_EQ(all.items.size(), 10);
    EXPECT_FALSE(all.nextCursor);
    EXPECT_FALSE(all.hasMore);
    EXPECT_EQ(all.total, 10);
    // The two reads differ in limit, search and sort but share one request. The cache holds the
    // category's full list, and searching, sorting and cutting are done on each read.
    EXPECT_EQ(panel.calls(QStringLiteral("get_vod_streams"), QStringLiteral("1")), 1);

    // An empty movie category is empty: no fallback, and it is asked again next time.
    EXPECT_EQ(runTask(catalog.items(kKey, credentials, QStringLiteral("Vazia"), ContentKind::movies, 10, QString(),
                                    std::nullopt)),
              RemoteCatalogPage{});
    runTask(catalog.items(kKey, credentials, QStringLiteral("Vazia"), ContentKind::movies, 10, QString(), std::nullopt));
    EXPECT_EQ(panel.calls(QStringLiteral("get_vod_streams"), QStringLiteral("2")), 2);
    EXPECT_EQ(panel.server.count(QStringLiteral("/get.php")), 0);

    // A failed movie list reaches the caller with its HTTP status, where a failed live list would
    // lead on to the next source.
    const auto failure = taskError<ApiException>(catalog.items(kKey, credentials, QStringLiteral("Quebrada"),
                                                               ContentKind::movies, 10, QString(), std::nullopt));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->statusCode(), 500);

    panel.answer(QStringLiteral("get_series_categories"), LoopbackReply::text(502, "erro"));
    EXPECT_TRUE(taskError<ApiException>(catalog.categories(kKey, credentials, ContentKind::series)));
}

TEST(XtreamCatalogBrowsing, SeriesAndEpisodes)
{
    FakePanel panel;
    panel.answer(QStringLiteral("get_series_categories"),
                 QByteArray(R"([{"category_id":"4","category_name":"Séries"}])"));
    // The row without an id is dropped, since nothing could be opened with it. The one without a
    // name is kept under a placeholder title. Four rows therefore give a total of three.
    panel.answer(QStringLiteral("get_series"),
                 QByteArray(R"([{"series_id":11,"name":"beta","cover":"http://img/b.jpg","releaseDate":"2020-02-02"},
                               {"series_id":"12","name":"Alfa","rating_5based":4.5},{"name":"sem id"},
                               {"series_id":13}])"),
                 QStringLiteral("4"));
    // Episode 501 has neither a title nor an info object. Episode 502 has both, with one subtitle
    // address listed twice and two audio entries.
    panel.answer(QStringLiteral("get_series_info"),
                 QByteArray(R"({"info":{"name":"Alfa","category_name":"Séries"},
                               "episodes":{"1":[{"id":"501","episode_num":5,"season":1},
                                                {"id":"502","episode_num":6,"title":"Fim","info":{
                                                  "subtitles":[{"url":"http://subs/a.srt"},{"url":"http://subs/a.srt"}],
                                                  "audio":["pt","en"]}}]}})"),
                 QStringLiteral("12"));
    DirectXtreamCatalog catalog(quickOptions());
    const auto credentials = panel.credentials();

    // Asked for "recent", this page still comes in name order: Alfa precedes beta, although beta
    // is the row with a date.
    const auto page = runTask(
        catalog.series(kKey, credentials, QStringLiteral("Séries"), 2, QString(), QStringLiteral("recent")));
    ASSERT_EQ(page.series.size(), 2);
    EXPECT_EQ(page.total, 3);
    EXPECT_EQ(page.nextCursor, u"direct:2");
    EXPECT_EQ(page.series[0].title, u"Alfa");
    EXPECT_EQ(page.series[0].rating, u"4.5");
    EXPECT_EQ(page.series[0].seriesKey, xtream::seriesKey(kKey, QStringLiteral("12")));
    EXPECT_EQ(page.series[0].groupName, u"Séries");
    EXPECT_EQ(page.series[1].title, u"beta");
    EXPECT_EQ(page.series[1].year, 2020);
    const auto descending = runTask(
        catalog.series(kKey, credentials, QStringLiteral("Séries"), 10, QString(), QStringLiteral("alpha_desc")));
    // The order ignores case. By plain character codes the lower-case "beta" would come first in a
    // descending list, ahead of the capital S.
    EXPECT_EQ(descending.series.first().title, u"Série sem nome");

    const QString seriesKey = *page.series[0].seriesKey;
    const auto episodes = runTask(catalog.episodes(kKey, credentials, seriesKey));
    // An episode without a title is named from the series, the season and the number, so season 1
    // and episode 5 give "S01E05". A title from the panel is used as it is.
    EXPECT_EQ(namesOf(episodes), (QStringList{u"Alfa S01E05"_qs, u"Fim"_qs}));

    // Metadata of an episode reads the same cached answer.
    const auto offers = runTask(catalog.externalSubtitleSources(kKey, credentials, episodes[1]));
    // The same subtitle address twice makes one offer, and externalSubtitleCount below counts it
    // once as well.
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers[0].label, u"Legenda do provedor 1");
    const auto capabilities = runTask(catalog.mediaTrackCapabilities(kKey, credentials, episodes[1]));
    ASSERT_TRUE(capabilities);
    EXPECT_EQ(capabilities->audioTrackCount, 2);
    EXPECT_EQ(capabilities->externalSubtitleCount, 1);
    // Episode 501 has no info, which gives no capabilities at all. The caller can tell "unknown"
    // from a known count of zero.
    EXPECT_FALSE(runTask(catalog.mediaTrackCapabilities(kKey, credentials, episodes[0])));
    // The episode list, the subtitle offers and both capability reads together cost one request.
    EXPECT_EQ(panel.calls(QStringLiteral("get_series_info"), QStringLiteral("12")), 1);

    // Keys of another source, or not of the series form, ask nothing.
    const int before = panel.server.requests().size();
    EXPECT_TRUE(runTask(catalog.episodes(kKey, credentials, xtream::seriesKey(kOtherKey, QStringLiteral("12")))).isEmpty());
    EXPECT_TRUE(runTask(catalog.episodes(kKey, credentials, QStringLiteral("Alfa"))).isEmpty());
    EXPECT_TRUE(runTask(catalog.externalSubtitleSources(kOtherKey, credentials, episodes[1])).isEmpty());
    EXPECT_EQ(panel.server.requests().size(), before);
}

TEST(XtreamCatalogPlayback, CandidateAddresses)
{
    // The server address has a path of its own, the user name a letter outside ASCII, and the
    // password a slash and a space. The last argument is the account's output, used for live
    // addresses that name no extension.
    const auto credentials =
        XtreamDirectCredentials::normalized(u"http://panel.example:8080/base", u"joão", u"a/b c", u"ts");
    const QHash<QString, XtreamDirectCredentials> accounts{{kKey, credentials}};
    DirectXtreamCatalog catalog(quickOptions());
    const QString base = QStringLiteral("http://panel.example:8080/base/");
    // In a path a space is written %20, not + as in the login query. The slash must become %2F, or
    // the password would fall apart into two path segments.
    const QString account = QStringLiteral("jo%C3%A3o/a%2Fb%20c/");

    const auto uris = [&](ContentKind kind, const QString& id, const QString& ext) {
        // playbackUris needs no runTask: it works out the addresses directly. This catalog has
        // read no page, so no remembered direct source comes ahead of the panel's forms.
        return catalog.playbackUris(xtream::privateAddress(kKey, kind, id, ext), accounts);
    };
    // The extension in the private address decides the order: .m3u8 comes before .ts although the
    // account's output is ts. The forms with live/ come ahead of the shorter ones.
    EXPECT_EQ(uris(ContentKind::live, QStringLiteral("9"), QStringLiteral("m3u8")),
              (QStringList{base + u"live/"_qs + account + u"9.m3u8"_qs, base + u"live/"_qs + account + u"9.ts"_qs,
                           base + account + u"9.m3u8"_qs, base + account + u"9.ts"_qs}));
    // Movies and series have one candidate each, with the extension exactly as given. The live/
    // and short alternatives belong to live channels.
    EXPECT_EQ(uris(ContentKind::movies, QStringLiteral("5"), QStringLiteral("mkv")),
              QStringList{base + u"movie/"_qs + account + u"5.mkv"_qs});
    EXPECT_EQ(uris(ContentKind::series, QStringLiteral("77"), QStringLiteral("mp4")),
              QStringList{base + u"series/"_qs + account + u"77.mp4"_qs});
    // Without "ext": the account's output for live, mp4 otherwise.
    EXPECT_EQ(catalog.playbackUris(u"orvik-xtream://"_qs + kKey + u"/live/3"_qs, accounts).first(),
              base + u"live/"_qs + account + u"3.ts"_qs);
    EXPECT_EQ(catalog.playbackUris(u"orvik-xtream://"_qs + kKey + u"/movies/3"_qs, accounts).first(),
              base + u"movie/"_qs + account + u"3.mp4"_qs);

    // Gives an empty text when nothing is thrown, so each message expected below also proves that
    // the call threw. An exception of another type is not caught here and fails the test.
    const auto formError = [&](const QString& address) {
        try {
            catalog.playbackUris(address, accounts);
        } catch (const FormatError& error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_EQ(formError(QStringLiteral("http://panel.example/live/1.ts")), u"Conteúdo Xtream inválido.");
    // One path segment too many makes the whole address invalid; the extra part is not ignored.
    EXPECT_EQ(formError(u"orvik-xtream://"_qs + kKey + u"/live/1/2"_qs), u"Conteúdo Xtream inválido.");
    // This address is well formed, but its source has no entry in accounts. That counts as a lost
    // session, with a message that tells the user to synchronise again.
    EXPECT_EQ(formError(u"orvik-xtream://"_qs + kOtherKey + u"/live/1"_qs), u"A sessão Xtream expirou. Sincronize novamente.");
    EXPECT_EQ(formError(u"orvik-xtream://"_qs + kKey + u"/radio/1"_qs), u"Tipo Xtream inválido.");
}

TEST(XtreamCatalogPlayback, MovieMetadata)
{
    FakePanel panel;
    // Subtitles appear in two places: files with their own address under info, and tracks inside
    // the movie under streams. They end up in separate counts, one of each here, next to two audio
    // tracks.
    panel.answer(QStringLiteral("get_vod_info"),
                 QByteArray(R"({"info":{"name":"Filme","subtitles":[{"url":"http://subs/pt.srt","language":"pt"}]},
                               "movie_data":{"stream_id":5},
                               "streams":[{"codec_type":"audio"},{"codec_type":"audio"},{"codec_type":"subtitle"}]})"),
                 QStringLiteral("5"));
    panel.answer(QStringLiteral("get_vod_info"), LoopbackReply::text(404, "x"), QStringLiteral("6"));
    DirectXtreamCatalog catalog(quickOptions());
    const auto credentials = panel.credentials();
    ChannelItem movie;
    movie.kind = ContentKind::movies;
    movie.streamUrl = xtream::privateAddress(kKey, ContentKind::movies, QStringLiteral("5"), QStringLiteral("mp4"));

    const auto offers = runTask(catalog.externalSubtitleSources(kKey, credentials, movie));
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers[0].label, u"Filme"); // the info's name reaches its subtitle list
    EXPECT_EQ(offers[0].language, u"pt");
    const auto capabilities = runTask(catalog.mediaTrackCapabilities(kKey, credentials, movie));
    ASSERT_TRUE(capabilities);
    EXPECT_EQ(capabilities->audioTrackCount, 2);
    EXPECT_EQ(capabilities->embeddedSubtitleTrackCount, 1);
    EXPECT_EQ(capabilities->externalSubtitleCount, 1);
    // Subtitle offers and track capabilities are read from one cached answer.
    EXPECT_EQ(panel.calls(QStringLiteral("get_vod_info"), QStringLiteral("5")), 1);

    // The live item keeps id 5, for which a movie answer with a subtitle exists. The empty result
    // therefore comes from the kind of the item and not from a lack of data.
    ChannelItem live = movie;
    live.kind = ContentKind::live;
    live.streamUrl = xtream::privateAddress(kKey, ContentKind::live, QStringLiteral("5"), QStringLiteral("ts"));
    EXPECT_TRUE(runTask(catalog.externalSubtitleSources(kKey, credentials, live)).isEmpty());

    movie.streamUrl = xtream::privateAddress(kKey, ContentKind::movies, QStringLiteral("6"), QStringLiteral("mp4"));
    // The HTTP error is passed on with its status and not turned into empty capabilities.
    const auto failure = taskError<ApiException>(catalog.mediaTrackCapabilities(kKey, credentials, movie));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->statusCode(), 404);
}

namespace {

QByteArray sportsExport(const QString& base)
{
    const QByteArray b = base.toUtf8();
    // The wanted group has a "BR | " prefix that the panel's category name lacks. Its two channels
    // stand together between other groups, the second without an extension. "Depois" has the same
    // group but comes after "Notícias", so it shows whether reading goes on past the end of the
    // block.
    return "#EXTM3U\r\n"
           "#EXTINF:-1 group-title=\"Filmes\",Filme\r\n" + b + "movie/joao/s3cr3t/50.mp4\r\n"
           "#EXTINF:-1 tvg-id=\"e1\" tvg-logo=\"http://img/e1.png\" group-title=\"BR | Esportes\",Esporte 1\r\n"
           + b + "live/joao/s3cr3t/101.m3u8\r\n"
           "#EXTINF:-1 group-title=\"BR | Esportes\",Esporte 2\r\n" + b + "live/joao/s3cr3t/102\r\n"
           "#EXTINF:-1 group-title=\"Notícias\",Fora\r\n" + b + "live/joao/s3cr3t/103.ts\r\n"
           "#EXTINF:-1 group-title=\"BR | Esportes\",Depois\r\n" + b + "live/joao/s3cr3t/104.ts\r\n";
}

// A live category the API leaves empty, so the export has to fill it.
void emptyLiveCategory(FakePanel& panel)
{
    // The two names differ in case, accent and spaces alone, which lets a test ask for the same
    // channels under another spelling.
    panel.answer(QStringLiteral("get_live_categories"),
                 QByteArray(R"([{"category_id":"7","category_name":"Esportes"},
                               {"category_id":"8","category_name":"  ESPÓRTES   "}])"));
    panel.answer(QStringLiteral("get_live_streams"), QByteArray(R"({"streams":[]})"), QStringLiteral("7"));
    // Without a category id this answers the remaining live requests, the account-wide list among
    // them. Its failure must not end the read, as the export is still to be tried.
    panel.answer(QStringLiteral("get_live_streams"), LoopbackReply::text(500, "erro"));
}

} // namespace

TEST(XtreamLiveFallback, ReadsTheCategoryBlockFromTheExport)
{
    FakePanel panel;
    emptyLiveCategory(panel);
    QList<QByteArray> agents;
    const QString base = panel.server.urlText(QStringLiteral("/"));
    // The handler holds agents and base by reference, so both must stay alive as long as the
    // catalog can still ask for the export.
    panel.server.route(QStringLiteral("/get.php"), [&](const LoopbackRequest& request) {
        agents.append(request.header("user-agent"));
        // A refusal makes the catalog ask again under its next user agent. The third one is let
        // through, so the list below must show three names in exactly this order.
        if (!request.header("user-agent").startsWith("VLC"))
            return LoopbackReply::text(403, "forbidden");
        EXPECT_EQ(request.query, u"username=joao&password=s3cr3t&type=m3u_plus&output=ts");
        EXPECT_EQ(request.header("accept-encoding"), "identity");
        LoopbackReply reply = LoopbackReply::text(200, sportsExport(base), "audio/x-mpegurl");
        reply.framing = LoopbackReply::Framing::chunked;
        // Cut between a CR and its LF, and inside an entry.
        const qsizetype crlf = reply.body.indexOf("\r\n", 40) + 1;
        // The search from byte 40 finds the CR at 46, so the first piece ends with it and the LF
        // opens the second at 47. The next cut, at 77, falls in an address line. The reader has to
        // carry unfinished lines from one piece to the next.
        reply.splits = {crlf, crlf + 30};
        return reply;
    });
    DirectXtreamCatalog catalog(quickOptions());
    const auto credentials = panel.credentials();

    const auto page = runTask(catalog.items(kKey, credentials, QStringLiteral("Esportes"), ContentKind::live, 50,
                                            QString(), QStringLiteral("playlist")));
    // "Depois" is missing although its group matches: the category ends where its block of entries
    // ends.
    EXPECT_EQ(namesOf(page.items), (QStringList{u"Esporte 1"_qs, u"Esporte 2"_qs}));
    EXPECT_EQ(agents, (QList<QByteArray>{"Orvik-Control/1.0", "Orvik Player/1.0 (Android)", "VLC/3.0.20 LibVLC/3.0.20"}));
    const ChannelItem& first = page.items[0];
    EXPECT_EQ(first.streamUrl, u"orvik-xtream://"_qs + kKey + u"/live/101?ext=m3u8"_qs);
    // Channels carry the name of the category that was asked for, not the prefixed group title
    // from the export.
    EXPECT_EQ(first.groupName, u"Esportes");
    EXPECT_EQ(first.tvgId, u"e1");
    EXPECT_EQ(first.logoUrl, u"http://img/e1.png");
    // The export's address for 102 has no extension, so the private address falls back to ts.
    EXPECT_EQ(page.items[1].streamUrl, u"orvik-xtream://"_qs + kKey + u"/live/102?ext=ts"_qs);

    // The export's address is remembered and tried first.
    const QHash<QString, XtreamDirectCredentials> accounts{{kKey, credentials}};
    EXPECT_EQ(catalog.playbackUris(first.streamUrl, accounts).first(), base + u"live/joao/s3cr3t/101.m3u8"_qs);

    // Another spelling of the name is the same cached category.
    agents.clear();
    const auto again = runTask(catalog.items(kKey, credentials, QStringLiteral("ESPÓRTES"), ContentKind::live, 50,
                                             QString(), std::nullopt));
    EXPECT_EQ(again.total, 2);
    EXPECT_TRUE(agents.isEmpty());
}

TEST(XtreamLiveFallback, RedirectsStayOnThePanel)
{
    FakePanel panel;
    emptyLiveCategory(panel);
    LoopbackHttpServer elsewhere;
    // A complete export that would be usable if it were fetched. The request count of this second
    // server is what proves that it was left alone.
    elsewhere.route(QStringLiteral("/get.php"), LoopbackReply::text(200, sportsExport(QStringLiteral("http://x/"))));
    QByteArray target = "/moved/get.php?x=1";
    // Reads target at the time of each request, so assigning it later changes where the next
    // redirect leads.
    panel.server.route(QStringLiteral("/get.php"), [&](const LoopbackRequest&) {
        return LoopbackReply::redirect(302, target);
    });
    panel.server.route(QStringLiteral("/moved/get.php"),
                       LoopbackReply::text(200, sportsExport(panel.server.urlText(QStringLiteral("/")))));
    DirectXtreamCatalog catalog(quickOptions());
    const auto credentials = panel.credentials();
    const auto sports = [&] {
        return runTask(catalog.items(kKey, credentials, QStringLiteral("Esportes"), ContentKind::live, 50, QString(),
                                     std::nullopt));
    };

    // Another host: nothing read there, nothing cached.
    target = elsewhere.urlText(QStringLiteral("/get.php")).toUtf8();
    EXPECT_EQ(sports(), RemoteCatalogPage{});
    EXPECT_EQ(elsewhere.count(QStringLiteral("/get.php")), 0);
    // One request, not one per user agent: a redirect to another host ends the attempt, while a
    // 403 makes the catalog try the next name.
    EXPECT_EQ(panel.server.count(QStringLiteral("/get.php")), 1);

    // A relative location on the same panel is followed.
    target = "/moved/get.php?x=1";
    EXPECT_EQ(sports().total, 2);
    EXPECT_EQ(panel.server.count(QStringLiteral("/moved/get.php")), 1);

    EXPECT_EQ(sports().total, 2); // from the cache now
    EXPECT_EQ(panel.server.count(QStringLiteral("/moved/get.php")), 1);

    // Six hops are followed, a seventh is one too many.
    for (const int hops : {6, 7}) {
        // Clears the log of the requests above, so that the count of /moved/get.php starts at zero
        // in each round.
        panel.server.clearLog();
        panel.server.redirectChain(QStringLiteral("/get.php"), hops, QStringLiteral("/moved/get.php"));
        // The catalog above already holds this category and would answer without following a
        // single redirect.
        DirectXtreamCatalog fresh(quickOptions());
        const auto page = runTask(fresh.items(kKey, credentials, QStringLiteral("Esportes"), ContentKind::live, 50,
                                              QString(), std::nullopt));
        EXPECT_EQ(page.total, hops == 6 ? 2 : 0) << hops;
        EXPECT_EQ(panel.server.count(QStringLiteral("/moved/get.php")), hops == 6 ? 1 : 0) << hops;
    }
}

TEST(XtreamLiveFallback, FailuresEndQuietlyWithWhatWasRead)
{
    FakePanel panel;
    emptyLiveCategory(panel);
    const QByteArray body = sportsExport(panel.server.urlText(QStringLiteral("/")));
    LoopbackReply broken = LoopbackReply::text(200, body);
    broken.framing = LoopbackReply::Framing::chunked;
    // The ten bytes added are "101.m3u8" and its line end, so the first piece stops right after
    // the address of Esporte 1.
    const qsizetype afterFirst = body.indexOf("101.m3u8\r\n") + 10;
    broken.splits = {afterFirst};
    // The export then falls silent, and the request limit ends the wait. The entry read by then is
    // kept and shown, with no error for the caller.
    broken.stallAfterPieces = 1;
    panel.server.route(QStringLiteral("/get.php"), broken);
    DirectXtreamCatalog catalog(quickOptions());
    const auto credentials = panel.credentials();

    const auto page = runTask(catalog.items(kKey, credentials, QStringLiteral("Esportes"), ContentKind::live, 50,
                                            QString(), std::nullopt));
    EXPECT_EQ(namesOf(page.items), QStringList{u"Esporte 1"_qs});

    // Refused for every user agent: the fourth answer is used as it is, and gives nothing.
    FakePanel refusing;
    emptyLiveCategory(refusing);
    refusing.server.route(QStringLiteral("/get.php"), LoopbackReply::text(403, "no"));
    // A new catalog, so that nothing remembered from the first panel under the same source key can
    // answer for this one.
    DirectXtreamCatalog other(quickOptions());
    EXPECT_EQ(runTask(other.items(kKey, refusing.credentials(), QStringLiteral("Esportes"), ContentKind::live, 50,
                                  QString(), std::nullopt)),
              RemoteCatalogPage{});
    EXPECT_EQ(refusing.server.count(QStringLiteral("/get.php")), 4);
}

// A number no double holds costs only its own field, never the category's page.
TEST(XtreamCatalogBrowsing, JunkNumberLosesOnlyItsField)
{
    FakePanel panel;
    panel.answer(QStringLiteral("get_vod_categories"), QByteArray(R"([{"category_id":"1","category_name":"Filmes"}])"));
    panel.answer(QStringLiteral("get_vod_streams"),
                 QByteArray(R"([{"stream_id":1,"name":"Um"},{"stream_id":2,"name":[1e999],"duration_secs":1e999},
                               {"stream_id":3,"name":"Três","rating":-1e999}])"),
                 QStringLiteral("1"));
    DirectXtreamCatalog catalog(quickOptions());
    const auto page = runTask(catalog.items(kKey, panel.credentials(), QStringLiteral("Filmes"), ContentKind::movies,
                                            10, QString(), QStringLiteral("playlist")));
    // The row count is the main point: rows 2 and 3 stay on the page in spite of their unreadable
    // values.
    ASSERT_EQ(page.items.size(), 3);
    EXPECT_EQ(page.items.at(0).name, u"Um");
    // -1 is what an item holds when its duration is not known.
    EXPECT_EQ(page.items.at(1).duration, -1);
    EXPECT_EQ(page.items.at(2).name, u"Três");
    EXPECT_FALSE(page.items.at(2).rating);
}

// A whole account's list (an object keyed by id, over the size that is decoded and
// converted on a worker) pages and sorts as a small one, and its live rows still
// leave their direct addresses for playback.
TEST(XtreamCatalogBrowsing, LargeAnswersGiveTheSamePages)
{
    FakePanel panel;
    panel.answer(QStringLiteral("get_live_categories"), QByteArray(R"([{"category_id":"4","category_name":"Todos"}])"));
    // The keys run one behind the ids: key "0" holds stream 1. An id taken from the key would give
    // wrong addresses.
    QByteArray keyed = "{";
    for (int i = 1; i <= 3000; ++i) {
        if (i > 1)
            keyed += ',';
        // The 80-byte plot adds 240,000 bytes over 3000 rows and does most of the work of making
        // the answer large. The four-digit padding keeps name order and number order the same.
        keyed += "\"" + QByteArray::number(i - 1) + "\":{\"stream_id\":" + QByteArray::number(i) + ",\"name\":\"Canal "
            + QByteArray::number(i).rightJustified(4, '0') + "\",\"direct_source\":\"http://cdn.example/" + QByteArray::number(i)
            + ".m3u8\",\"plot\":\"" + QByteArray(80, 'p') + "\"}";
    }
    keyed += "}";
    // Guards the test itself: if the rows were made shorter, the answer could drop below 262,144
    // bytes and the test would pass without covering the large case.
    ASSERT_GT(keyed.size(), 256 * 1024);
    panel.answer(QStringLiteral("get_live_streams"), keyed, QStringLiteral("4"));
    DirectXtreamCatalog catalog(quickOptions());
    const auto credentials = panel.credentials();

    // Padding keeps the search exact: "Canal 0002" and "Canal 0200" do not contain "canal 2", so
    // the thousand rows from 2000 on are the ones found.
    const auto page = runTask(catalog.items(kKey, credentials, QStringLiteral("Todos"), ContentKind::live, 50,
                                            QStringLiteral("canal 2"), QStringLiteral("alpha_desc")));
    EXPECT_EQ(page.total, 1000); // "Canal 2000" to "Canal 2999"
    ASSERT_EQ(page.items.size(), 50);
    EXPECT_EQ(page.items.first().name, u"Canal 2999");
    EXPECT_EQ(page.nextCursor, u"direct:50");
    const QHash<QString, XtreamDirectCredentials> accounts{{kKey, credentials}};
    EXPECT_EQ(catalog.playbackUris(page.items.first().streamUrl, accounts).first(), u"http://cdn.example/2999.m3u8");
}

// An answer reads whole however it is framed and cut into pieces, up to the cap and
// not a byte beyond; one that ends short of its declared length, or runs past it, is
// refused rather than read as what arrived.
TEST(XtreamCatalogBrowsing, AnswersReadWholeHoweverTheyAreFramed)
{
    const QByteArray body = manyStreams(300);
    // Each answer has the same body and differs in framing and cuts alone, so a difference in the
    // result comes from how it was sent. With no splits given, the list of cuts is empty.
    const auto reply = [&](LoopbackReply::Framing framing, QList<qsizetype> splits = {}) {
        LoopbackReply answer = LoopbackReply::json(200, body);
        answer.framing = framing;
        answer.splits = std::move(splits);
        return answer;
    };
    // The body is 10,993 bytes and the length announced is 11,542. The connection closes with 549
    // bytes still owed, which counts as a failed transfer even though the JSON that arrived is
    // complete.
    LoopbackReply longer = reply(LoopbackReply::Framing::contentLength, {1000});
    longer.announcedLength = body.size() * 105 / 100;
    longer.closeAfterBody = true;
    // Here 10,443 bytes are announced, fewer than the body has. Read up to that length the JSON
    // breaks off in the middle, so the answer is refused as not being from an Xtream panel.
    LoopbackReply shorter = reply(LoopbackReply::Framing::contentLength);
    shorter.announcedLength = body.size() * 95 / 100;
    shorter.closeAfterBody = true;

    struct Case {
        const char* what;
        LoopbackReply answer;
        qint64 cap;
        std::optional<QString> failure;
    };
    const QString tooLarge = QStringLiteral("A lista do servidor Xtream é grande demais para abrir.");
    // The cuts include pieces of one byte at the start, in the middle and at the end. A cap of 1
    // << 20 is far above the body. The cap cases come in both framings because a chunked answer
    // does not announce its total: going over can be noticed only while its bytes are counted.
    const QList<Case> cases{
        {"declared, one piece", reply(LoopbackReply::Framing::contentLength), 1 << 20, std::nullopt},
        {"declared, in pieces", reply(LoopbackReply::Framing::contentLength, {1, 1000, 4000, 4001, body.size() - 1}),
         1 << 20, std::nullopt},
        {"chunked, in pieces", reply(LoopbackReply::Framing::chunked, {1, 1000, 4000, 4001, body.size() - 1}), 1 << 20,
         std::nullopt},
        {"until close", reply(LoopbackReply::Framing::untilClose, {2000}), 1 << 20, std::nullopt},
        {"declared, exactly the cap", reply(LoopbackReply::Framing::contentLength), body.size(), std::nullopt},
        {"chunked, exactly the cap", reply(LoopbackReply::Framing::chunked, {3000}), body.size(), std::nullopt},
        {"declared, a byte over the cap", reply(LoopbackReply::Framing::contentLength), body.size() - 1, tooLarge},
        {"chunked, a byte over the cap", reply(LoopbackReply::Framing::chunked, {3000}), body.size() - 1, tooLarge},
        {"declared 5 % longer than sent", longer, 1 << 20,
         QStringLiteral("Não foi possível consultar o servidor Xtream.")},
        {"declared 5 % shorter than sent", shorter, 1 << 20,
         QStringLiteral("O servidor não respondeu como uma API Xtream Codes.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePanel panel;
        panel.answer(u"get_vod_categories"_qs, kLiveCategories);
        panel.answer(u"get_vod_streams"_qs, c.answer, QStringLiteral("7"));
        // The cap goes into the options before the catalog is built, so each case has its own
        // catalog, with an empty cache as well.
        DirectXtreamCatalogOptions options = quickOptions();
        options.maxAnswerBytes = c.cap;
        DirectXtreamCatalog catalog(options);
        // The task is made once and then moved into either taskError or runTask, so each case must
        // end in one of the two branches.
        auto reading = catalog.items(kKey, panel.credentials(), QStringLiteral("Esportes"), ContentKind::movies, 2,
                                     QString(), QStringLiteral("alpha_desc"));
        if (c.failure) {
            const auto failure = taskError<ApiException>(std::move(reading));
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->message(), *c.failure);
            continue;
        }
        const RemoteCatalogPage page = runTask(std::move(reading));
        // A total of 300 with the highest numbers in front shows that the last rows of the body
        // arrived too.
        EXPECT_EQ(page.total, 300);
        EXPECT_EQ(namesOf(page.items), (QStringList{u"Filme 300"_qs, u"Filme 299"_qs}));
    }
}

// An answer over the size cap, or one that never ends, stops at the cap. A category
// left with nothing to show because of it says so instead of showing an empty list;
// one whose export still lists its channels shows them.
TEST(XtreamCatalogBrowsing, AnswersCutAtTheCapSaySo)
{
    const QString tooLarge = QStringLiteral("A lista do servidor Xtream é grande demais para abrir.");
    DirectXtreamCatalogOptions options = quickOptions();
    // 65,536 bytes. The list of 3000 rows takes 114,895, so it is over, while the categories
    // answer stays well below and can still be read.
    options.maxAnswerBytes = 64 * 1024;
    LoopbackReply endless = LoopbackReply::json(200, "[");
    endless.framing = LoopbackReply::Framing::chunked;
    // One piece is 31,000 bytes, so the third one passes the cap. The expected message is the one
    // about size, so the cap has to end the read before the request limit does.
    endless.endlessPiece = QByteArray(R"({"stream_id":1,"name":"Canal"},)").repeated(1000);

    struct Case {
        const char* what;
        ContentKind kind;
        LoopbackReply answer;
        // False unless a case sets it, which leaves the export without a route in the first three
        // cases.
        bool exportLists = false;
    };
    const QList<Case> cases{
        {"live, over the cap", ContentKind::live, LoopbackReply::json(200, manyStreams(3000))},
        {"live, endless", ContentKind::live, endless},
        {"movies, over the cap", ContentKind::movies, LoopbackReply::json(200, manyStreams(3000))},
        {"live, over the cap, in the export", ContentKind::live, LoopbackReply::json(200, manyStreams(3000)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePanel panel;
        const bool live = c.kind == ContentKind::live;
        panel.answer(live ? u"get_live_categories"_qs : u"get_vod_categories"_qs, kLiveCategories);
        panel.answer(live ? u"get_live_streams"_qs : u"get_vod_streams"_qs, c.answer, QStringLiteral("7"));
        // The account-wide list is over the cap too.
        panel.answer(u"get_live_streams"_qs, LoopbackReply::json(200, manyStreams(3000)));
        // The export stays under the cap and lists one channel of the category, so the live read
        // has something to show after both JSON lists were too large.
        if (c.exportLists)
            panel.server.route(QStringLiteral("/get.php"),
                               LoopbackReply::text(200, "#EXTM3U\n#EXTINF:-1 group-title=\"Esportes\",Esporte 1\n" +
                                                            panel.server.urlText(u"/live/joao/s3cr3t/101.ts"_qs).toUtf8() +
                                                            "\n"));
        DirectXtreamCatalog catalog(options);
        auto reading = catalog.items(kKey, panel.credentials(), QStringLiteral("Esportes"), c.kind, 50, QString(),
                                     std::nullopt);
        // A channel found in the export outweighs the size failures before it, so this case
        // expects a page and no exception.
        if (c.exportLists) {
            EXPECT_EQ(namesOf(runTask(std::move(reading)).items), QStringList{u"Esporte 1"_qs});
            continue;
        }
        const auto failure = taskError<ApiException>(std::move(reading));
        ASSERT_TRUE(failure);
        // For live the size error has to outlast the later attempts: the account-wide list is too
        // large and the export lists nothing, yet the caller learns the reason and does not get an
        // empty page.
        EXPECT_EQ(failure->message(), tooLarge);
    }
}
