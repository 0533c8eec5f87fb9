/*
 * Runs EPG guide downloads from a loopback server through the service and checks which programmes
 * come back, or which Portuguese sentence a failure carries. Guide bodies are built from second
 * offsets around the present, so window checks hold whenever the tests run. A body goes under a
 * route on the fixture's server, a service with small limits downloads it, and the outcome is
 * reduced to titles or to a message. Two tests need no server: one derives candidate guide
 * addresses, the other parses XMLTV dates.
 */
#include "core/base/errors.h"
#include "services/guide/epg_service.h"
#include "services/guide/xmltv_parser.h"
#include "support/gzip_bytes.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

// An XMLTV time `seconds` from now, in UTC with an explicit zone.
QByteArray at(qint64 seconds)
{
    // The clock is read on each call, so two offsets in one guide may be based on slightly
    // different instants. Converting to UTC first is what makes the fixed +0000 suffix true.
    return Instant::now().plusSeconds(seconds).toUtc().toString("yyyyMMddHHmmss").toUtf8() + " +0000";
}

// Offsets are seconds from now, negative for the past. Title and inner go into the XML unescaped,
// so inner can carry whole child elements, and a title must not hold markup characters.
QByteArray programme(const QByteArray& channel, qint64 from, qint64 to, const QByteArray& title,
                     const QByteArray& inner = {})
{
    return "<programme channel=\"" + channel + "\" start=\"" + at(from) + "\" stop=\"" + at(to) + "\"><title>" + title
        + "</title>" + inner + "</programme>\n";
}

// Only the channel "um" is declared here. Programmes naming another channel are still accepted by
// the service, as "dois" shows below.
QByteArray guide(const QByteArray& programmes)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>\n"
           "<channel id=\"um\"><display-name>Um</display-name></channel>\n"
        + programmes + "</tv>\n";
}

// Document order is kept, so comparing against a list checks order as well as content.
QStringList titles(const QList<EpgProgram>& programs)
{
    QStringList result;
    for (const EpgProgram& program : programs)
        result += program.title;
    return result;
}

class EpgServiceTest : public ::testing::Test {
protected:
    EpgService makeService(EpgLimits limits = {.headLimit = 2000ms})
    {
        // Each service gets a client of its own, so limits and connections are not shared between
        // services.
        return EpgService(std::make_unique<HttpClient>(), limits);
    }

    // Only FormatError becomes a message; another exception type leaves this function and fails
    // the test. Downloaded programmes are dropped, since "ok" is enough here.
    QString failureOf(EpgService& service, const QString& address, QSet<QString> identifiers = {})
    {
        try {
            runTask(service.download(identifiers, "s1", address));
            return QStringLiteral("ok");
        } catch (const FormatError& error) {
            return error.message();
        }
    }

    // GoogleTest builds a new fixture for every test, so routes and the request log start empty
    // each time.
    LoopbackHttpServer server;
};

} // namespace

TEST(EpgCandidates, HeaderAddressesThenThePanelGuide)
{
    // The script name matches in capitals too. The derived address keeps port, folder and the
    // credentials as they were encoded (s%2B1 stays so), while type and the fragment go.
    const auto panel = Url::parse(u"http://painel.example:8080/sub/GET.PHP?username=ana&password=s%2B1&type=m3u_plus#x");
    // Of three header addresses one remains: the ftp one is not a web address and the third
    // repeats the first. The panel's own guide follows the headers.
    EXPECT_EQ(EpgService::guideCandidates({"http://a.example/epg.xml", "ftp://b.example/epg", "http://a.example/epg.xml"},
                                          panel),
              (QStringList{"http://a.example/epg.xml", "http://painel.example:8080/sub/xmltv.php?username=ana&password=s%2B1"}));
    // A header that already names the panel's guide is not listed twice, so two sources give one
    // candidate.
    EXPECT_EQ(EpgService::guideCandidates({"http://painel.example:8080/sub/xmltv.php?username=ana&password=s%2B1"}, panel)
                  .size(),
              1);
    // In turn: no password, an empty password, a script other than get.php, and a scheme that is
    // not HTTP. Each alone is enough to derive nothing.
    for (const char* text : {"http://p.example/get.php?username=ana", "http://p.example/get.php?username=ana&password=",
                             "http://p.example/list.php?username=ana&password=x", "ftp://p.example/get.php?username=a&password=b"})
        EXPECT_TRUE(EpgService::discoverPlaylistGuideUris(*Url::parse(QString::fromLatin1(text))).isEmpty()) << text;
}

