// The fast guide scanner against QXmlStreamReader (XmltvParser): whenever the scanner
// accepts a document, the reader must accept it too and keep the same programmes; the
// guide worker's answer (scanner first, reader for the rest) must always be the reader's.
#include "core/base/errors.h"
#include "services/guide/epg_service.h"
#include "services/guide/xmltv_parser.h"
#include "services/guide/xmltv_scanner.h"
#include "services/guide/xmltv_transcoder.h"
#include "support/gzip_bytes.h"
#include "support/programme_lines.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <random>

using namespace orvik;
using orvik::testing::gunzip;
using orvik::testing::gzip;

namespace {

const Instant noon = *Instant::parseIso(u"2024-01-01T12:00:00Z");

// Every construct the scanner reads itself, in the places guides put them.
const QByteArray constructs = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes'?>\r\n"
                              "<!-- gerado em 2024 -->\n"
                              "<?xml-stylesheet href=\"guia.xsl\"?>\n"
                              "<!DOCTYPE tv PUBLIC \"-//guia//PT\" 'xmltv.dtd'>\n"
                              "<tv generator-info-name=\"teste &amp; cia\" xml:lang=\"pt\">\n"
                              "  <channel id=\"um\"><display-name>Um</display-name><icon src=\"x\"/></channel>\n"
                              "  <programme start=\"20240101110000 +0000\" stop='20240101123000 +0000' channel=\" Um&#x9;1 \">\n"
                              "    <title lang=\"pt\">Jornal &lt;da&gt; manh\xC3\xA3 &#233;&#x1F4FA; &quot;vivo&apos;</title>\n"
                              "    <title>segundo</title>\n"
                              "    <desc><![CDATA[Not\xC3\xAD" "cias <em>& mais</em>]]> com <b>negrito</b> e<!-- nota --> fim<?proc dados?></desc>\n"
                              "    <category>Not\xC3\xAD" "cias</category><category>Outra</category>\n"
                              "    <icon src=\"http://logo.example/a.png?x=1&amp;y=2\"/><icon src=\"segundo\"/>\n"
                              "    <episode-num system=\"xmltv_ns\">0 . 4 . 0/1</episode-num>\n"
                              "    <episode-num system=\"\xEF\xBB\xBFonscreen\">BOM</episode-num>\n"
                              "    <episode-num system='onscreen'>  S01\r\n E05 </episode-num>\n"
                              "  </programme>\r\n"
                              "  <programme start=\"20240101123000\" stop=\"20240101130000 Z\" channel=\"dois\r\nlinhas\ttab\">\n"
                              "    <title>Filme&#10;longo&#13;</title>\n"
                              "    <episode-num system=\"xmltv_ns\">2.x.0</episode-num><episode-num system=\"xmltv_ns\">3.7</episode-num>\n"
                              "  </programme>\n"
                              "  <programme start=\"20240101130000 -0300\" stop=\"20240101140000 -0300\" channel=\"um\">"
                              "<title>\xEF\xBB\xBF" "BOM e \xC3 quebrado</title><desc/></programme>\n"
                              "  <programme channel=\"um\" start=\"20240101140000 +0000\" stop=\"20240101150000 +0000\">"
                              "<title>fora<b channel=\"tr\xC3\xAAs\"><title>dentro</title></b>dentro</title>"
                              "<desc>a]]b ]&gt; ]&#x5D;> ]></desc></programme>\n"
                              "  <programme channel=\"um\" start=\"20240101150000 +0000\" stop=\"20240101150000 +0000\"><title>sem dura\xC3\xA7\xC3\xA3o</title></programme>\n"
                              "  <programme channel=\"um\" start=\"20240101160000 +0000\"><title>sem fim</title></programme>\n"
                              "  <programme channel=\"um\" start=\"20240101160000 +0000\" stop=\"20240101170000 +0000\" ><title/></programme>\n"
                              "</tv >\n<!-- fim -->\n<?fim?>\n";

using Outcome = std::optional<QList<EpgProgram>>; // none: malformed

// A guide refused while it is read (a programme inside a programme) or at its end.
Outcome readWithReader(const QByteArray& xml, Instant now, qsizetype maxPrograms = 200000)
{
    try {
        XmltvParser parser("s1", {}, now, maxPrograms);
        parser.addBytes(xml);
        return parser.finish();
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// None when the scanner leaves the guide to the reader, or refuses it outright.
Outcome readWithScanner(const QByteArray& xml, Instant now, qsizetype chunk, qsizetype maxPrograms = 200000)
{
    try {
        XmltvScanner scanner("s1", {}, now, maxPrograms);
        for (qsizetype at = 0; at < xml.size(); at += chunk)
            scanner.addBytes(QByteArrayView(xml).sliced(at, std::min(chunk, xml.size() - at)));
        return scanner.finish();
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

Outcome readAsTheWorker(const QByteArray& body, Instant now)
{
    try {
        return EpgService::parseBody(body, "s1", {}, now, EpgLimits{});
    } catch (const FormatError& error) {
        if (error.message() != "O arquivo XMLTV está inválido.")
            throw;
        return std::nullopt;
    }
}

QString describe(const Outcome& outcome)
{
    return outcome ? orvik::testing::programmeLines(*outcome) : QStringLiteral("malformed");
}

// Whether the scanner accepted the document. When it does, in any chunking, the
// reader must accept it too with the same programmes; the worker answers as the reader.
bool compare(const QByteArray& xml, Instant now, const std::string& label)
{
    const Outcome reference = readWithReader(xml, now);
    // Byte by byte only for small documents: a construct is scanned again from its
    // start whenever more bytes arrive.
    const std::vector<qsizetype> chunks = xml.size() < 20000 ? std::vector<qsizetype>{xml.size() + 1, 1, 7, 300}
                                                              : std::vector<qsizetype>{xml.size() + 1, 4096};
    bool accepted = false;
    for (qsizetype chunk : chunks) {
        const Outcome fast = readWithScanner(xml, now, chunk);
        if (!fast)
            continue;
        accepted = true;
        EXPECT_TRUE(reference.has_value()) << label << " chunk " << chunk << " accepted by the scanner only:\n"
                                           << xml.toStdString();
        EXPECT_EQ(describe(fast).toStdString(), describe(reference).toStdString()) << label << " chunk " << chunk;
        EXPECT_TRUE(fast == reference) << label;
    }
    EXPECT_TRUE(readAsTheWorker(xml, now) == reference) << label;
    return accepted;
}

struct RealGuide {
    QString name;
    QByteArray xml;
    Instant now; // the first programme's start, so the window keeps some of them
};

std::vector<RealGuide> realGuides()
{
    std::vector<RealGuide> guides;
    const QDir dir(QStringLiteral(ORVIK_TESTDATA_DIR "/xmltv"));
    static const QRegularExpression firstStart(QStringLiteral("<programme[^>]*start=\"([^\"]+)\""));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray xml = file.readAll();
        if (EpgService::isGzip(xml))
            xml = gunzip(xml);
        const auto match = firstStart.match(QString::fromUtf8(xml));
        const Instant now = match.hasMatch() ? XmltvParser::parseDate(match.captured(1)).value_or(noon) : noon;
        guides.push_back({name, xml, now});
    }
    return guides;
}

// Truncations, lost and doubled spans, swapped tags, stray markup and bytes.
QByteArray mutate(QByteArray xml, std::mt19937& random)
{
    static const std::vector<QByteArray> strays = {
        "<", "&", ">", "]]>", "\"", "'", "=", " ", "/", ":", "?>", "<?", "<!", "<!--", "--", "-->", "<![CDATA[",
        "</title>", "<title>", "<x>", "</x>", "<x/>", "&amp;", "&lt", "&#0;", "&#x41;", "&#X41;", "&#65", "&#xD800;",
        "&foo;", "&#1114112;", "\r", "\n", "\t", QByteArray(1, '\0'), "\x01", "\xFF", "\xC3", "\xEF\xBF\xBE",
        "\xEF\xBB\xBF", "<!DOCTYPE tv>", "<!DOCTYPE tv [<!ENTITY foo \"bar\">]>", "<?xml version=\"1.0\"?>",
        " a=\"1\"", " xmlns=\"u\"", "x:", "<programme>", "</programme>", "<tv>", "</tv>"};
    const int mutations = 1 + int(random() % 3);
    for (int i = 0; i < mutations && !xml.isEmpty(); ++i) {
        const qsizetype at = qsizetype(random() % quint32(xml.size()));
        switch (random() % 7) {
        case 0: xml.truncate(at); break;
        case 1: xml.remove(at, 1 + qsizetype(random() % 12)); break;
        case 2: xml.insert(at, strays[random() % strays.size()]); break;
        case 3: xml[at] = "<>&;\"'=/!?-[] \r\nax:#\x01\x80\xEF"[random() % 24]; break;
        case 4: {
            const qsizetype length = std::min<qsizetype>(1 + qsizetype(random() % 40), xml.size() - at);
            xml.insert(qsizetype(random() % quint32(xml.size())), xml.mid(at, length));
            break;
        }
        default: {
            // An end tag renamed to another element's name: a mismatch, or a swap.
            static const QRegularExpression endTag(QStringLiteral("</([a-z-]+)"));
            const QString text = QString::fromLatin1(xml);
            QList<QRegularExpressionMatch> tags;
            for (const auto& match : endTag.globalMatch(text))
                tags.append(match);
            if (tags.size() < 2)
                break;
            const auto& a = tags[random() % tags.size()];
            const auto& b = tags[random() % tags.size()];
            xml.replace(a.capturedStart(1), a.capturedLength(1), b.captured(1).toLatin1());
            break;
        }
        }
    }
    return xml;
}

} // namespace

TEST(XmltvScanner, ReadsTheConstructsOfGuidesAsTheReaderDoes)
{
    const Outcome reference = readWithReader(constructs, noon);
    ASSERT_TRUE(reference.has_value());
    ASSERT_GE(reference->size(), 4);
    for (qsizetype chunk : {constructs.size(), qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5), qsizetype(64)}) {
        const Outcome fast = readWithScanner(constructs, noon, chunk);
        ASSERT_TRUE(fast.has_value()) << "chunk " << chunk;
        EXPECT_EQ(describe(fast).toStdString(), describe(reference).toStdString()) << "chunk " << chunk;
    }
    EXPECT_EQ(reference->first().channelId, "Um\t1"); // a reference keeps its tab
    EXPECT_EQ(reference->first().description, "Notícias <em>& mais</em> com negrito e fim");
}

TEST(XmltvScanner, ReadsTheRealGuidesAsTheReaderDoes)
{
    const auto guides = realGuides();
    ASSERT_FALSE(guides.empty());
    for (const RealGuide& guide : guides) {
        const Outcome reference = readWithReader(guide.xml, guide.now);
        ASSERT_TRUE(reference.has_value()) << guide.name.toStdString();
        EXPECT_FALSE(reference->isEmpty()) << guide.name.toStdString();
        EXPECT_TRUE(compare(guide.xml, guide.now, guide.name.toStdString())) << guide.name.toStdString();
        EXPECT_TRUE(readWithScanner(guide.xml, guide.now, 4096) == reference) << guide.name.toStdString();
    }
}

TEST(XmltvScanner, LeavesWhatItDoesNotReadToTheReader)
{
    const QByteArray programme = "<programme channel=\"um\" start=\"20240101110000 +0000\" stop=\"20240101130000 +0000\">"
                                 "<title>a&foo;b</title><desc>";
    const QByteArray plain = QByteArray(programme).replace("&foo;", "");
    const std::vector<std::pair<std::string, QByteArray>> cases = {
        // Entities declared inside are expanded, an attribute default applies.
        {"internal subset", "<!DOCTYPE tv [<!ENTITY foo \"<i>XX</i>\"><!ATTLIST desc lang CDATA \"pt\">]><tv>" + programme
                                + "&foo;</desc></programme></tv>"},
        // An undeclared entity is dropped when the DTD is outside, malformed without one.
        {"external dtd entity", "<!DOCTYPE tv SYSTEM \"xmltv.dtd\"><tv>" + programme + "x</desc></programme></tv>"},
        {"undeclared entity", "<tv>" + programme + "x</desc></programme></tv>"},
        {"namespaces", "<tv xmlns:g=\"urn:guia\"><g:programme channel=\"um\" start=\"20240101110000 +0000\" "
                       "stop=\"20240101130000 +0000\"><title>ns</title></g:programme></tv>"},
        {"name outside ascii", "<tv>" + plain + "</desc><n\xC3\xA3o/></programme></tv>"},
        {"encoding named", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><tv>" + plain
                               + "caf\xE9</desc></programme></tv>"},
        {"huge description", "<tv>" + plain + QByteArray(XmltvScanner::maxPendingBytes + 10, 'x')
                                 + "</desc></programme></tv>"},
        {"declaration late", " <?xml version=\"1.0\"?><tv/>"},
        {"second root", "<tv/><tv/>"},
        {"empty", ""},
    };
    for (const auto& [label, xml] : cases) {
        SCOPED_TRACE(label);
        compare(xml, noon, label);
        EXPECT_TRUE(readAsTheWorker(gzip(xml), noon) == readWithReader(xml, noon));
    }
    EXPECT_EQ(describe(readAsTheWorker(cases[0].second, noon)).toStdString(),
              "um|aXXb|2024-01-01T11:00:00.000Z|2024-01-01T13:00:00.000Z|XX|-|-|-");
    EXPECT_EQ(describe(readAsTheWorker(cases[1].second, noon)).toStdString(),
              "um|ab|2024-01-01T11:00:00.000Z|2024-01-01T13:00:00.000Z|x|-|-|-");
    EXPECT_FALSE(readAsTheWorker(cases[2].second, noon).has_value());
}

TEST(XmltvScanner, MutatedGuidesGetTheReadersVerdict)
{
    std::mt19937 random(20240101);
    // A short guide puts most mutations into the declaration, the DOCTYPE and the tags.
    const QByteArray shortGuide = "<?xml version='1.0' encoding=\"utf-8\"?><!DOCTYPE tv SYSTEM 'xmltv.dtd'>"
                                  "<tv a='1' b=\"&#38;\"><programme channel='c' start=\"20240101110000 +0000\" "
                                  "stop=\"20240101130000 +0000\"><title>t&amp;<![CDATA[x]]></title>"
                                  "<episode-num system=\"onscreen\">e</episode-num></programme><!--c--><?p d?></tv>";
    std::vector<std::pair<QByteArray, Instant>> seeds = {{constructs, noon}, {shortGuide, noon}};
    for (const RealGuide& guide : realGuides())
        seeds.emplace_back(guide.xml, guide.now);
    int accepted = 0;
    for (int i = 0; i < 1500; ++i) {
        const auto& [seed, now] = seeds[i % seeds.size()];
        const QByteArray mutant = mutate(seed, random);
        accepted += compare(mutant, now, "mutant " + std::to_string(i));
        if (::testing::Test::HasFailure())
            break;
    }
    // Mutations inside text leave documents well formed: those must be met here too.
    EXPECT_GT(accepted, 100);
}

// A guide that declares no encoding is UTF-8: one saved in Latin-1 without saying so
// reads with replacement characters. Whatever pieces the download arrives in, the reader keeps what the whole gives: the '<' after
// an accented letter at the end of a piece is markup still.
TEST(XmltvScanner, TheReaderKeepsLatinOneGuidesWhateverThePieces)
{
    const QByteArray xml = "<tv><programme start=\"20240101110000 +0000\" stop=\"20240101123000 +0000\" "
                           "channel=\"c\xE3\"><title>Not\xED" "cias \xE3</title><desc>a\xE9</desc></programme></tv>";
    const Outcome whole = readWithReader(xml, noon);
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(whole->size(), 1);
    EXPECT_EQ(whole->front().title, QStringLiteral("Not\uFFFDcias \uFFFD"));
    for (qsizetype split = 1; split < xml.size(); ++split) {
        XmltvParser parser("s1", {}, noon, 200000);
        parser.addBytes(QByteArrayView(xml).first(split));
        parser.addBytes(QByteArrayView(xml).sliced(split));
        Outcome pieces;
        try {
            pieces = parser.finish();
        } catch (const FormatError&) {
        }
        EXPECT_TRUE(pieces == whole) << "cut at " << split << ": " << describe(pieces).toStdString();
    }
}

// The download hands the reader its body in pieces of whatever size the network
// gives: the verdict (the programmes kept, or refused) is the whole document's
// wherever the cuts fall, in two pieces and byte by byte. The end of a CDATA section,
// and the same "]]>" that content may not hold, are the constructs whose brackets
// a cut can separate from their '>'; and what follows the root, which the reader
// meets after it has reported the document's end.
TEST(XmltvScanner, TheReadersVerdictDoesNotDependOnThePieces)
{
    const QByteArray programme = "<tv><programme channel=\"c\" start=\"20240101110000 +0000\" "
                                 "stop=\"20240101130000 +0000\"><title>";
    const struct {
        const char* name;
        QByteArray xml;
        bool valid;
    } cases[] = {
        {"every construct", constructs, true},
        {"CDATA ends", programme + "<![CDATA[a]]]]><![CDATA[>]]]>b]]</title></programme></tv>", true},
        {"brackets in content", programme + "a]] ]>]</title><desc>]]]</desc></programme></tv>", true},
        {"CDATA end in content", programme + "a]]>b</title></programme></tv>", false},
        {"CDATA end after brackets", programme + "a]]]]>b</title></programme></tv>", false},
        {"CDATA end in content and an attribute", "<tv a=\"]]>\">]]></tv>", false},
        {"brackets after the root", "<tv></tv>]", false},
        {"a broken character after the root", "<tv></tv>\xC3", false},
        {"markup after the root", "<tv></tv> <!-- ] --><?p ]?>\n", true},
    };
    auto read = [](const QByteArray& xml, auto&& feed) -> Outcome {
        XmltvParser parser("s1", {}, noon, 200000);
        feed(parser, QByteArrayView(xml));
        try {
            return parser.finish();
        } catch (const FormatError&) {
            return std::nullopt;
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome whole = readWithReader(c.xml, noon);
        EXPECT_EQ(whole.has_value(), c.valid) << describe(whole).toStdString();
        for (qsizetype cut = 1; cut < c.xml.size(); ++cut) {
            const Outcome pieces = read(c.xml, [cut](XmltvParser& parser, QByteArrayView xml) {
                parser.addBytes(xml.first(cut));
                parser.addBytes(xml.sliced(cut));
            });
            EXPECT_TRUE(pieces == whole) << "cut at " << cut << ": " << describe(pieces).toStdString();
        }
        const Outcome bytes = read(c.xml, [](XmltvParser& parser, QByteArrayView xml) {
            for (char byte : xml)
                parser.addBytes(QByteArrayView(&byte, 1));
        });
        EXPECT_TRUE(bytes == whole) << "byte by byte: " << describe(bytes).toStdString();
    }
}

// A guide is read by the encoding it declares: ISO-8859-1 and Windows-1252 as
// Windows-1252 (producers label Windows text ISO-8859-1; the fixture's en dash is a
// byte only Windows-1252 gives a letter), and UTF-8, no declaration, an unknown name
// or a byte-order mark as UTF-8, as before. The reader, the scanner and the worker
// read the same letters, in any pieces.
TEST(XmltvScanner, AGuideIsReadByTheEncodingItDeclares)
{
    QFile file(QStringLiteral(ORVIK_TESTDATA_DIR "/../encodings/guia-iso-8859-1.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray latin = file.readAll();
    const QByteArray declared = "encoding=\"ISO-8859-1\"";
    ASSERT_TRUE(latin.contains(declared));
    auto declaring = [&](const QByteArray& declaration) { return QByteArray(latin).replace(declared, declaration); };
    const QStringList letters{u"Jornal da Manhã – Edição São Paulo"_qs, u"Órfão do Último Voo"_qs};
    const QStringList replaced{u"Jornal da Manh\uFFFD \uFFFD Edi\uFFFD\uFFFDo S\uFFFDo Paulo"_qs,
                               u"\uFFFDrf\uFFFDo do \uFFFDltimo Voo"_qs};
    const struct {
        const char* name;
        QByteArray xml;
        QStringList titles;
    } cases[] = {
        {"ISO-8859-1", latin, letters},
        {"Windows-1252, in other letter case and quotes", declaring("encoding='Windows-1252'"), letters},
        {"latin1", declaring("encoding=\"latin1\""), letters},
        {"UTF-8", declaring("encoding=\"UTF-8\""), replaced},
        {"no encoding named", declaring(""), replaced},
        {"an unknown name", declaring("encoding=\"x-no-such-encoding\""), replaced},
        {"a byte-order mark before the declaration", "\xEF\xBB\xBF" + latin, replaced},
    };
    auto titlesOf = [](const Outcome& outcome) {
        QStringList titles;
        for (const EpgProgram& programme : outcome.value_or(QList<EpgProgram>()))
            titles << programme.title;
        return titles;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome worker = readAsTheWorker(c.xml, noon);
        ASSERT_TRUE(worker.has_value());
        EXPECT_EQ(titlesOf(worker), c.titles);
        EXPECT_TRUE(readAsTheWorker(gzip(c.xml), noon) == worker);
        EXPECT_TRUE(readWithReader(c.xml, noon) == worker);
        for (qsizetype piece : {1, 2, 5, 64}) {
            XmltvParser parser("s1", {}, noon, 200000);
            for (qsizetype at = 0; at < c.xml.size(); at += piece)
                parser.addBytes(QByteArrayView(c.xml).sliced(at, std::min(piece, c.xml.size() - at)));
            EXPECT_TRUE(parser.finish() == *worker) << "the reader in pieces of " << piece;
            // The scanner reads the UTF-8 the declared encoding gives, itself.
            const Outcome scanned = readWithScanner(c.xml, noon, piece);
            EXPECT_TRUE(scanned.has_value() || c.titles == replaced) << "the scanner in pieces of " << piece;
            if (scanned) {
                EXPECT_TRUE(scanned == worker) << "the scanner in pieces of " << piece << ": " << describe(scanned).toStdString();
            }
        }
    }
}

// Guides that say one encoding and are in another, or that declare a single-byte
// encoding other than Latin-1, read with their letters: a UTF-8 body under a Latin-1
// header as UTF-8, ISO-8859-15 by its own table, and a Latin-1 guide as before, even
// when its first letter past ASCII comes after the bytes looked at.
TEST(XmltvScanner, MislabelledGuidesAndOtherSingleByteEncodingsReadWithTheirLetters)
{
    auto fixture = [](const char* name) {
        QFile file(QStringLiteral(ORVIK_TESTDATA_DIR "/../encodings/") + QString::fromLatin1(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        return file.readAll();
    };
    const QByteArray utf8 = fixture("guia-utf8-declarado-iso-8859-1.xml");
    ASSERT_TRUE(utf8.contains("encoding=\"ISO-8859-1\"") && QByteArrayView(utf8).isValidUtf8());
    const QByteArray latin9 = fixture("guia-iso-8859-15.xml");
    const QByteArray latin1 = fixture("guia-iso-8859-1.xml");
    const QByteArray padding = "<!--" + QByteArray(XmltvTranscoder::lookedAtBytes, 'x') + "-->";
    QByteArray latin1Late = latin1;
    latin1Late.insert(latin1.indexOf("<tv"), padding);
    QByteArray utf8WithStray = utf8;
    utf8WithStray.insert(utf8.indexOf("<tv"), "<!--" + QByteArray("\xC3\xA9").repeated(XmltvTranscoder::lookedAtBytes) + "-->");
    utf8WithStray.replace("Voo", "Voo \xBA");
    const struct {
        const char* name;
        QByteArray xml;
        QStringList titles;
    } cases[] = {
        {"UTF-8 under an ISO-8859-1 header", utf8,
         {u"Notícias da manhã – Edição São Paulo"_qs, u"Órfão do Último Voo"_qs}},
        {"UTF-8 under a Windows-1252 header", QByteArray(utf8).replace("ISO-8859-1", "windows-1252"),
         {u"Notícias da manhã – Edição São Paulo"_qs, u"Órfão do Último Voo"_qs}},
        {"ISO-8859-15", latin9, {u"Notícias da manhã - Edição São Paulo"_qs, u"Órfão do Último Voo - 20 €"_qs}},
        {"ISO-8859-1 whose first letter past ASCII comes late", latin1Late,
         {u"Jornal da Manhã – Edição São Paulo"_qs, u"Órfão do Último Voo"_qs}},
        {"UTF-8 with a stray byte after the bytes looked at", utf8WithStray,
         {u"Notícias da manhã – Edição São Paulo"_qs, u"Órfão do Último Voo º"_qs}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome worker = readAsTheWorker(c.xml, noon);
        ASSERT_TRUE(worker.has_value());
        QStringList titles;
        for (const EpgProgram& programme : *worker)
            titles << programme.title;
        EXPECT_EQ(titles, c.titles);
        EXPECT_TRUE(readWithReader(c.xml, noon) == worker);
        for (qsizetype piece : {c.xml.size() < 4096 ? 1 : 3, 7, 4096}) {
            XmltvScanner scanner("s1", {}, noon, 200000);
            XmltvParser parser("s1", {}, noon, 200000);
            for (qsizetype at = 0; at < c.xml.size(); at += piece) {
                const QByteArrayView bytes = QByteArrayView(c.xml).sliced(at, std::min(piece, c.xml.size() - at));
                scanner.addBytes(bytes);
                parser.addBytes(bytes);
            }
            EXPECT_TRUE(scanner.finish().value_or(QList<EpgProgram>()) == *worker) << "the scanner in pieces of " << piece;
            EXPECT_TRUE(parser.finish() == *worker) << "the reader in pieces of " << piece;
        }
    }
}

// A guide reads by one rule whatever encoding it declares, single- or double-byte: in
// that encoding, or as UTF-8 when its bytes are UTF-8 under a copied header; ASCII by
// any name as UTF-8; a 16- or 32-bit encoding, or EBCDIC, by any of its names, as
// UTF-8, since the declaration was read as ASCII. One byte the declared encoding
// cannot map costs only itself, as U+FFFD, in the guide as it is and mislabelled.
TEST(XmltvScanner, EveryDeclaredEncodingReadsByOneRuleAndAStrayByteCostsOnlyItself)
{
    struct Family {
        const char* declared;
        QString first;
        QString second;
        bool inItsOwnEncoding; // false: the bytes are only ever UTF-8 (or ASCII)
    };
    const Family families[] = {
        {"US-ASCII", u"Notícias da manhã"_qs, u"Edição São Paulo"_qs, false},
        {"ANSI_X3.4-1968", u"Notícias da manhã"_qs, u"Edição São Paulo"_qs, false},
        {"UCS-2", u"Noticias"_qs, u"da manha"_qs, false},
        {"UCS-4", u"Noticias"_qs, u"da manha"_qs, false},
        {"csUnicode", u"Noticias"_qs, u"da manha"_qs, false},
        {"UnicodeLittle", u"Noticias"_qs, u"da manha"_qs, false},
        {"ISO-10646-UCS-2", u"Notícias da manhã"_qs, u"Edição São Paulo"_qs, false},
        {"UTF-16", u"Noticias"_qs, u"da manha"_qs, false},
        {"UTF-32LE", u"Noticias"_qs, u"da manha"_qs, false},
        {"IBM037", u"Noticias"_qs, u"da manha"_qs, false},
        {"ISO-8859-2", u"Łódź i Kraków"_qs, u"Wiadomości dnia"_qs, true},
        {"ISO-8859-3", u"Aħbarijiet minn Ħal Għargħur"_qs, u"u Ħaż-Żebbuġ"_qs, true},
        {"ISO-8859-5", u"Новости дня"_qs, u"Погода"_qs, true},
        {"ISO-8859-6", u"الأخبار"_qs, u"العربية"_qs, true},
        {"ISO-8859-7", u"Ελλάδα"_qs, u"Ειδήσεις"_qs, true},
        {"ISO-8859-8", u"חדשות"_qs, u"ערוץ 2"_qs, true},
        {"ISO-8859-9", u"Kırmızı Işık"_qs, u"Haberleri"_qs, true},
        {"windows-1250", u"Česká televize"_qs, u"Zprávy – počasí"_qs, true},
        {"windows-1251", u"Новости дня"_qs, u"Погода"_qs, true},
        {"windows-1253", u"Ελλάδα"_qs, u"Ειδήσεις"_qs, true},
        {"windows-1254", u"Kırmızı Işık"_qs, u"Haberleri"_qs, true},
        {"windows-1255", u"חדשות"_qs, u"ערוץ 2"_qs, true},
        {"windows-1256", u"الأخبار"_qs, u"العربية"_qs, true},
        {"windows-1257", u"Žinios ir orų prognozė"_qs, u"Šiauliuose"_qs, true},
        {"KOI8-R", u"Новости дня"_qs, u"Погода"_qs, true},
        {"Shift_JIS", u"東京ニュース"_qs, u"天気予報"_qs, true},
        {"EUC-JP", u"東京ニュース"_qs, u"天気予報"_qs, true},
        {"EUC-KR", u"서울 뉴스"_qs, u"날씨"_qs, true},
        {"GB2312", u"北京新闻"_qs, u"天气预报"_qs, true},
        {"Big5", u"台北新聞"_qs, u"天氣預報"_qs, true},
    };
    // The first byte past ASCII the encoding cannot read before a space; none when it
    // reads them all. The bytes of the encodings refused are read as UTF-8, where such
    // a byte never stands alone.
    auto unmapped = [](const Family& family) -> std::optional<char> {
        if (!family.inItsOwnEncoding)
            return char(0xFF);
        for (int byte = 0x80; byte <= 0xFF; ++byte) {
            QStringDecoder decoder(family.declared);
            const QString read = decoder.decode(QByteArray(1, char(byte)) + ' ');
            if ((decoder.hasError() || read.startsWith(QChar(0x1A))) && read.endsWith(u' '))
                return char(byte);
        }
        return std::nullopt;
    };
    auto guide = [](const char* declared, const QByteArray& title) {
        return "<?xml version=\"1.0\" encoding=\"" + QByteArray(declared) + "\"?>\n"
               "<tv><channel id=\"c\"><display-name>C</display-name></channel>\n"
               "<programme channel=\"c\" start=\"20240101110000 +0000\" stop=\"20240101123000 +0000\">"
               "<title>" + title + "</title></programme></tv>\n";
    };
    for (const Family& family : families) {
        QStringEncoder encoder(family.declared);
        ASSERT_TRUE(!family.inItsOwnEncoding || encoder.isValid()) << family.declared;
        auto inItsEncoding = [&](const QString& text) {
            const QByteArray bytes = encoder.encode(text);
            EXPECT_FALSE(encoder.hasError()) << family.declared;
            return bytes;
        };
        const std::optional<char> stray = unmapped(family);
        for (const bool own : {true, false}) {
            if (own && !family.inItsOwnEncoding)
                continue;
            auto bytesOf = [&](const QString& text) { return own ? inItsEncoding(text) : text.toUtf8(); };
            for (const bool withStray : {false, true}) {
                if (withStray && !stray)
                    continue;
                SCOPED_TRACE(std::string(family.declared) + (own ? " in its own bytes" : " over UTF-8")
                             + (withStray ? ", one stray byte" : ""));
                const QByteArray title = bytesOf(family.first) + (withStray ? QByteArray(1, *stray) : QByteArray())
                    + bytesOf(u" "_qs + family.second);
                const QByteArray xml = guide(family.declared, title);
                const QString expected = family.first + (withStray ? u"\uFFFD"_qs : QString()) + u' ' + family.second;
                const Outcome worker = readAsTheWorker(xml, noon);
                ASSERT_TRUE(worker.has_value() && worker->size() == 1) << describe(worker).toStdString();
                EXPECT_EQ(worker->front().title, expected);
                EXPECT_TRUE(readWithReader(xml, noon) == worker);
                for (qsizetype piece : {qsizetype(1), qsizetype(7), xml.size()}) {
                    XmltvParser parser("s1", {}, noon, 200000);
                    for (qsizetype at = 0; at < xml.size(); at += piece)
                        parser.addBytes(QByteArrayView(xml).sliced(at, std::min(piece, xml.size() - at)));
                    EXPECT_TRUE(parser.finish() == *worker) << "the reader in pieces of " << piece;
                    EXPECT_TRUE(readWithScanner(xml, noon, piece) == worker) << "the scanner in pieces of " << piece;
                }
            }
        }
    }
}

// A document left open after its root (markup begun and never finished) is no whole
// document, in any piece size, and the reader and the worker refuse it alike; a
// programme inside a programme costs only itself, the one around it is read.
TEST(XmltvScanner, MarkupLeftOpenAfterTheRootIsRefusedAndProgrammesInsideProgrammesSkipped)
{
    const QByteArray open = "<programme channel=\"c\" start=\"20240101110000 +0000\" stop=\"20240101130000 +0000\">";
    const QByteArray guide = "<tv>" + open + "<title>Jornal</title></programme></tv>";
    const struct {
        const char* name;
        QByteArray xml;
        bool valid;
    } cases[] = {
        {"the guide alone", guide, true},
        {"closed markup and white space after the root", guide + " <!-- x --><?pi d?>\n", true},
        {"\"<\" after the root", guide + "<", false},
        {"\"<!--\" after the root", guide + "<!--", false},
        {"\"<!-- x\" after the root", guide + "<!-- x", false},
        {"\"<?pi\" after the root", guide + "<?pi", false},
        {"\"<a\" after the root", guide + "<a", false},
        {"\"<!DOCTYPE\" after the root", guide + "<!DOCTYPE", false},
        // A programme inside another is skipped with all it holds.
        {"a programme inside a title", "<tv>" + open + "<title>Jornal" + open + "<title>da</title></programme></title>"
                                                                                "</programme></tv>",
         true},
        {"a programme inside a programme", "<tv>" + open + "<title>Jornal</title>" + open + "<title>b</title></programme>"
                                                                                           "</programme></tv>",
         true},
    };
    auto inPieces = [](const QByteArray& xml, qsizetype piece) -> Outcome {
        try {
            XmltvParser parser("s1", {}, noon, 200000);
            for (qsizetype at = 0; at < xml.size(); at += piece)
                parser.addBytes(QByteArrayView(xml).sliced(at, std::min(piece, xml.size() - at)));
            return parser.finish();
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), "O arquivo XMLTV está inválido.");
            return std::nullopt;
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (qsizetype piece = 1; piece <= c.xml.size(); ++piece) {
            const Outcome read = inPieces(c.xml, piece);
            ASSERT_EQ(read.has_value(), c.valid) << "in pieces of " << piece << ": " << describe(read).toStdString();
            if (read) {
                ASSERT_EQ(read->size(), 1);
                EXPECT_EQ(read->front().title, "Jornal");
            }
        }
        EXPECT_EQ(readAsTheWorker(c.xml, noon).has_value(), c.valid);
        EXPECT_EQ(readAsTheWorker(gzip(c.xml), noon).has_value(), c.valid);
    }
}

TEST(XmltvScanner, TheProgrammeCapHoldsAsInTheReader)
{
    const Outcome reference = readWithReader(constructs, noon, 2);
    ASSERT_TRUE(reference.has_value());
    ASSERT_EQ(reference->size(), 2);
    EXPECT_TRUE(readWithScanner(constructs, noon, 16, 2) == reference);
}

namespace {

// "invalid" or the number of kept programmes, as each reader alone and as the worker
// (which unpacks gzip first) see the guide.
struct Verdicts {
    QString scanner;
    QString reader;
    QString worker;
};

Verdicts verdictsOf(const QByteArray& xml)
{
    auto verdict = [](auto&& read) -> QString {
        try {
            const std::optional<QList<EpgProgram>> programs = read();
            return programs ? QString::number(programs->size()) : QStringLiteral("left to the reader");
        } catch (const FormatError& error) {
            return error.message();
        }
    };
    return {
        verdict([&]() -> std::optional<QList<EpgProgram>> {
            XmltvScanner scanner("s1", {}, noon, 200000);
            scanner.addBytes(xml);
            return scanner.finish();
        }),
        verdict([&]() -> std::optional<QList<EpgProgram>> {
            XmltvParser parser("s1", {}, noon, 200000);
            parser.addBytes(xml);
            return parser.finish();
        }),
        verdict([&]() -> std::optional<QList<EpgProgram>> {
            return EpgService::parseBody(gzip(xml), "s1", {}, noon, EpgLimits{});
        }),
    };
}

QByteArray nestedProgrammes(int levels)
{
    QByteArray xml = "<tv>";
    for (int i = 0; i < levels; ++i)
        xml += "<programme channel=\"c\" start=\"20240101110000 +0000\" stop=\"20240101130000 +0000\"><title>t</title>";
    for (int i = 0; i < levels; ++i)
        xml += "</programme>";
    return xml + "</tv>";
}

QByteArray nestedElements(int levels)
{
    return "<tv>" + QByteArray("<x>").repeated(levels - 1) + QByteArray("</x>").repeated(levels - 1) + "</tv>";
}

QByteArray manyAttributes(qsizetype count, const QByteArray& doctype = {})
{
    QByteArray xml = doctype + "<tv><programme channel=\"c\" start=\"20240101110000 +0000\" stop=\"20240101130000 +0000\"";
    for (qsizetype i = 3; i < count; ++i)
        xml += " a" + QByteArray::number(i) + "='1'";
    return xml + "><title>t</title></programme></tv>";
}

} // namespace

// Programmes inside programmes are skipped, absurdly deep elements and elements with
// absurd attribute counts are refused, by both readers alike, at once: neither may hold a
// record per nested element nor check thousands of attributes pair by pair.
TEST(XmltvScanner, HostileNestingAndAttributeCountsGetOneVerdict)
{
    const QString invalid = QStringLiteral("O arquivo XMLTV está inválido.");
    // The internal subset leaves the guide to the reader.
    const QByteArray subset = "<!DOCTYPE tv [<!-- it's --><!ENTITY e \"<x a='1' b='2'>\">]>";
    const qsizetype most = XmltvCollector::maxAttributes;
    struct Case {
        const char* name;
        QByteArray xml;
        QString scanner;
        QString reader;
    };
    const Case cases[] = {
        {"one programme", nestedProgrammes(1), "1", "1"},
        // A producer's broken entry costs only itself: the one around it is kept.
        {"a programme inside another", nestedProgrammes(2), "1", "1"},
        {"nested 9 deep", nestedProgrammes(9), "1", "1"},
        {"a programme inside another, among others",
         "<tv><programme channel=\"c\" start=\"20240101100000 +0000\" stop=\"20240101110000 +0000\">"
         "<title>a</title>" + nestedProgrammes(1).sliced(4).chopped(5) + "<desc>d</desc></programme>"
         + nestedProgrammes(1).sliced(4).chopped(5) + "</tv>",
         "2", "2"},
        {"nested 100000 deep", nestedProgrammes(100000), invalid, invalid},
        {"elements to the depth bound", nestedElements(XmltvCollector::maxDepth), "0", "0"},
        {"elements past the depth bound", nestedElements(XmltvCollector::maxDepth + 1), invalid, invalid},
        {"elements 1000000 deep, never closed", "<tv>" + QByteArray("<x>").repeated(1000000), invalid, invalid},
        {"attributes at the bound", manyAttributes(most), "1", "1"},
        {"attributes past the bound", manyAttributes(most + 1), invalid, invalid},
        {"100000 attributes", manyAttributes(100000), invalid, invalid},
        {"reader only: at the bound", manyAttributes(most, subset), "left to the reader", "1"},
        {"reader only: 100000 attributes", manyAttributes(100000, subset), "left to the reader", invalid},
        {"equals signs outside tags do not count",
         subset + "<tv><!-- " + QByteArray(200, '=') + " --><?p " + QByteArray(200, '=') + "?><![CDATA["
             + QByteArray(200, '=') + "]]><programme channel=\"c\" start=\"20240101110000 +0000\" "
             "stop=\"20240101130000 +0000\" note=\"" + QByteArray(200, '=') + "\"><title>t</title></programme></tv>",
         "left to the reader", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Verdicts verdicts = verdictsOf(c.xml);
        EXPECT_EQ(verdicts.scanner, c.scanner);
        EXPECT_EQ(verdicts.reader, c.reader);
        EXPECT_EQ(verdicts.worker, c.reader);
    }
}
