#include "core/base/text.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

namespace orvik::text {

QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Every Unicode white-space character lies in the Basic Multilingual Plane, so
    // checking code units is enough.
    while (begin < end && isWhiteSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isWhiteSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

QString trim(QStringView text)
{
    return trimmedView(text).toString();
}

namespace {
// lower() of a character below U+0100.
char16_t lowerLatin1(char16_t u)
{
    const bool upper = (u >= u'A' && u <= u'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7);
    return upper ? char16_t(u + 32) : u;
}
} // namespace

QString lower(QStringView text)
{
    // Catalog text is mostly Latin-1 (Portuguese accents included); lower it without
    // Qt's full Unicode tables, which are used for anything beyond.
    QString out(text.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x100)
            return text.toString().toLower();
        *dst++ = QChar(lowerLatin1(u));
    }
    return out;
}

void lowerUtf8(std::string_view utf8, std::string& out)
{
    out.clear();
    out.reserve(utf8.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t size = utf8.size();
    for (size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            out.push_back(char(c >= 'A' && c <= 'Z' ? c + 32 : c));
            ++i;
            continue;
        }
        // Latin-1 (U+0080 to U+00FF) is two bytes led by C2 or C3; its capitals
        // U+00C0 to U+00DE (but U+00D7) are C3 80 to C3 9E, 32 below their small letters.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < size && (bytes[i + 1] & 0xC0) == 0x80) {
            const unsigned char next = bytes[i + 1];
            const bool capital = c == 0xC3 && next <= 0x9E && next != 0x97;
            out.push_back(char(c));
            out.push_back(char(capital ? next + 0x20 : next));
            i += 2;
            continue;
        }
        // Anything beyond goes through lower() as a whole, as the typed text does.
        const QByteArray folded =
            lower(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))).toUtf8();
        out.assign(folded.constData(), size_t(folded.size()));
        return;
    }
}

namespace {
QChar foldChar(QChar c)
{
    switch (c.unicode()) {
    case u'á': case u'à': case u'â': case u'ã': case u'ä': return u'a';
    case u'é': case u'è': case u'ê': case u'ë': return u'e';
    case u'í': case u'ì': case u'î': case u'ï': return u'i';
    case u'ó': case u'ò': case u'ô': case u'õ': case u'ö': return u'o';
    case u'ú': case u'ù': case u'û': case u'ü': return u'u';
    case u'ç': return u'c';
    default: return c;
    }
}

// A character below U+0100 lowered (as lower() does) and folded.
QChar foldedLatin1(char16_t u)
{
    const QChar lowered(lowerLatin1(u));
    return u < 0x80 ? lowered : foldChar(lowered);
}
// The words of folded characters, put one by one: kept characters as they come,
// each run of other characters one space between words.
class WordWriter {
public:
    WordWriter(qsizetype size, QStringView alsoKeep) : m_alsoKeep(alsoKeep) { m_out.reserve(size); }
    void put(QChar c)
    {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || m_alsoKeep.contains(c)) {
            if (m_pendingSpace && !m_out.isEmpty())
                m_out.append(u' ');
            m_pendingSpace = false;
            m_out.append(c);
        } else {
            m_pendingSpace = true;
        }
    }
    QString take() { return std::move(m_out); }

private:
    QStringView m_alsoKeep;
    QString m_out;
    bool m_pendingSpace = false;
};
} // namespace

