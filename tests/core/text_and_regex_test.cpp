#include "core/base/regex.h"
#include "core/base/text.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace orvik;

TEST(Text, TrimRemovesUnicodeSpaceAndByteOrderMark)
{
    EXPECT_EQ(text::trim(u"\uFEFF\u00A0 Canal\u2003\t"), u"Canal");
    EXPECT_EQ(text::trim(u" \u3000 "), u"");
    EXPECT_TRUE(text::isBlank(u"\u2028\u202F"));
}

TEST(Text, LowerIsFullUnicodeAndFoldingMapsPortugueseAccents)
{
    EXPECT_EQ(text::lower(u"AÇÃO ÉPICA Ωmega"), u"ação épica ωmega");
    EXPECT_EQ(text::foldAccents(u"ação épica coleção ñ"), u"acao epica colecao ñ");
    EXPECT_EQ(text::foldToWords(u"  Ação & Aventura!! "), u"acao aventura");
    EXPECT_EQ(text::foldToWords(u"Filmes +18", u"+"), u"filmes +18");
}

// Sort keys are stored for every imported name and compared with the keys of what
// is typed: the one-pass form for Latin-1 text must give what lowering, folding and
// cutting into words give, for every character and beside any other.
TEST(Text, FoldToWordsAgreesWithLowerThenFoldForEveryCharacter)
{
    const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
    // The Basic Multilingual Plane (beyond Latin-1 the text takes the full path) and
    // one character beyond it.
    for (char32_t c = 1; c <= 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString one = QString::fromUcs4(&c, 1);
        for (const QString& sample : {QStringLiteral("aB") + one + QStringLiteral("Ç"), one + QStringLiteral(" Ó")}) {
            const QString expected = text::foldAccents(text::lower(sample)).replace(others, QStringLiteral(" ")).trimmed();
            ASSERT_EQ(text::foldToWords(sample), expected) << unsigned(c);
        }
    }
}

// The catalog's keys keep the letters and digits of every script, folded as a search
// folds them: Latin letters with marks as their base letters, as Portuguese accents
// always were, and Portuguese text keeps the keys libraries already store.
TEST(Text, KeyWordsKeepEveryLetterOfEveryScriptWithoutItsMarks)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        // Portuguese, as before: ordinal signs part words.
        {u"Ação & Aventura", u"acao aventura"},
        {u"1ª Temporada – Nº 2", u"1 temporada n 2"},
        {u"Ação ★ Россия", u"acao россия"},
        {u"Noti\u0301cias da manha\u0303", u"noticias da manha"}, // marks written apart
        // Polish, Czech, Slovak.
        {u"Łódź TV", u"lodz tv"},
        {u"Zażółć gęślą jaźń", u"zazolc gesla jazn"},
        {u"ČT1 Příliš žluťoučký kůň", u"ct1 prilis zlutoucky kun"},
        // Turkish: dotless ı, dotted İ, ş, ğ.
        {u"Kırmızı Işık", u"kirmizi isik"},
        {u"İSTANBUL Beşiktaş Doğu", u"istanbul besiktas dogu"},
        // Romanian, with the comma below and the older cedilla.
        {u"Știri Țară", u"stiri tara"},
        {u"Ştiri Ţară", u"stiri tara"},
        // Hungarian.
        {u"Győr Őrség Űrhajó", u"gyor orseg urhajo"},
        // Vietnamese: stacked marks and đ.
        {u"Việt Nam Thể thao", u"viet nam the thao"},
        {u"ĐÀI Truyền hình Đồng Nai", u"dai truyen hinh dong nai"},
        // German, Spanish, Nordic.
        {u"Straße GROẞE Österreich", u"strasse grosse osterreich"},
        {u"España Niño", u"espana nino"},
        {u"Søndag Åland Færøerne ÆRØ", u"sondag aland faeroerne aero"},
        {u"Þingvellir Ðorð", u"þingvellir ðorð"}, // letters of their own stay
        // The scripts already read by their letters.
        {u"الجزيرة الإخبارية", u"الجزيرة الاخبارية"}, // hamza below folds away
        {u"مُحَمَّد", u"محمد"},                        // vowel marks belong to their letters
        {u"Россия 1", u"россия 1"},
        {u"ПЕРВЫЙ-канал HD", u"первыи канал hd"},
        {u"ΕΡΤ Ελλάδα", u"ερτ ελλαδα"},
        {u"ΣΚΑΪ τηλεόραση", u"σκαι τηλεοραση"},
        {u"ערוץ 13", u"ערוץ 13"},
        {u"ช่อง 3", u"ชอง 3"},
        {u"日本テレビ (NTV)", u"日本テレヒ ntv"}, // the voicing mark folds as an accent does
        {u"ﾃﾚﾋﾞｼﾞｮﾝ テレビジョン", u"テレヒション テレヒション"}, // halfwidth katakana are their letters
        {u"KBS 한국", u"kbs 한국"},
        {u"⚽ Futebol 🏆 \U0001D400", u"futebol a"}, // a mathematical letter is its letter
        {u"📺", u""},
        {u"★★★", u""},
        // Letters written in another form are their letters.
        {u"ĳsselmeer ﬁlm ＮＨＫ", u"ijsselmeer film nhk"},
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(text::foldToKeyWords(name), QStringView(key)) << QString::fromUtf16(name).toStdString();
    // Every character that is no letter, digit or mark parts words as foldToWords has
    // it, beside Latin letters and after a letter of another script, and every Latin-1
    // character that folds to a-z or parts words gives what it always gave.
    for (char32_t c = 1; c <= 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString one = QString::fromUcs4(&c, 1);
        const QString sample = QStringLiteral("aB") + one + QStringLiteral("Ç");
        const bool latin1Letter =
            c < 0x100 && QChar::isLetter(c) && c != 0xAA && c != 0xBA && text::foldToWords(one).isEmpty();
        if (latin1Letter || (c >= 0x100 && (QChar::isLetterOrNumber(c) || QChar::isMark(c))))
            continue;
        ASSERT_EQ(text::foldToKeyWords(sample), text::foldToWords(sample)) << unsigned(c);
        if (!QChar::isMark(c)) {
            ASSERT_EQ(text::foldToKeyWords(QStringLiteral("Я") + one + QStringLiteral("b")), QStringLiteral("я") + text::foldToWords(QStringLiteral("x") + one + QStringLiteral("b")).sliced(1))
                << unsigned(c);
        }
    }
}

