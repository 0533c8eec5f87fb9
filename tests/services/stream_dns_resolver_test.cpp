/*
 * Checks the rules for choosing a stream format and retry delay, then the DNS resolver that swaps
 * a host name for a public IPv4 address. Most resolver tests follow one path: a ResolverFixture
 * starts a loopback server, the test routes a canned reply to "/resolve", and resolved() runs one
 * lookup to its end. The route has to be set before the lookup. What comes back is the rewritten
 * address, or nothing when the resolver gives none, and some tests also read the requests the
 * server recorded.
 */
#include "services/dns/stream_dns_resolver.h"
#include "services/dns/stream_playback_policy.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"
#include "support/run_task.h"
#include "support/stub_stream_dns_resolver.h"

#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

// The text must be one Url::parse accepts, because the result is dereferenced without a check.
Url addressOf(const char* text)
{
    return *Url::parse(QString::fromUtf8(text));
}

std::optional<QString> hintOf(const char* address)
{
    const auto hint = streamFormatHint(addressOf(address));
    return hint ? std::optional<QString>(streamFormatHintName(*hint)) : std::nullopt;
}

// The server is declared before the resolver because the resolver's initializer calls
// server.url(). Members are built in declaration order and destroyed in reverse, so the resolver
// also goes away first.
struct ResolverFixture {
    LoopbackHttpServer server;
    StreamDnsResolver resolver{nullptr, server.url("/resolve"), 300ms};

    std::optional<QString> resolved(const char* address)
    {
        const auto answer = runTask(resolver.resolve(addressOf(address)));
        return answer ? std::optional<QString>(answer->uri.toString()) : std::nullopt;
    }
};

} // namespace

TEST(StreamPlaybackPolicy, FormatHintReadsEndingsFromThePathAndOutputWordsFromTheQuery)
{
    // Letter case is ignored, and an output word in the query beats the path's ending:
    // "a.mpd?output=hls" is hls although "a.mpd" alone is dash. The rows without a hint keep the
    // two places apart, so "file=a.m3u8" in a query and "output=hls" in a path both count for
    // nothing.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"http://h/live/1.M3U8", QStringLiteral("hls")},
        {"http://h/a.mpd?output=hls", QStringLiteral("hls")},
        {"http://h/a.mpd", QStringLiteral("dash")},
        {"http://h/get?OUTPUT=DASH", QStringLiteral("dash")},
        {"http://h/video.ism", QStringLiteral("ss")},
        {"http://h/video.ism/Manifest(format=x)", QStringLiteral("ss")},
        {"http://h/live/1.ts", std::nullopt},
        {"http://h/live/1.m3u8x", std::nullopt},
        {"http://h/play?file=a.m3u8", std::nullopt},
        {"http://h/output=hls/a.ts", std::nullopt},
        {"http://h", std::nullopt},
    };
    for (const auto& [address, expected] : cases)
        EXPECT_EQ(hintOf(address), expected) << address;
}

TEST(StreamPlaybackPolicy, RetryDelaysDoubleUpToEightSeconds)
{
    // From attempt 1 the delay is 2^(attempt-1) seconds, so attempt 3 waits 4s. Attempt 9 would
    // reach 256s but stays at 8s, and zero or negative attempts wait as the first does.
    const std::pair<int, std::chrono::milliseconds> cases[] = {
        {-3, 1s}, {0, 1s}, {1, 1s}, {2, 2s}, {3, 4s}, {4, 8s}, {9, 8s},
    };
    for (const auto& [attempt, delay] : cases)
        EXPECT_EQ(StreamRecoveryPolicy::retryDelay(attempt), delay) << attempt;
}

TEST(StreamDnsResolver, PublicIpv4ExcludesPrivateAndReservedRanges)
{
    // Partly reserved blocks are tested on both sides of their edges: 100.63 and 100.128 are
    // public around 100.64 to 100.127, as are 172.15 and 172.32 around 172.16 to 172.31. The last
    // rows are not four plain decimal octets.
    const std::pair<const char*, bool> cases[] = {
        {"8.8.8.8", true},        {"0.1.2.3", false},       {"10.9.9.9", false},
        {"127.0.0.1", false},     {"224.0.0.1", false},     {"255.255.255.255", false},
        {"100.63.0.1", true},     {"100.64.0.1", false},    {"100.127.255.1", false},
        {"100.128.0.1", true},    {"169.254.1.1", false},   {"169.253.1.1", true},
        {"172.15.0.1", true},     {"172.16.0.1", false},    {"172.31.0.1", false},
        {"172.32.0.1", true},     {"192.0.2.10", false},    {"192.0.200.1", false},
        {"192.168.1.1", false},   {"192.1.0.1", true},      {"198.18.0.1", false},
        {"198.19.0.1", false},    {"198.20.0.1", true},     {"223.255.255.255", true},
        {"1.2.3", false},         {"1.2.3.4.5", false},     {"1.2.3.256", false},
        {"1.2.3.-4", false},      {"1.2.3. 4", false},      {"a.b.c.d", false},
        {"", false},
    };
    for (const auto& [text, isPublic] : cases) {
        EXPECT_EQ(StreamDnsResolver::isPublicIpv4(QString::fromUtf8(text)), isPublic) << text;
        // A false row may be a private address, which is still IPv4, or no address at all, so only
        // public rows can say what isIpv4 returns.
        if (isPublic) {
            EXPECT_TRUE(StreamDnsResolver::isIpv4(QString::fromUtf8(text))) << text;
        }
    }
    EXPECT_TRUE(StreamDnsResolver::isIpv4(u"10.0.0.1"));
}

