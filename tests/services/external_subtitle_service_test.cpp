/*
 * Saves, downloads, names and removes subtitle files through the service, and checks both the
 * sentence a failure gives and what is left on disk. Local bytes and downloaded ones end in the
 * same store: one folder under a temporary root, with files named by a key derived from the movie
 * plus the format's ending. Most tests therefore compare the folder's listing with that key. The
 * loopback server plays the provider, including oversized, stalled and untrusted ones.
 */
#include "core/base/errors.h"
#include "services/subtitles/external_subtitle_service.h"
#include "support/file_modes.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

using namespace orvik;
using namespace orvik::testing;
using namespace std::chrono_literals;

namespace {

// The bytes c3 a1 are the UTF-8 form of the accented letter; the Latin-1 sample below holds the
// same text with the single byte e1. Storing that one must give exactly these bytes.
const QByteArray srtFile = "1\r\n00:00:01,000 --> 00:00:02,500\r\nOl\xc3\xa1, mundo\r\n";
const QByteArray vttFile = "WEBVTT\n\n00:01.000 --> 00:02.500\nOl\xc3\xa1, mundo\n";
const QByteArray srtLatin1 = "1\r\n00:00:01,000 --> 00:00:02,500\r\nOl\xe1, mundo\r\n";
const QByteArray vttWithoutHeader = "00:01.000 --> 00:02.500\nOl\xc3\xa1\n";
const QByteArray dottedSrt = "1\n00:00:01.000 --> 00:00:02.500\nOi\n";

// Source and stable key are fixed, so separate calls yield items with the same storage key. The
// file names expected below depend on that.
ChannelItem movie()
{
    ChannelItem item;
    item.sourceId = QStringLiteral("fonte-1");
    item.stableKey = QStringLiteral("filme-42");
    item.name = QStringLiteral("Filme");
    item.kind = ContentKind::movies;
    item.streamUrl = QStringLiteral("http://example.test/filme.mp4");
    return item;
}

// A file that cannot be opened reads as empty bytes, so a comparison with real content then fails.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

class ExternalSubtitleServiceTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so root does not exist yet at this point. The folder
    // is passed as a function that reads root when called, not as a finished path.
    ExternalSubtitleService service{{}, [this] { return root.path() + "/external_subtitles"; },
                                    HttpLimits{.head = 1500ms, .chunk = 1500ms}};

    // Must spell the same path as the function given to the service, or the tests would look in
    // the wrong folder.
    QString folder() const { return root.path() + "/external_subtitles"; }
    // Lists the whole folder, not just expected names, so stray files such as leftovers show up. A
    // folder that does not exist gives an empty list.
    QStringList stored() const { return QDir(folder()).entryList(QDir::Files, QDir::Name); }
    QString key() const { return ExternalSubtitleAttachment::storageKeyFor(movie()); }

    // The failure's sentence, or "ok".
    QString saveOutcome(const QByteArray& bytes, const QString& fileName)
    {
        try {
            runTask(service.saveBytes(bytes, fileName, movie(), ExternalSubtitleOrigin::device));
            return QStringLiteral("ok");
        } catch (const FormatError& error) {
            return error.message();
        }
    }

    // Turns the result into a sentence as saveOutcome does, but goes through the network path. The
    // format is given by the caller and not taken from the address.
    QString downloadOutcome(const QString& uri, ExternalSubtitleFormat format = ExternalSubtitleFormat::subRip)
    {
        try {
            runTask(service.download(movie(), ExternalSubtitleSource{uri, QStringLiteral("Português"), {}, format}));
            return QStringLiteral("ok");
        } catch (const FormatError& error) {
            return error.message();
        }
    }

    QTemporaryDir root;
    LoopbackHttpServer server;
};

} // namespace