QString foldAccents(QStringView text)
{
    QString out(text.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (QChar c : text)
        *dst++ = c.unicode() < 0x80 ? c : foldChar(c);
    return out;
}

QString foldToWords(QStringView text, QStringView alsoKeep)
{
    // One pass without intermediate texts while the text is Latin-1, as catalog
    // names nearly always are: every imported row stores the key of its name.
    WordWriter words(text.size(), alsoKeep);
    for (QChar c : text) {
        if (c.unicode() >= 0x100) {
            WordWriter beyond(text.size(), alsoKeep);
            for (QChar folded : foldAccents(lower(text)))
                beyond.put(folded);
            return beyond.take();
        }
        words.put(foldedLatin1(c.unicode()));
    }
    return words.take();
}

namespace {
// Latin letters whose mark is drawn through or onto them (ł, ø, đ, ħ...) have no
// decomposition in Unicode; they fold by their Unicode names instead: every small
// Latin letter or ligature without a decomposition that is named after one or two
// base letters, "with" something or "dotless" ("LATIN SMALL LETTER L WITH STROKE",
// "LATIN SMALL LETTER DOTLESS I", "LATIN SMALL LETTER AE"), folds to those letters.
// The rule, applied to the names of Unicode 14, gives exactly these; letters named
// otherwise (ð, þ, ŋ, ə) are letters of their own.
struct NamedBase {
    char32_t letter;
    const char16_t* base;
};
constexpr NamedBase kNamedBases[] = {
    {0x00E6, u"ae"}, {0x00F8, u"o"}, {0x0111, u"d"}, {0x0127, u"h"}, {0x0131, u"i"}, {0x0142, u"l"},
    {0x0153, u"oe"}, {0x0167, u"t"}, {0x0180, u"b"}, {0x0183, u"b"}, {0x0188, u"c"}, {0x018C, u"d"},
    {0x0192, u"f"}, {0x0195, u"hv"}, {0x0199, u"k"}, {0x019A, u"l"}, {0x019E, u"n"}, {0x01A3, u"oi"},
    {0x01A5, u"p"}, {0x01AB, u"t"}, {0x01AD, u"t"}, {0x01B4, u"y"}, {0x01B6, u"z"}, {0x01E5, u"g"},
    {0x0221, u"d"}, {0x0223, u"ou"}, {0x0225, u"z"}, {0x0234, u"l"}, {0x0235, u"n"}, {0x0236, u"t"},
    {0x0237, u"j"}, {0x023C, u"c"}, {0x023F, u"s"}, {0x0240, u"z"}, {0x0247, u"e"}, {0x0249, u"j"},
    {0x024B, u"q"}, {0x024D, u"r"}, {0x024F, u"y"}, {0x0253, u"b"}, {0x0255, u"c"}, {0x0256, u"d"},
    {0x0257, u"d"}, {0x025F, u"j"}, {0x0260, u"g"}, {0x0266, u"h"}, {0x0268, u"i"}, {0x026B, u"l"},
    {0x026C, u"l"}, {0x026D, u"l"}, {0x0271, u"m"}, {0x0272, u"n"}, {0x0273, u"n"}, {0x027C, u"r"},
    {0x027D, u"r"}, {0x027E, u"r"}, {0x0282, u"s"}, {0x0284, u"j"}, {0x0288, u"t"}, {0x028B, u"v"},
    {0x0290, u"z"}, {0x0291, u"z"}, {0x029D, u"j"}, {0x02A0, u"q"}, {0x1D6B, u"ue"}, {0x1D6C, u"b"},
    {0x1D6D, u"d"}, {0x1D6E, u"f"}, {0x1D6F, u"m"}, {0x1D70, u"n"}, {0x1D71, u"p"}, {0x1D72, u"r"},
    {0x1D73, u"r"}, {0x1D74, u"s"}, {0x1D75, u"t"}, {0x1D76, u"z"}, {0x1D7A, u"th"}, {0x1D7D, u"p"},
    {0x1D80, u"b"}, {0x1D81, u"d"}, {0x1D82, u"f"}, {0x1D83, u"g"}, {0x1D84, u"k"}, {0x1D85, u"l"},
    {0x1D86, u"m"}, {0x1D87, u"n"}, {0x1D88, u"p"}, {0x1D89, u"r"}, {0x1D8A, u"s"}, {0x1D8C, u"v"},
    {0x1D8D, u"x"}, {0x1D8E, u"z"}, {0x1D8F, u"a"}, {0x1D91, u"d"}, {0x1D92, u"e"}, {0x1D96, u"i"},
    {0x1D99, u"u"}, {0x1EFF, u"y"}, {0x2C61, u"l"}, {0x2C65, u"a"}, {0x2C66, u"t"}, {0x2C68, u"h"},
    {0x2C6A, u"k"}, {0x2C6C, u"z"}, {0x2C71, u"v"}, {0x2C73, u"w"}, {0x2C74, u"v"}, {0x2C78, u"e"},
    {0x2C7A, u"o"}, {0xA729, u"tz"}, {0xA733, u"aa"}, {0xA735, u"ao"}, {0xA737, u"au"}, {0xA739, u"av"},
    {0xA73B, u"av"}, {0xA73D, u"ay"}, {0xA741, u"k"}, {0xA743, u"k"}, {0xA745, u"k"}, {0xA749, u"l"},
    {0xA74B, u"o"}, {0xA74D, u"o"}, {0xA74F, u"oo"}, {0xA751, u"p"}, {0xA753, u"p"}, {0xA755, u"p"},
    {0xA757, u"q"}, {0xA759, u"q"}, {0xA75F, u"v"}, {0xA761, u"vy"}, {0xA76B, u"et"}, {0xA76D, u"is"},
    {0xA778, u"um"}, {0xA78E, u"l"}, {0xA791, u"n"}, {0xA793, u"c"}, {0xA794, u"c"}, {0xA795, u"h"},
    {0xA797, u"b"}, {0xA799, u"f"}, {0xA7A1, u"g"}, {0xA7A3, u"k"}, {0xA7A5, u"n"}, {0xA7A7, u"r"},
    {0xA7A9, u"s"}, {0xA7B9, u"u"}, {0xA7C8, u"d"}, {0xA7CA, u"s"}, {0xAB34, u"e"}, {0xAB37, u"l"},
    {0xAB38, u"l"}, {0xAB39, u"l"}, {0xAB3A, u"m"}, {0xAB3B, u"n"}, {0xAB49, u"r"}, {0xAB4E, u"u"},
    {0xAB50, u"ui"}, {0xAB52, u"u"}, {0xAB56, u"x"}, {0xAB57, u"x"}, {0xAB58, u"x"}, {0xAB59, u"x"},
    {0xAB5A, u"y"}, {0xAB63, u"uo"}, {0x1DF09, u"t"}, {0x1DF11, u"l"}, {0x1DF13, u"l"}, {0x1DF16, u"r"},
    {0x1DF1A, u"i"}, {0x1DF1B, u"o"}, {0x1DF1D, u"c"}, {0x1DF1E, u"s"}
};

const char16_t* namedBase(char32_t c)
{
    const auto* end = std::end(kNamedBases);
    const auto* found = std::lower_bound(std::begin(kNamedBases), end, c,
                                         [](const NamedBase& entry, char32_t letter) { return entry.letter < letter; });
    return found != end && found->letter == c ? found->base : nullptr;
}

// The compatibility decompositions that write the same letters in another form
// (ĳ, ǆ, ſ, ﬁ, fullwidth and halfwidth letters, mathematical letters); the others
// (superscripts, fractions, circled, squared) change what the text says.
bool isSameLettersTag(QChar::Decomposition tag)
{
    return tag == QChar::Compat || tag == QChar::Wide || tag == QChar::Narrow || tag == QChar::Font;
}

void appendCodePoint(char32_t c, QString& out)
{
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

// The key letters of a letter or digit: without its marks (the canonical decomposition
// of a base and marks: "ệ" is "e", "й" is "и"; Hangul syllables stay whole), in the
// letters of its compatibility form, by its name's base letters, case-folded (ß in
// full, as "ss").
void appendFolded(char32_t c, QString& out)
{
    const QChar::Decomposition tag = QChar::decompositionTag(c);
    if (tag == QChar::Canonical || isSameLettersTag(tag)) {
        const QList<uint> parts = QChar::decomposition(c).toUcs4();
        const bool baseAndMarks = !parts.isEmpty()
            && std::all_of(parts.begin() + 1, parts.end(), [](uint p) { return QChar::isMark(p); });
        if (tag == QChar::Canonical && baseAndMarks) {
            appendFolded(parts.first(), out);
            return;
        }
        if (tag != QChar::Canonical) {
            for (uint part : parts)
                if (QChar::isLetterOrNumber(part))
                    appendFolded(part, out);
            return;
        }
    }
    const char32_t folded = QChar::toCaseFolded(c);
    if (const char16_t* base = namedBase(folded))
        out.append(QStringView(base));
    else if (folded == U'ß')
        out.append(u"ss");
    else
        appendCodePoint(folded, out);
}

enum class KeyRole : quint8 { separator, mark, letters };

// How a character stands in a key: the letters it gives, a mark that belongs to the
// letter before it, or a separator between words. Latin-1 keeps the roles it always
// had but for its letters: the ordinal signs ª and º and the digits ¹ ² ³ ¼ ½ ¾ part
// words, as Portuguese names use them ("1ª Temporada" is "1 temporada").
KeyRole keyRole(char32_t c, QString& letters)
{
    if (c < 0x80) {
        const char16_t lowered = lowerLatin1(char16_t(c));
        if ((lowered >= u'a' && lowered <= u'z') || (lowered >= u'0' && lowered <= u'9')) {
            letters = QChar(lowered);
            return KeyRole::letters;
        }
        return KeyRole::separator;
    }
    if (c < 0x100 && (c == 0xAA || c == 0xBA || !QChar::isLetter(c)))
        return KeyRole::separator;
    if (QChar::isMark(c))
        return KeyRole::mark;
    if (!QChar::isLetterOrNumber(c))
        return KeyRole::separator;
    letters.clear();
    appendFolded(c, letters);
    if (!letters.isEmpty())
        return KeyRole::letters;
    // A letter whose other form is only a mark (the halfwidth voicing marks of
    // katakana) belongs to the letter before it, as the mark does.
    const QList<uint> parts = QChar::decomposition(c).toUcs4();
    const bool marks = !parts.isEmpty() && std::all_of(parts.begin(), parts.end(), [](uint p) { return QChar::isMark(p); });
    return marks ? KeyRole::mark : KeyRole::separator;
}

// The roles of the characters of the alphabets names are mostly written in (Latin
// with its extensions, Greek, Cyrillic, Armenian, Hebrew, Vietnamese), worked out once.
class KeyRoles {
public:
    static const KeyRoles& instance()
    {
        static const KeyRoles roles;
        return roles;
    }
    // Whether the character's role is held; `role` and `letters` are then set.
    bool find(char32_t c, KeyRole& role, QStringView& letters) const
    {
        const Entry* entry = c < kLow ? &m_low[c] : (c >= kHighStart && c < kHighEnd ? &m_high[c - kHighStart] : nullptr);
        if (!entry)
            return false;
        role = entry->role;
        letters = entry->letters;
        return true;
    }

private:
    static constexpr char32_t kLow = 0x600;
    static constexpr char32_t kHighStart = 0x1E00;
    static constexpr char32_t kHighEnd = 0x2000;
    struct Entry {
        KeyRole role = KeyRole::separator;
        QString letters;
    };
    KeyRoles()
    {
        for (char32_t c = 0; c < kLow; ++c)
            m_low[c].role = keyRole(c, m_low[c].letters);
        for (char32_t c = kHighStart; c < kHighEnd; ++c)
            m_high[c - kHighStart].role = keyRole(c, m_high[c - kHighStart].letters);
    }
    std::array<Entry, kLow> m_low;
    std::array<Entry, kHighEnd - kHighStart> m_high;
};
} // namespace

QString foldToKeyWords(QStringView text)
{
    const KeyRoles& roles = KeyRoles::instance();
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    // A mark right after a kept letter belongs to it and is folded away ("e" and a
    // combining acute are "e", as "é" is); anywhere else it parts words.
    bool afterLetter = false;
    QString computed;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        KeyRole role = KeyRole::separator;
        QStringView letters;
        if (!roles.find(c, role, letters)) {
            role = keyRole(c, computed);
            letters = computed;
        }
        switch (role) {
        case KeyRole::letters:
            if (pendingSpace && !out.isEmpty())
                out.append(u' ');
            pendingSpace = false;
            if (letters.size() == 1)
                out.append(letters.front());
            else
                out.append(letters);
            afterLetter = true;
            break;
        case KeyRole::mark:
            if (afterLetter)
                break;
            [[fallthrough]];
        case KeyRole::separator:
            pendingSpace = true;
            afterLetter = false;
            break;
        }
    }
    return out;
}

QString collapseWhiteSpace(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool inRun = false;
    for (QChar c : text) {
        if (isWhiteSpace(c.unicode())) {
            if (!inRun)
                out.append(u' ');
            inRun = true;
        } else {
            out.append(c);
            inRun = false;
        }
    }
    return out;
}

bool isBlank(QStringView text)
{
    for (QChar c : text)
        if (!isWhiteSpace(c.unicode()))
            return false;
    return true;
}

const char16_t* windows1252High()
{
    static const auto table = [] {
        static constexpr char16_t typographic[32] = {
            0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
            0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
        };
        std::array<char16_t, 128> high{};
        for (int i = 0; i < 128; ++i)
            high[size_t(i)] = i < 32 ? typographic[i] : char16_t(0x80 + i);
        return high;
    }();
    return table.data();
}

QString fromWindows1252(QByteArrayView bytes)
{
    const char16_t* high = windows1252High();
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* dst = out.data();
    for (char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        *dst++ = QChar(c >= 0x80 ? high[c - 0x80] : char16_t(c));
    }
    return out;
}

namespace {
// The length of the sequence a byte starts: 0 for a continuation byte, 1 for ASCII
// and for the bytes that start no sequence (C0, C1, F5 to FF).
int utf8SequenceLength(unsigned char byte)
{
    if (byte < 0x80)
        return 1;
    if (byte < 0xC0)
        return 0;
    if (byte >= 0xC2 && byte <= 0xDF)
        return 2;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 3;
    if (byte >= 0xF0 && byte <= 0xF4)
        return 4;
    return 1;
}

// The code point of the valid UTF-8 sequence of `length` bytes at `p` (no overlong
// form, no surrogate, nothing past U+10FFFF); none when the bytes do not form one.
std::optional<char32_t> utf8Sequence(const unsigned char* p, int length)
{
    char32_t c = p[0] & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (p[i] & 0x3F);
    }
    static constexpr char32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return c;
}
} // namespace