TEST(XmltvDates, ZonesAndTheDevicesLocalTime)
{
    // Zone offsets are subtracted to reach UTC: 20:00 at +0300 is 17:00 UTC, and 20:00 at -0300 is
    // 23:00 UTC.
    const Instant utcEight = *Instant::parseIso(u"2024-01-01T20:00:00Z");
    EXPECT_EQ(XmltvParser::parseDate(u"20240101200000 +0300"), utcEight.plusSeconds(-3 * 3600));
    // Outer white space, a zone written straight after the digits and a trailing zone name are all
    // tolerated.
    EXPECT_EQ(XmltvParser::parseDate(u" 20240101200000-0300 (BRT)"), utcEight.plusSeconds(3 * 3600));
    EXPECT_EQ(XmltvParser::parseDate(u"20240101200000 Z"), utcEight);
    // Without a zone the time is local to the device. The expected value is built with
    // Qt::LocalTime, so this holds in whatever zone the machine uses.
    EXPECT_EQ(XmltvParser::parseDate(u"20240101200000"),
              Instant::fromDateTime(QDateTime(QDate(2024, 1, 1), QTime(20, 0), Qt::LocalTime)));
    EXPECT_FALSE(XmltvParser::parseDate(u"2024-01-01 20:00").has_value());
    EXPECT_FALSE(XmltvParser::parseDate(u"").has_value());
}

TEST_F(EpgServiceTest, DetectsGzipByItsBytesAndKeepsTheWindow)
{
    // The edges are two hours back (7200 s) and 48 hours ahead (172800 s). An end at -7201 is out;
    // a start at -7199 that ends at 60 is still running and stays; a start at 172860 is out, with
    // a minute's slack for the clock moving on. Zero length, a blank title or a missing stop also
    // drops a programme.
    const QByteArray body = guide(programme("  UM ", -3600, 1800, "Agora", R"(<desc> Notícias
        do dia </desc><category>News</category><icon src=" http://logo.example/a.png "/>)"
                                                                          R"(<episode-num system="xmltv_ns">0.4.0/1</episode-num>)")
                                  + programme("um", -7260, -7201, "Terminou há 2h01")
                                  + programme("um", -7199, 60, "Terminou há quase 2h", R"(<episode-num system="xmltv_ns">0.4.0/1</episode-num><episode-num system="onscreen"> S01 E05 </episode-num>)")
                                  + programme("um", 172860, 176400, "Daqui a 48h01")
                                  + programme("um", 100, 100, "Sem duração") + programme("dois", 0, 600, "Outro canal")
                                  + programme("um", 0, 600, "  ") // no title
                                  + "<programme channel=\"um\" start=\"" + at(0) + "\"><title>Sem fim</title></programme>");
    // Type and name disagree with the content on purpose: gzip is sent as text/plain, and plain
    // XML under a .gz name as application/gzip.
    server.route("/guide.xml", LoopbackReply::text(200, gzip(body), "text/plain"));
    server.route("/plain.xml.gz", LoopbackReply::text(200, body, "application/gzip"));
    server.route("/moved", LoopbackReply::redirect(302, "/guide.xml"));
    auto service = makeService();

    const QList<EpgProgram> programs = runTask(service.download({"um"}, "s1", server.urlText("/moved")));
    // "Agora" starts later than the second title yet comes first, so the result follows the
    // document and is not sorted by start.
    EXPECT_EQ(titles(programs), (QStringList{"Agora", "Terminou há quase 2h"}));
    const EpgProgram& now = programs.first();
    EXPECT_EQ(now.sourceId, "s1");
    // Matching ignores case and outer spaces, but the stored identifier keeps its capitals and
    // only loses the spaces.
    EXPECT_EQ(now.channelId, "UM");
    // The line break and indentation inside the description collapse to one space.
    EXPECT_EQ(now.description, "Notícias do dia");
    EXPECT_EQ(now.category, "News");
    EXPECT_EQ(now.iconUrl, "http://logo.example/a.png");
    // The xmltv_ns system counts from zero, so 0.4 is season 1, episode 5; the part after the
    // second dot is not shown.
    EXPECT_EQ(now.episodeLabel, "T1 E5");
    // With both systems present the onscreen text wins, trimmed, even though it comes second in
    // the element.
    EXPECT_EQ(programs[1].episodeLabel, "S01 E05");
    EXPECT_EQ(server.requests().first().header("accept-encoding"), "identity");

    // An empty identifier set means no channel filter, so "dois" now passes while the other drops
    // still apply.
    EXPECT_EQ(titles(runTask(service.download({}, "s1", server.urlText("/plain.xml.gz")))),
              (QStringList{"Agora", "Terminou há quase 2h", "Outro canal"}));
}