TEST_F(ExternalSubtitleServiceTest, SavingChecksTheFileAndStoresItAsUtf8)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString fileName;
        QString outcome;        // "ok" or the sentence
        QByteArray storedBytes; // the file written when saved
    };
    const QString vazio = QStringLiteral("O arquivo de legenda está vazio.");
    const QString grande = QStringLiteral("A legenda ultrapassa o limite de 5 MB.");
    const QString tipo = QStringLiteral("Escolha uma legenda SRT ou WebVTT.");
    const QString invalida = QStringLiteral("O arquivo não contém uma legenda SRT/WebVTT válida.");
    // The padding lengthens the last text line, so the file remains a valid subtitle and only its
    // size is in question. At the cap it is accepted; one more byte is refused.
    QByteArray exactlyCap = srtFile;
    exactlyCap.append(QByteArray(ExternalSubtitleService::sizeCap - srtFile.size(), 'a'));
    const QByteArray overCap = exactlyCap + "a";

    // The same valid bytes are saved as a.srt and refused as legenda.txt, so the name's ending is
    // checked as well as the content. The accepted rows show what may change on disk: encoding and
    // byte-order mark do, while line ends, leading white space and a missing WEBVTT header are
    // left as they came.
    const QList<Case> cases = {
        {"empty", {}, "a.srt", vazio, {}},
        {"one byte over the cap", overCap, "a.srt", grande, {}},
        {"exactly the cap", exactlyCap, "a.srt", "ok", exactlyCap},
        {"text file", srtFile, "legenda.txt", tipo, {}},
        {"dotted SubRip timings", dottedSrt, "a.srt", invalida, {}},
        {"no timing at all", "WEBVTT is not a SubRip header\n", "a.srt", invalida, {}},
        {"Latin-1 stored as UTF-8", srtLatin1, "a.srt", "ok", srtFile},
        {"byte-order mark dropped", "\xef\xbb\xbf" + srtFile, "a.srt", "ok", srtFile},
        {"WebVTT without header", vttWithoutHeader, "a.vtt", "ok", vttWithoutHeader},
        {"WebVTT after white space", "\n  " + vttFile, "A.VTT", "ok", "\n  " + vttFile},
        // A local name is judged by its own ending, whatever it holds before it.
        {"a hash in the name", srtFile, "Filme #2.srt", "ok", srtFile},
        {"a question mark in the name", vttFile, "C:\\Filmes\\Filme? Parte 2.vtt", "ok", vttFile},
        {"a hash and a query-like tail", srtFile, "/home/ana/Filme #2.srt?x=1", tipo, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the folder gives each case an empty start, so a file found afterwards was
        // written by that case. It also means the service has to create the folder again.
        QDir(folder()).removeRecursively();
        EXPECT_EQ(saveOutcome(c.bytes, c.fileName), c.outcome);
        if (c.outcome == u"ok") {
            // The stored ending is lower case whatever the name used: A.VTT is written with .vtt.
            const QString ext = c.fileName.endsWith(u"srt", Qt::CaseInsensitive) ? "srt" : "vtt";
            EXPECT_EQ(stored(), QStringList{key() + "." + ext});
            EXPECT_EQ(readFile(folder() + "/" + key() + "." + ext), c.storedBytes);
        } else {
            // A refusal must come before anything is written, partial files included.
            EXPECT_TRUE(stored().isEmpty()) << stored().join(", ").toStdString();
        }
    }
}

// The first U+FEFF is the byte-order mark and goes; any other is part of the text.
TEST(ExternalSubtitleDecoding, OnlyTheFirstU_FEFFIsRemoved)
{
    const QString mark(QChar(0xFEFF));
    const QByteArray bom = "\xef\xbb\xbf";
    // With three marks in a row one goes and two stay, which separates removing the first from
    // stripping them all. A mark after "Oi" is text and is kept.
    const std::pair<QByteArray, QString> cases[] = {
        {bom + "Oi", u"Oi"_qs},
        {bom + bom + "Oi", mark + u"Oi"_qs},
        {bom + bom + bom, mark + mark},
        {bom, QString()},
        {"Oi" + bom + "!" + bom, u"Oi!"_qs + mark},
        {"Oi", u"Oi"_qs},
        // Not UTF-8 as a whole: Latin-1, where these bytes are three letters.
        {bom + "Ol\xe1", u"\u00ef\u00bb\u00bfOl\u00e1"_qs},
    };
    // Failures print the bytes as hex because U+FEFF is invisible in ordinary output.
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(ExternalSubtitleService::decode(bytes), expected) << bytes.toHex().toStdString();
}

