#include "core/base/text.h"

#include <QList>

#include <algorithm>
#include <array>
#include <cstring>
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
// Whether a character beyond Latin-1, lowered, is a letter or digit of a script other
// than Latin, which keys keep. Latin letters beyond Latin-1 are separators, as they
// have always been, so keys of Latin names stay those the library already stores.
bool isKeptBeyondLatin(char32_t c)
{
    return QChar::isLetterOrNumber(c) && QChar::script(c) != QChar::Script_Latin;
}

// The letter without its combining marks ("ά" is "α", "й" is "и"); a letter whose
// canonical decomposition is not a base and marks alone (Hangul syllables) stays whole.
char32_t withoutMarks(char32_t c)
{
    while (QChar::decompositionTag(c) == QChar::Canonical) {
        const QString parts = QChar::decomposition(c);
        const QList<uint> points = parts.toUcs4();
        if (points.isEmpty() || !std::all_of(points.begin() + 1, points.end(), [](uint p) { return QChar::isMark(p); }))
            break;
        c = points.first();
    }
    return QChar::toCaseFolded(c);
}
} // namespace

QString foldToKeyWords(QStringView text)
{
    // Latin-1 names, nearly all of a catalog, take foldToWords' single pass.
    const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
    if (latin1)
        return foldToWords(text);
    const QString folded = foldAccents(lower(text));
    QString out;
    out.reserve(folded.size());
    bool pendingSpace = false;
    // A mark right after a kept letter of another script belongs to it and is folded
    // away; anywhere else it parts words, as it always has.
    bool afterKeptBeyond = false;
    auto keep = [&](char32_t c) {
        if (pendingSpace && !out.isEmpty())
            out.append(u' ');
        pendingSpace = false;
        if (QChar::requiresSurrogates(c)) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
    };
    for (qsizetype i = 0; i < folded.size(); ++i) {
        char32_t c = folded[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < folded.size() && folded[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), folded[++i].unicode());
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            keep(c);
            afterKeptBeyond = false;
        } else if (c >= 0x100 && isKeptBeyondLatin(c)) {
            keep(withoutMarks(c));
            afterKeptBeyond = true;
        } else if (afterKeptBeyond && QChar::isMark(c)) {
            continue;
        } else {
            pendingSpace = true;
            afterKeptBeyond = false;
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