QString fromUtf8OrSingleByte(QByteArrayView bytes, const char16_t* high)
{
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char byte = p[i];
        if (byte < 0x80) {
            out.append(QChar(char16_t(byte)));
            ++i;
            continue;
        }
        const int length = utf8SequenceLength(byte);
        if (length > 1 && i + length <= size) {
            if (const std::optional<char32_t> c = utf8Sequence(p + i, length)) {
                if (QChar::requiresSurrogates(*c)) {
                    out.append(QChar(QChar::highSurrogate(*c)));
                    out.append(QChar(QChar::lowSurrogate(*c)));
                } else {
                    out.append(QChar(char16_t(*c)));
                }
                i += length;
                continue;
            }
        }
        out.append(QChar(high[byte - 0x80]));
        ++i;
    }
    return out;
}

bool isMostlyUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype inSequences = 0;
    qsizetype stray = 0;
    for (qsizetype i = 0; i < size;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const int length = utf8SequenceLength(p[i]);
        if (length > 1 && i + length <= size && utf8Sequence(p + i, length)) {
            inSequences += length;
            i += length;
        } else {
            ++stray;
            ++i;
        }
    }
    return stray * 8 <= inSequences;
}

qsizetype utf8FinishedLength(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const int length = utf8SequenceLength(static_cast<unsigned char>(bytes[size - back]));
        if (length == 0)
            continue;
        return length > back ? size - back : size;
    }
    return size;
}