TEST_F(ExternalSubtitleServiceTest, AttachmentNamesTheFileAndItsLabel)
{
    // The label comes from the file name: folders are cut off, the leading space is trimmed and
    // only the last ending goes, in whatever case. "PT" therefore stays in the label and is not
    // read as a language.
    const ExternalSubtitleAttachment picked =
        runTask(service.saveBytes(srtFile, "/home/ana/Downloads/ Legendas.PT.SRT", movie(), ExternalSubtitleOrigin::device));
    EXPECT_EQ(picked.filePath, folder() + "/" + key() + ".srt");
    EXPECT_EQ(picked.label, "Legendas.PT");
    EXPECT_EQ(picked.language, std::nullopt);
    EXPECT_EQ(picked.format, ExternalSubtitleFormat::subRip);
    EXPECT_EQ(picked.origin, ExternalSubtitleOrigin::device);
    EXPECT_TRUE(picked.enabled);
    EXPECT_EQ(picked.offsetMilliseconds, 0);

    // A label given by the caller takes the place of one made from the name, and both label and
    // language are trimmed. The name still matters, since its ending has to be an accepted one.
    const ExternalSubtitleAttachment labelled = runTask(
        service.saveBytes(vttFile, ".vtt", movie(), ExternalSubtitleOrigin::provider, QString(" Inglês "), QString(" en ")));
    EXPECT_EQ(labelled.label, "Inglês");
    EXPECT_EQ(labelled.language, "en");
    // Nothing remains once the ending is removed, so the fixed fallback is used.
    EXPECT_EQ(ExternalSubtitleService::displayName(".vtt"), "Legenda externa");
    // Backslashes separate folders as well, so a Windows path gives a clean name on other systems
    // too.
    EXPECT_EQ(ExternalSubtitleService::displayName("C:\\Filmes\\filme.Srt"), "filme");
    EXPECT_EQ(ExternalSubtitleService::displayName("/home/ana/Filme #2.srt"), "Filme #2");
}

TEST_F(ExternalSubtitleServiceTest, SameFormatReplacesOtherFormatSitsBesideAndLeftoversGo)
{
    runTask(service.saveBytes(srtFile, "a.srt", movie(), ExternalSubtitleOrigin::device));
    // Stands for a write that was interrupted. It carries the stored file's name plus .part, and
    // the next saves have to clear it away.
    QFile leftover(folder() + "/" + key() + ".srt.part");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("half a file");
    leftover.close();

    const QByteArray second = "2\n00:00:05,000 --> 00:00:06,000\nDe novo\n";
    runTask(service.saveBytes(second, "b.srt", movie(), ExternalSubtitleOrigin::device));
    runTask(service.saveBytes(vttFile, "b.vtt", movie(), ExternalSubtitleOrigin::device));
    // Three saves leave two files: the second .srt replaced the first, the .vtt sits next to it,
    // and the .part file is gone.
    EXPECT_EQ(stored(), (QStringList{key() + ".srt", key() + ".vtt"}));
    EXPECT_EQ(readFile(folder() + "/" + key() + ".srt"), second);

    // A refused file leaves the earlier one as it was.
    EXPECT_NE(saveOutcome(dottedSrt, "c.srt"), "ok");
    EXPECT_EQ(readFile(folder() + "/" + key() + ".srt"), second);
}