TEST_F(EpgServiceTest, TheProgrammeCapHoldsWhileTheRestIsStillChecked)
{
    QByteArray five;
    for (int i = 1; i <= 5; ++i)
        five += programme("um", 0, 600, "P" + QByteArray::number(i));
    server.route("/five.xml", LoopbackReply::text(200, guide(five)));
    // The broken element sits after the fifth programme, well past the cap of three. Parsing must
    // therefore go on to the end of the document once the cap is reached, or this damage would go
    // unnoticed.
    server.route("/broken-tail.xml", LoopbackReply::text(200, guide(five).replace("</tv>", "<unclosed></tv>")));
    auto service = makeService({.headLimit = 2000ms, .maxPrograms = 3});
    EXPECT_EQ(titles(runTask(service.download({}, "s1", server.urlText("/five.xml")))), (QStringList{"P1", "P2", "P3"}));
    EXPECT_EQ(failureOf(service, server.urlText("/broken-tail.xml")), "O arquivo XMLTV está inválido.");
}

TEST_F(EpgServiceTest, FailuresCarryTheGuideSentences)
{
    const QByteArray valid = guide(programme("um", 0, 600, "Agora"));
    QByteArray corrupt = gzip(valid);
    // Changing a middle byte leaves the gzip signature at the front intact, so the body is still
    // taken for gzip and fails while being unpacked.
    corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);
    auto stalled = LoopbackReply::text(200, valid);
    stalled.stallBeforeHead = true;
    server.route("/missing.xml", LoopbackReply::text(404, "no"));
    server.route("/empty.xml", LoopbackReply::text(200, ""));
    // One byte over the download cap of 2048 set below.
    server.route("/big.xml", LoopbackReply::text(200, QByteArray(2049, ' ')));
    server.route("/corrupt.xml.gz", LoopbackReply::text(200, corrupt));
    server.route("/truncated.xml.gz", LoopbackReply::text(200, gzip(valid).left(30)));
    // The run of spaces packs down to very little, so the download stays under 2048 bytes while
    // the unpacked text passes 4096. Only the second cap can catch it.
    server.route("/bomb.xml.gz", LoopbackReply::text(200, gzip(QByteArray(8192, ' ') + valid)));
    server.route("/malformed.xml", LoopbackReply::text(200, "<tv><programme></tv>"));
    server.route("/not-xml.xml", LoopbackReply::text(200, "{\"json\": true}"));
    server.route("/stalled.xml", stalled);
    // A limit a busy machine's loopback answers stay well inside, yet short for the stall.
    auto service = makeService({.headLimit = 1500ms, .downloadCap = 2048, .unpackedCap = 4096});

    // The sentences name 50 MB and 150 MB even though the caps here are 2048 and 4096 bytes: the
    // wording is fixed and does not follow the limits.
    const std::vector<std::pair<QString, QString>> cases = {
        {"/missing.xml", "A origem da programação respondeu com HTTP 404."},
        {"/empty.xml", "O arquivo de programação está vazio."},
        {"/big.xml", "O arquivo de programação ultrapassa 50 MB."},
        {"/corrupt.xml.gz", "O arquivo EPG compactado está inválido."},
        {"/truncated.xml.gz", "O arquivo EPG compactado está inválido."},
        {"/bomb.xml.gz", "A programação descompactada ultrapassa 150 MB."},
        {"/malformed.xml", "O arquivo XMLTV está inválido."},
        {"/not-xml.xml", "O arquivo XMLTV está inválido."},
        {"/stalled.xml", "Tempo esgotado ao baixar a programação."},
    };
    // One service handles every case, so a failed download must leave it able to start the next.
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(failureOf(service, server.urlText(path)), expected);
    }
    EXPECT_EQ(failureOf(service, "file:///etc/passwd"), "O endereço do guia EPG não é válido.");
    QString closedPort;
    {
        // The address is taken while the server lives; leaving the block closes its port, so the
        // later connection is refused.
        LoopbackHttpServer gone;
        closedPort = gone.urlText("/guide.xml");
    }
    EXPECT_EQ(failureOf(service, closedPort), "Não foi possível baixar a programação.");
}