// SQL lowers the catalog's UTF-8 columns with lowerUtf8 and the typed text with
// lower: both must give the same text for every character, or a search misses.
TEST(Text, LowerOfUtf8AgreesWithLowerForEveryCharacter)
{
    std::string folded;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString one = QString::fromUcs4(&c, 1);
        const QString sample = QStringLiteral("aB") + one + QStringLiteral("Ç");
        const QByteArray utf8 = sample.toUtf8();
        text::lowerUtf8(std::string_view(utf8.constData(), size_t(utf8.size())), folded);
        ASSERT_EQ(QString::fromUtf8(folded.data(), qsizetype(folded.size())), text::lower(sample)) << unsigned(c);
    }
    text::lowerUtf8("", folded);
    EXPECT_TRUE(folded.empty());
}

TEST(Text, Utf8IntoABufferIsWhatQtWritesAndReusesItsMemory)
{
    // Each row: ASCII runs of every length around the four-unit step, two- and
    // three-byte characters, a surrogate pair, and lone surrogates where they can fall.
    const QList<QString> texts{
        QString(), u""_qs, u"a"_qs, u"abc"_qs, u"abcd"_qs, u"abcdefghi"_qs, u"Descrição do programa"_qs,
        u"ção€中"_qs, QString::fromUcs4(U"📺 TV"), QString(QChar(0xD83D)),
        QString(QChar(0xDCFA)) + u"abcd"_qs, u"abc"_qs + QChar(0xD83D) + u"abcd"_qs, u"abcd"_qs + QChar(0xD83D),
        QString(QChar(0xDCFA)) + QChar(0xD83D) + u"x"_qs, u"߿ࠀ￿"_qs};
    QByteArray out;
    for (const QString& text : texts) {
        text::toUtf8Into(text, out);
        EXPECT_EQ(out, text.toUtf8()) << text.toStdString();
    }
    text::toUtf8Into(QString(200, u'x'), out);
    const char* const kept = out.constData();
    text::toUtf8Into(u"Canal"_qs, out);
    EXPECT_EQ(out, "Canal");
    EXPECT_EQ(out.constData(), kept);
}

// Portuguese takes the singular for exactly one: the catalog's "item" / "itens", the
// series page's seasons and episodes, and every other count of the program.
TEST(Text, CountsTakeTheSingularForExactlyOne)
{
    const struct {
        qint64 count;
        QStringView one;
        QStringView other;
        QString expected;
    } cases[] = {
        {1, u"item", u"itens", u"1 item"_qs},
        {0, u"item", u"itens", u"0 itens"_qs},
        {485, u"item", u"itens", u"485 itens"_qs},
        {2, u"série", u"séries", u"2 séries"_qs},
        {1, u"episódio", u"episódios", u"1 episódio"_qs},
        {0, u"temporada", u"temporadas", u"0 temporadas"_qs},
        {1, u"temporada", u"temporadas", u"1 temporada"_qs},
        {2, u"episódio", u"episódios", u"2 episódios"_qs},
        {1, u"programa atualizado.", u"programas atualizados.", u"1 programa atualizado."_qs},
        {-1, u"item", u"itens", u"-1 itens"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::countText(c.count, c.one, c.other), c.expected);
}

TEST(Regex, EndAnchorDoesNotAcceptATrailingLineFeed)
{
    const Regex pin(u"^\\d{4}$");
    EXPECT_TRUE(pin.test(u"1234"));
    EXPECT_FALSE(pin.test(u"1234\n"));
    EXPECT_FALSE(pin.test(u"１２３４")) << "\\d stays ASCII";
}

TEST(Regex, WhiteSpaceClassIsUnicodeWhileWordBoundaryStaysAscii)
{
    EXPECT_TRUE(Regex(u"a\\sb").test(u"a\u00A0b"));
    EXPECT_TRUE(Regex(u"a[\\s,]b").test(u"a\u2003b"));
    EXPECT_FALSE(Regex(u"a\\Sb").test(u"a\u3000b"));
    // é is not an ASCII word character, so a boundary sits between it and "x".
    EXPECT_TRUE(Regex(u"\\bx").test(u"éx"));
    EXPECT_TRUE(Regex(u"EPIS[OÓ]DIO", true).test(u"episódio"));
}