QString countText(qint64 count, QStringView one, QStringView other)
{
    QString out = QString::number(count);
    out += u' ';
    out += count == 1 ? one : other;
    return out;
}

void appendUtf8(QStringView text, QByteArray& out)
{
    // Three bytes per UTF-16 unit is the most any character takes (a surrogate
    // pair, two units, takes four). Shrinking afterwards keeps the capacity.
    const qsizetype start = out.size();
    out.resize(start + text.size() * 3);
    auto* dst = reinterpret_cast<unsigned char*>(out.data()) + start;
    const char16_t* src = text.utf16();
    const char16_t* const end = src + text.size();
    while (src != end) {
        // Runs of ASCII, nearly all of what is stored, go four units at a time.
        while (end - src >= 4) {
            quint64 four;
            std::memcpy(&four, src, sizeof four);
            if (four & 0xFF80FF80FF80FF80ULL)
                break;
            for (int i = 0; i < 4; ++i)
                dst[i] = static_cast<unsigned char>(src[i]);
            src += 4;
            dst += 4;
        }
        if (src == end)
            break;
        const char16_t u = *src++;
        if (u < 0x80) {
            *dst++ = static_cast<unsigned char>(u);
        } else if (u < 0x800) {
            *dst++ = static_cast<unsigned char>(0xC0 | (u >> 6));
            *dst++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && src != end && QChar::isLowSurrogate(*src)) {
            const char32_t c = QChar::surrogateToUcs4(u, *src++);
            *dst++ = static_cast<unsigned char>(0xF0 | (c >> 18));
            *dst++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            *dst++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *dst++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(u)) {
            *dst++ = '?';
        } else {
            *dst++ = static_cast<unsigned char>(0xE0 | (u >> 12));
            *dst++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            *dst++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
        }
    }
    out.truncate(reinterpret_cast<char*>(dst) - out.data());
}

void toUtf8Into(QStringView text, QByteArray& out)
{
    out.resize(0);
    appendUtf8(text, out);
}

} // namespace orvik::text