// Hostile servers end with the guide's own sentences: a body cut short of its
// Content-Length, one that trickles, one without end; an answer slower than the
// connection limit is simply waited for.
TEST_F(EpgServiceTest, HostileServersGetTheGuideSentences)
{
    const QByteArray valid = guide(programme("um", 0, 600, "Agora"));
    auto cut = LoopbackReply::text(200, valid);
    // The head promises 5000 bytes more than exist, and the connection closes after the first
    // half. A shortened body must count as a failed download, not as malformed XML.
    cut.announcedLength = valid.size() + 5000;
    cut.splits = {int(valid.size() / 2)};
    cut.dropAfterPieces = 1;
    auto trickle = LoopbackReply::text(200, QByteArray());
    trickle.framing = LoopbackReply::Framing::chunked;
    // One byte every 20 ms is about 50 bytes a second, far below the 1024 required per window.
    // Data keeps arriving, so only the progress rule can end this.
    trickle.endlessPiece = "<";
    trickle.pieceDelay = 20ms;
    auto endless = LoopbackReply::text(200, QByteArray());
    endless.framing = LoopbackReply::Framing::untilClose;
    // Without a length the cap has to be enforced by counting: 64 pieces of 64 KiB make exactly 4
    // MiB, and the next one exceeds it.
    endless.endlessPiece = QByteArray(64 * 1024, ' ');
    auto late = LoopbackReply::text(200, valid);
    // Twice the connection limit, which is a second: the request's being sent reaches
    // this thread from Qt's network thread, which a busy machine can hold up a while.
    late.headDelay = 2000ms;
    server.route("/cut.xml", cut);
    server.route("/trickle.xml", trickle);
    server.route("/endless.xml", endless);
    server.route("/late.xml", late);
    // The three times must keep their order: connection limit 1000 ms, head delay 2000 ms, head
    // limit 5000 ms. The late answer then outlasts the first but not the last.
    EpgService service(std::make_unique<HttpClient>(HttpClientOptions{.connectionTimeout = 1000ms}),
                       {.headLimit = 5000ms,
                        .downloadCap = 4 * 1024 * 1024,
                        // A second: a busy machine can hold the server's thread
                        // (this one) for much of a shorter window.
                        .progress = {.minimumBytes = 1024, .window = 1000ms}});

    const std::vector<std::pair<QString, QString>> cases = {
        {"/cut.xml", "Não foi possível baixar a programação."},
        {"/trickle.xml", "Tempo esgotado ao baixar a programação."},
        {"/endless.xml", "O arquivo de programação ultrapassa 50 MB."},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(failureOf(service, server.urlText(path)), expected);
    }
    const QList<EpgProgram> programs = runTask(service.download({}, "s1", server.urlText("/late.xml")));
    EXPECT_EQ(titles(programs), QStringList{"Agora"});
}