// The client reads "012" as octal (10), so an octet with a leading zero could pass the
// check as public and be reached as private: such text is no address at all.
TEST(StreamDnsResolver, OctetsWithALeadingZeroOrMoreThanThreeDigitsAreRefused)
{
    for (const char* text : {"012.1.2.3", "8.8.8.08", "8.08.8.8", "00.1.2.3", "8.8.8.00", "0008.8.8.8",
                             "8.8.8.0008", "01.1.1.1"}) {
        EXPECT_FALSE(StreamDnsResolver::isPublicIpv4(QString::fromUtf8(text))) << text;
        EXPECT_FALSE(StreamDnsResolver::isIpv4(QString::fromUtf8(text))) << text;
    }
    // A lone zero, or a zero after another digit, is no leading zero.
    EXPECT_TRUE(StreamDnsResolver::isPublicIpv4(u"8.8.8.0"));
    EXPECT_TRUE(StreamDnsResolver::isPublicIpv4(u"8.100.8.8"));

    ResolverFixture f;
    f.server.route("/resolve", LoopbackReply::json(200, R"({"Status":0,"Answer":[
        {"type":1,"data":"012.1.2.3"},{"type":1,"data":"203.0.113.9"}]})"));
    EXPECT_EQ(f.resolved("http://cdn.example/a.ts"), QStringLiteral("http://203.0.113.9/a.ts"));
}

TEST(StreamDnsResolver, AsksForTheHostsARecordAndKeepsEverythingButTheHost)
{
    ResolverFixture f;
    // The type 5 record is passed over, and the type 1 record is taken although its name is not
    // the host asked for.
    f.server.route("/resolve", LoopbackReply::json(200, R"({"Status":0,"Answer":[
        {"name":"cdn.example.","type":5,"data":"edge.example."},
        {"name":"edge.example.","type":1,"data":"203.0.113.7"}]})"));

    EXPECT_EQ(f.resolved("http://user:pw@cdn.example:8080/live/a/b/1.ts?token=x#f"),
              QStringLiteral("http://user:pw@203.0.113.7:8080/live/a/b/1.ts?token=x#f"));

    ASSERT_EQ(f.server.requests().size(), 1);
    const LoopbackRequest& request = f.server.requests().first();
    EXPECT_EQ(request.query, QStringLiteral("name=cdn.example&type=A&edns_client_subnet=0.0.0.0%2F0"));
    EXPECT_EQ(request.header("accept"), "application/json");
}

TEST(StreamDnsResolver, OnlyPlainHttpNamesAreLookedUp)
{
    ResolverFixture f;
    // This reply is usable, so an empty result can only come from the resolver turning the address
    // away; the empty request list below confirms that nothing was asked.
    f.server.route("/resolve", LoopbackReply::json(200, R"({"Status":0,"Answer":[{"type":1,"data":"8.8.4.4"}]})"));
    for (const char* address : {"https://cdn.example/a.m3u8", "http://93.184.216.34/a.ts", "rtmp://cdn.example/x",
                                "file:///tmp/a.ts"})
        EXPECT_EQ(f.resolved(address), std::nullopt) << address;
    EXPECT_TRUE(f.server.requests().isEmpty());
}