TEST_F(ExternalSubtitleServiceTest, DownloadSendsOurHeadersAndStoresAProviderFile)
{
    server.route("/sub/1.vtt", LoopbackReply::text(200, vttFile, "text/vtt"));
    // Two redirects lie before the file, so the attachment and the headers below are checked after
    // following them.
    server.redirectChain("/hop", 2, "/sub/1.vtt");
    const ExternalSubtitleAttachment attachment = runTask(service.download(
        movie(), ExternalSubtitleSource{server.urlText("/hop"), QStringLiteral("Português"), QStringLiteral("pt"),
                                        ExternalSubtitleFormat::webVtt}));
    EXPECT_EQ(attachment.filePath, folder() + "/" + key() + ".vtt");
    EXPECT_EQ(attachment.label, "Português");
    EXPECT_EQ(attachment.language, "pt");
    EXPECT_EQ(attachment.origin, ExternalSubtitleOrigin::provider);
    EXPECT_EQ(readFile(attachment.filePath), vttFile);
    // The user's own: nobody else on the machine reads what they watch.
    EXPECT_EQ(fileMode(attachment.filePath), 0600);
    EXPECT_EQ(fileMode(folder()), 0700);
    // The last request is the one for the file itself, after both hops, so the headers must be
    // sent again on redirected requests.
    const LoopbackRequest& request = server.requests().last();
    EXPECT_EQ(request.header("user-agent"), "Orvik Player/1.0");
    EXPECT_EQ(request.header("accept"), "text/vtt, application/x-subrip, text/plain, */*");
}

TEST_F(ExternalSubtitleServiceTest, DownloadFailuresHaveTheirSentencesAndLeaveNothing)
{
    auto notFound = LoopbackReply::text(404, "not here");
    notFound.announcedLength = 50 * 1024 * 1024; // never sent: the answer must not be awaited
    server.route("/missing.srt", notFound);
    auto announcedHuge = LoopbackReply::text(200, srtFile);
    // The length alone is one byte too large while the real body is tiny, so the refusal has to
    // come from the header.
    announcedHuge.announcedLength = ExternalSubtitleService::sizeCap + 1;
    server.route("/announced.srt", announcedHuge);
    LoopbackReply counted;
    // Chunked framing announces no length, so the size is known only by counting. The total
    // exceeds the cap by the length of srtFile.
    counted.body = srtFile + QByteArray(ExternalSubtitleService::sizeCap, 'a');
    counted.framing = LoopbackReply::Framing::chunked;
    counted.splits = {1024, 1024 * 1024, 3 * 1024 * 1024};
    server.route("/counted.srt", counted);
    auto stall = LoopbackReply::text(200, srtFile);
    // Five bytes arrive and then nothing, which runs into the chunk limit; the silent reply
    // further down never sends a head and runs into the head limit. Both give the same sentence.
    stall.splits = {5};
    stall.stallAfterPieces = 1;
    server.route("/stall.srt", stall);
    LoopbackReply silent;
    silent.stallBeforeHead = true;
    server.route("/silent.srt", silent);
    server.route("/invalid.srt", LoopbackReply::text(200, dottedSrt));
    // The chain ends at a file with its own failure sentence. Getting the general download
    // sentence instead shows that the redirects were given up before that file was judged.
    server.redirectChain("/loop", 6, "/invalid.srt");

    struct Case {
        QString path;
        QString sentence;
    };
    const QList<Case> cases = {
        {"/missing.srt", "A fonte da legenda respondeu com HTTP 404."},
        {"/announced.srt", "A legenda ultrapassa o limite de 5 MB."},
        {"/counted.srt", "A legenda ultrapassa o limite de 5 MB."},
        {"/stall.srt", "A fonte da legenda demorou para responder."},
        {"/silent.srt", "A fonte da legenda demorou para responder."},
        {"/invalid.srt", "O arquivo não contém uma legenda SRT/WebVTT válida."},
        {"/loop", "Não foi possível baixar a legenda."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(downloadOutcome(server.urlText(c.path)), c.sentence);
        EXPECT_TRUE(stored().isEmpty()) << stored().join(", ").toStdString();
    }

    // Closed port: refused connection.
    quint16 closedPort = 0;
    {
        // The port is noted while the server is alive and freed when the block ends, so the
        // connection meets a refusal and not a timeout.
        LoopbackHttpServer gone;
        closedPort = gone.port();
    }
    EXPECT_EQ(downloadOutcome(QStringLiteral("http://127.0.0.1:%1/x.srt").arg(closedPort)),
              "Não foi possível baixar a legenda.");

    // A certificate from an authority nobody trusts: refused before any byte is read
    // (with limits that a slow handshake on a loaded machine cannot reach).
    LoopbackHttpServer untrusted(LoopbackHttpServer::Transport::tls);
    untrusted.route("/x.srt", LoopbackReply::text(200, srtFile));
    // A second service on the same folder; only its limits differ, so the refusal cannot be
    // mistaken for a timeout.
    ExternalSubtitleService patient{{}, [this] { return folder(); }, HttpLimits{.head = 20000ms, .chunk = 20000ms}};
    auto refused = taskError<FormatError>(patient.download(
        movie(), ExternalSubtitleSource{untrusted.urlText("/x.srt"), QStringLiteral("Português"), {},
                                        ExternalSubtitleFormat::subRip}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "Não foi possível baixar a legenda.");
    // An empty log shows that the connection ended in the handshake, before the request was sent.
    EXPECT_TRUE(untrusted.requests().isEmpty());
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(ExternalSubtitleServiceTest, OnlyWebAddressesAreAsked)
{
    // The local file is a valid subtitle, so only its address can be the reason for refusing it.
    QFile local(root.path() + "/local.srt");
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(srtFile);
    local.close();
    // In turn: a file address, another scheme, an HTTP address without a host, and a relative
    // name. They share the sentence of a failed download.
    for (const QString& uri : {QUrl::fromLocalFile(local.fileName()).toString(), QStringLiteral("ftp://127.0.0.1/a.srt"),
                               QStringLiteral("http:///a.srt"), QStringLiteral("legenda.srt")}) {
        SCOPED_TRACE(uri.toStdString());
        EXPECT_EQ(downloadOutcome(uri), "Não foi possível baixar a legenda.");
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(ExternalSubtitleServiceTest, RemoveDeletesOnlyOurOwnFiles)
{
    const ExternalSubtitleAttachment attachment =
        runTask(service.saveBytes(srtFile, "a.srt", movie(), ExternalSubtitleOrigin::device));

    QFile outside(root.path() + "/documento.srt");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(srtFile);
    outside.close();
    // The three copies differ from the real attachment only in their path. This one lies plainly
    // outside the folder.
    ExternalSubtitleAttachment elsewhere = attachment;
    elsewhere.filePath = outside.fileName();
    ExternalSubtitleAttachment climbing = attachment;
    // As text this begins with the folder's path, but the ".." leads out to documento.srt.
    // Comparing prefixes without resolving the path would accept it.
    climbing.filePath = folder() + "/../documento.srt";
    ExternalSubtitleAttachment linked = attachment;
    // The link itself lies inside the folder while its target does not, so the target has to be
    // looked at too.
    linked.filePath = folder() + "/link.srt";
    ASSERT_TRUE(QFile::link(outside.fileName(), linked.filePath));

    // Removing a foreign path is a quiet no-op, not a failure: an exception here would end the
    // test. The outside file must survive all three attempts.
    for (const ExternalSubtitleAttachment& foreign : {elsewhere, climbing, linked}) {
        EXPECT_FALSE(service.holdsFile(foreign.filePath)) << foreign.filePath.toStdString();
        runTask(service.remove(foreign));
    }
    EXPECT_TRUE(QFileInfo::exists(outside.fileName()));

    EXPECT_TRUE(service.holdsFile(attachment.filePath));
    runTask(service.remove(attachment));
    EXPECT_FALSE(QFileInfo::exists(attachment.filePath));
    // Removal can be repeated, so callers need not check first whether the file still exists.
    runTask(service.remove(attachment)); // already gone: no failure
}