TEST(StreamDnsResolver, UnusableAnswersGiveNoAddress)
{
    // Each row spoils one step: no public address, a Status that is not the number 0, a missing or
    // misshapen Answer, a body that is no JSON object, or an HTTP status other than 200. 1e300
    // fits no integer type, so it must not be converted unchecked.
    const std::pair<int, const char*> cases[] = {
        {200, R"({"Status":0,"Answer":[{"type":1,"data":"10.1.1.1"},{"type":1,"data":"192.168.0.4"}]})"},
        {200, R"({"Status":0,"Answer":[{"type":1,"data":"192.0.2.1"}]})"},
        {200, R"({"Status":2,"Answer":[{"type":1,"data":"8.8.8.8"}]})"},
        {200, R"({"Answer":[{"type":1,"data":"8.8.8.8"}]})"},
        {200, R"({"Status":"0","Answer":[{"type":1,"data":"8.8.8.8"}]})"},
        {200, R"({"Status":1e300,"Answer":[{"type":1,"data":"8.8.8.8"}]})"},
        {200, R"({"Status":-1e300,"Answer":[{"type":1,"data":"8.8.8.8"}]})"},
        {200, R"({"Status":0,"Answer":[{"type":1e300,"data":"8.8.8.8"}]})"},
        {200, R"({"Status":0})"},
        {200, R"({"Status":0,"Answer":{"type":1,"data":"8.8.8.8"}})"},
        {200, R"({"Status":0,"Answer":[7,{"type":"1","data":"8.8.8.8"},{"type":1,"data":8},{"type":1}]})"},
        {200, R"([{"Status":0}])"},
        {200, "<html>blocked</html>"},
        {404, R"({"Status":0,"Answer":[{"type":1,"data":"8.8.8.8"}]})"},
        {204, ""},
    };
    for (const auto& [status, body] : cases) {
        // A new server for each row starts its count at zero, so a count of 1 shows that a bad
        // answer is not asked for again.
        ResolverFixture f;
        f.server.route("/resolve", LoopbackReply::json(status, body));
        EXPECT_EQ(f.resolved("http://cdn.example/a.ts"), std::nullopt) << body;
        EXPECT_EQ(f.server.count("/resolve"), 1) << body;
    }
}

TEST(StreamDnsResolver, AcceptsAStatusWithAFractionAndSkipsBadEntries)
{
    ResolverFixture f;
    // JSON numbers compare by value: 0.0 passes as Status 0 and 1.0 as type 1.
    f.server.route("/resolve", LoopbackReply::json(200, R"({"Status":0.0,"Answer":[
        null,{"type":1,"data":"127.0.0.1"},{"type":1.0,"data":"198.51.100.2"}]})"));
    EXPECT_EQ(f.resolved("http://cdn.example/a.ts"), QStringLiteral("http://198.51.100.2/a.ts"));
}

TEST(StreamDnsResolver, ASilentServiceOrAClosedResolverGivesNoAddress)
{
    ResolverFixture f;
    LoopbackReply silent;
    silent.stallBeforeHead = true;
    f.server.route("/resolve", silent);
    EXPECT_EQ(f.resolved("http://cdn.example/a.ts"), std::nullopt);

    LoopbackReply stalledBody = LoopbackReply::json(200, R"({"Status":0,"Answer":[{"type":1,"data":"8.8.8.8"}]})");
    stalledBody.splits = {5};
    stalledBody.stallAfterPieces = 1;
    f.server.route("/resolve", stalledBody);
    EXPECT_EQ(f.resolved("http://cdn.example/a.ts"), std::nullopt);

    // The reply is usable again, so the missing address is due to close() alone. Closing comes
    // last because the earlier steps need this resolver open.
    f.server.route("/resolve", LoopbackReply::json(200, R"({"Status":0,"Answer":[{"type":1,"data":"8.8.8.8"}]})"));
    f.resolver.close();
    EXPECT_EQ(f.resolved("http://cdn.example/a.ts"), std::nullopt);

    // The fixture's resolver is closed by now, so a separate one tries a port where normally
    // nothing listens.
    StreamDnsResolver refused{nullptr, *Url::parse(u"http://127.0.0.1:1/resolve"), 300ms};
    EXPECT_EQ(runTask(refused.resolve(addressOf("http://cdn.example/a.ts"))), std::nullopt);
}

TEST(StreamDnsResolver, TheTestStubAnswersLoopbackForNamesItKnows)
{
    StubStreamDnsResolver stub;
    stub.answers.insert(QStringLiteral("media.invalid"), QStringLiteral("127.0.0.1"));
    const auto answer = runTask(stub.resolve(addressOf("http://media.invalid:8080/a.m3u8")));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->uri.toString(), QStringLiteral("http://127.0.0.1:8080/a.m3u8"));
    EXPECT_EQ(runTask(stub.resolve(addressOf("https://media.invalid/a.m3u8"))), std::nullopt);
    // Two lookups were made but one was recorded: the https address is turned away before it
    // counts as asked.
    EXPECT_EQ(stub.asked.size(), 1);
}
