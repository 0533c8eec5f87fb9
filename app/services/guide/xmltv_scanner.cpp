/*
 * Turns the UTF-8 bytes of a guide into start, text and end events for the collector, and gives up
 * at the first thing it is not sure of. Each chunk goes through the transcoder to scan, which
 * walks from one '<' to the next and passes every construct to the function for its kind. Those
 * functions move `at` only once a construct is whole, so an unfinished one waits in m_pending and
 * is read again from its '<'. m_unsure, once set, stays set and makes finish return nothing.
 * finish must come last, since it takes the bytes still held as the document's end.
 */
#include "services/guide/xmltv_scanner.h"

#include <QStringDecoder>

#include <cctype>
#include <cstring>
#include <string_view>

namespace orvik {

namespace {

using Byte = unsigned char;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(char c)
{
    // Setting bit 0x20 folds 'A'..'Z' onto 'a'..'z' and moves no other character into that range:
    // '@' becomes 0x60 and '[' becomes 0x7B, just outside it. Bytes of 0x80 and above stay above
    // 'z', so a name outside ASCII is refused.
    const Byte lower = Byte(c) | 0x20;
    return (lower >= 'a' && lower <= 'z') || c == '_';
}

// A colon is left out on purpose: readName stops at it, and the callers decide whether the prefix
// is acceptable.
bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Control characters other than tab and the line ends, and U+FFFE / U+FFFF, are not
// XML characters: QXmlStreamReader rejects them.
bool isForbidden(const char* p, const char* end)
{
    // The cast matters where char is signed: bytes of 0x80 and above would be negative and pass
    // for control characters.
    const Byte c = Byte(*p);
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r';
    // U+FFFE is EF BF BE and U+FFFF is EF BF BF. With fewer than three bytes left the answer is
    // "not forbidden", so a caller whose buffer may end inside the sequence has to wait for more
    // bytes first.
    return c == 0xEF && end - p >= 3 && Byte(p[1]) == 0xBF && (Byte(p[2]) == 0xBE || Byte(p[2]) == 0xBF);
}

// Applied to the values of character references, which can name what raw bytes cannot: "&#0;" and
// the surrogate "&#xD800;" both fail here.
bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Expects a value that isXmlChar has accepted. For example U+00E9 takes the second branch and
// gives C3 A9.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// As QStringDecoder reads the whole document: a byte-order mark inside it is a
// character (QString::fromUtf8 would drop one at the start of the span).
QString decodeUtf8(const char* data, qsizetype size)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(data, size));
}

// `incomplete` means the bytes ended before the reference could be judged, so more input may still
// resolve it; `unsure` is final, whatever follows.
enum class Reference { resolved, incomplete, unsure };

// The reference starting at `p` ('&'): one of the five predefined entities or a
// character reference; any other entity is left to QXmlStreamReader, whose answer
// depends on the DTD.
Reference readReference(const char* p, const char* end, qsizetype& length, char32_t& character)
{
    const char* q = p + 1;
    if (q < end && *q == '#') {
        ++q;
        // Only a lower-case 'x' marks a hexadecimal reference. "&#X41;" stops at the 'X' with no
        // digits read and comes out as unsure.
        const bool hex = q < end && *q == 'x';
        q += hex;
        const char* digits = q;
        char32_t value = 0;
        for (; q < end; ++q) {
            const char c = *q;
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && (Byte(c) | 0x20) >= 'a' && (Byte(c) | 0x20) <= 'f')
                digit = (Byte(c) | 0x20) - 'a' + 10;
            else
                break;
            value = value * (hex ? 16 : 10) + char32_t(digit);
            // Checked after each digit, so the value cannot wrap around however many digits
            // follow: the largest value carried on, 0x10FFFF, times 16 plus 15 still fits in 32
            // bits.
            if (value > 0x10FFFF)
                return Reference::unsure;
        }
        if (q == end)
            return Reference::incomplete;
        // Refuses a reference without digits ("&#;"), one that ends in something other than ';',
        // and one that names a character XML does not allow.
        if (q == digits || *q != ';' || !isXmlChar(value))
            return Reference::unsure;
        // The length counts both the '&' and the ';': "&#x41;" gives length 6 and character 0x41.
        length = q + 1 - p;
        character = value;
        return Reference::resolved;
    }
    const char* name = q;
    // The longest predefined names have four letters, so five characters are enough to decide. A
    // stray '&' in a long text is thus refused at once instead of being searched for a distant
    // ';'.
    while (q < end && q - name < 5 && *q != ';')
        ++q;
    if (q == end)
        return Reference::incomplete;
    if (*q != ';')
        return Reference::unsure;
    const std::string_view entity(name, q - name);
    if (entity == "amp")
        character = '&';
    else if (entity == "lt")
        character = '<';
    else if (entity == "gt")
        character = '>';
    else if (entity == "quot")
        character = '"';
    else if (entity == "apos")
        character = '\'';
    else
        return Reference::unsure;
    length = q + 1 - p;
    return Reference::resolved;
}

enum class Match { yes, partial, no };

// `partial` means that all the available bytes match but the literal is longer: "<!-" against
// "<!--" is partial, while "<!D" is already a no.
Match startsWith(const char* p, qsizetype available, std::string_view literal)
{
    const qsizetype n = std::min<qsizetype>(available, qsizetype(literal.size()));
    if (std::memcmp(p, literal.data(), size_t(n)) != 0)
        return Match::no;
    return n == qsizetype(literal.size()) ? Match::yes : Match::partial;
}

// Returns null when the needle is absent, which callers take as a construct that has not ended
// yet.
const char* find(const char* from, const char* end, std::string_view needle)
{
    const void* hit = memmem(from, size_t(end - from), needle.data(), needle.size());
    return static_cast<const char*>(hit);
}

bool allForbiddenFree(const char* p, const char* end)
{
    for (; p < end; ++p) {
        if (isForbidden(p, end))
            return false;
    }
    return true;
}

// Choosing by length first leaves at most two comparisons for a name. The match is case-sensitive,
// so "Title" is `other`.
XmltvTag tagOf(std::string_view name)
{
    switch (name.size()) {
    case 4:
        if (name == "desc")
            return XmltvTag::desc;
        if (name == "icon")
            return XmltvTag::icon;
        break;
    case 5:
        if (name == "title")
            return XmltvTag::title;
        break;
    case 8:
        if (name == "category")
            return XmltvTag::category;
        break;
    case 9:
        if (name == "programme")
            return XmltvTag::programme;
        break;
    case 11:
        if (name == "episode-num")
            return XmltvTag::episodeNum;
        break;
    }
    return XmltvTag::other;
}

// A view over the tag just scanned: it keeps a pointer and a reference, not copies, so it is valid
// only while the scan buffer and m_attributes stay unchanged. startTag builds it for a single
// startElement call. Values are decoded on request, so attributes nobody asks for cost no
// conversion.
class ScannedAttributes final : public XmltvAttributes {
public:
    ScannedAttributes(const char* data, const std::vector<XmltvScanner::Attribute>& attributes)
        : m_data(data), m_attributes(attributes)
    {
    }

    QString value(QLatin1StringView name) const override
    {
        for (const XmltvScanner::Attribute& attribute : m_attributes) {
            if (std::string_view(m_data + attribute.name.begin, size_t(attribute.name.size))
                == std::string_view(name.data(), size_t(name.size())))
                return decode(attribute);
        }
        // An absent attribute gives a null QString, whereas one written as "" is found and decoded
        // from an empty span.
        return {};
    }

private:
    // White space in a value becomes a space (a CR LF pair one space); references are
    // resolved and keep what they stand for.
    QString decode(const XmltvScanner::Attribute& attribute) const
    {
        const char* p = m_data + attribute.value.begin;
        const char* end = p + attribute.value.size;
        // With nothing to replace, the bytes are decoded straight from the scan buffer, without
        // the intermediate string.
        if (attribute.plain)
            return decodeUtf8(p, end - p);
        std::string out;
        out.reserve(size_t(end - p));
        while (p < end) {
            const char c = *p;
            if (c == '&') {
                qsizetype length = 0;
                char32_t character = 0;
                readReference(p, end, length, character); // checked while scanning
                // Appended directly, past the white-space replacement below: "&#10;" stays a line
                // feed, while a raw line feed in the value turns into a space.
                appendUtf8(out, character);
                p += length;
                continue;
            }
            // Skips the CR of a CR LF pair, so that the LF alone produces the one space.
            if (c == '\r' && p + 1 < end && p[1] == '\n')
                ++p;
            out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
            ++p;
        }
        return decodeUtf8(out.data(), qsizetype(out.size()));
    }

    const char* m_data;
    const std::vector<XmltvScanner::Attribute>& m_attributes;
};

} // namespace

XmltvScanner::XmltvScanner(QString sourceId, const QList<QString>& channelIdentifiers, Instant now,
                           qsizetype maxPrograms)
    : m_collector(std::move(sourceId), channelIdentifiers, now, maxPrograms)
{
}

bool XmltvScanner::addBytes(QByteArrayView bytes)
{
    if (m_unsure)
        return false;
    return addUtf8(m_transcoder.add(bytes));
}

bool XmltvScanner::addUtf8(QByteArrayView bytes)
{
    if (m_unsure || bytes.isEmpty())
        return !m_unsure;
    // With nothing carried over, the caller's bytes are scanned in place and only the unfinished
    // tail is copied. Otherwise the new bytes have to join the tail first, because a construct
    // must lie in one contiguous buffer.
    if (m_pending.isEmpty()) {
        const qsizetype consumed = scan(bytes.data(), bytes.size(), false);
        if (!m_unsure)
            m_pending = bytes.sliced(consumed).toByteArray();
    } else {
        m_pending.append(bytes);
        const qsizetype consumed = scan(m_pending.constData(), m_pending.size(), false);
        m_pending.remove(0, consumed);
    }
    // Tested after the scan, so it limits one unfinished construct or run of text, not the size of
    // a chunk. It bounds both the memory held and the cost of rescanning the tail from its start
    // with every new chunk.
    if (m_pending.size() > maxPendingBytes)
        m_unsure = true;
    if (m_unsure)
        m_pending.clear();
    return !m_unsure;
}

std::optional<QList<EpgProgram>> XmltvScanner::finish()
{
    // The transcoder's last bytes must pass through before the closing scan, or the end of the
    // document would be judged without them.
    if (!m_unsure)
        addUtf8(m_transcoder.finish());
    if (!m_unsure)
        scan(m_pending.constData(), m_pending.size(), true);
    m_pending.clear();
    // A document with no root element, an empty one included, and one with elements still open
    // both end here, although no single construct was refused.
    if (m_unsure || !m_rootSeen || !m_open.empty())
        return std::nullopt;
    return m_collector.takePrograms();
}

// Returns how many bytes are finished with; the caller keeps the rest and presents them again at
// the start of the next call. With `final` set no more bytes will come, so needMore counts as
// unsure and text may end at the buffer's end.
qsizetype XmltvScanner::scan(const char* data, qsizetype size, bool final)
{
    qsizetype at = 0;
    if (!m_begun) {
        // QStringDecoder drops a leading byte-order mark; the declaration may only
        // come first.
        if (size < 9 && !final)
            return 0;
        // Nine bytes cover the longest opening to be told apart: three of the byte-order mark and
        // six of "<?xml" with the space after it. With fewer, nothing is consumed and the test is
        // repeated on the next call.
        if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
            at = 3;
        // The white space after "<?xml" tells the declaration from an instruction such as
        // "<?xml-stylesheet", which the main loop handles.
        if (size - at >= 6 && std::memcmp(data + at, "<?xml", 5) == 0 && isSpace(data[at + 5])) {
            const Step step = declaration(data, size, at);
            if (step == Step::needMore && !final)
                return 0;
            if (step != Step::done) {
                m_unsure = true;
                return 0;
            }
        }
        // Set only once the declaration is whole. Until then 0 is returned, so the byte-order mark
        // and the declaration are both read again from the first byte.
        m_begun = true;
    }
    while (at < size) {
        if (data[at] != '<') {
            const char* lt = static_cast<const char*>(std::memchr(data + at, '<', size_t(size - at)));
            // Text is held back until the next '<' is seen, so characters() never gets a
            // reference, a CR LF pair, a "]]>" or a multi-byte character cut by a chunk boundary.
            if (!lt && !final)
                return at;
            const char* end = lt ? lt : data + size;
            if (!text(data + at, end)) {
                m_unsure = true;
                return at;
            }
            at = end - data;
            continue;
        }
        const Step step = construct(data, size, at);
        if (step == Step::needMore && !final)
            return at;
        if (step != Step::done) {
            m_unsure = true;
            return at;
        }
    }
    return at;
}

XmltvScanner::Step XmltvScanner::construct(const char* data, qsizetype size, qsizetype& at)
{
    if (size - at < 2)
        return Step::needMore;
    switch (data[at + 1]) {
    case '/': return endTag(data, size, at);
    case '!': return markup(data, size, at);
    case '?': return instruction(data, size, at);
    default: return startTag(data, size, at);
    }
}

// `done` also promises that data[p] exists, because a name touching the end of the bytes asks for
// more. Callers read that next byte without a bounds check of their own.
XmltvScanner::Step XmltvScanner::readName(const char* data, qsizetype size, qsizetype& p)
{
    if (p == size)
        return Step::needMore;
    if (!isNameStart(data[p]))
        return Step::unsure;
    while (p < size && isNameChar(data[p]))
        ++p;
    return p == size ? Step::needMore : Step::done;
}

XmltvScanner::Step XmltvScanner::startTag(const char* data, qsizetype size, qsizetype& at)
{
    if (m_open.empty() && m_rootSeen)
        return Step::unsure; // a second root element
    qsizetype p = at + 1;
    if (const Step step = readName(data, size, p); step != Step::done)
        return step;
    if (data[p] == ':')
        return Step::unsure;
    const Span name{at + 1, p - at - 1};
    m_attributes.clear();
    bool selfClosing = false;
    for (;;) {
        // Remembers where the white space began: if none was skipped, an attribute follows its
        // neighbour directly, as in a="1"b="2", and the tag is refused.
        const qsizetype spaceAt = p;
        while (p < size && isSpace(data[p]))
            ++p;
        if (p == size)
            return Step::needMore;
        if (data[p] == '>') {
            ++p;
            break;
        }
        if (data[p] == '/') {
            if (p + 1 == size)
                return Step::needMore;
            if (data[p + 1] != '>')
                return Step::unsure;
            p += 2;
            selfClosing = true;
            break;
        }
        if (p == spaceAt)
            return Step::unsure;
        Attribute attribute;
        attribute.name.begin = p;
        if (const Step step = readName(data, size, p); step != Step::done)
            return step;
        if (data[p] == ':') {
            // Only the always-bound "xml" prefix (xml:lang); other prefixes need
            // namespace declarations.
            if (std::string_view(data + attribute.name.begin, size_t(p - attribute.name.begin)) != "xml")
                return Step::unsure;
            ++p;
            if (const Step step = readName(data, size, p); step != Step::done)
                return step;
            if (data[p] == ':')
                return Step::unsure;
        }
        attribute.name.size = p - attribute.name.begin;
        const std::string_view attributeName(data + attribute.name.begin, size_t(attribute.name.size));
        // A plain xmlns would put the elements in a namespace. The prefixed form, xmlns:x, has
        // already been refused at its colon.
        if (attributeName.starts_with("xmlns"))
            return Step::unsure;
        while (p < size && isSpace(data[p]))
            ++p;
        if (p == size)
            return Step::needMore;
        if (data[p] != '=')
            return Step::unsure;
        ++p;
        while (p < size && isSpace(data[p]))
            ++p;
        if (p == size)
            return Step::needMore;
        const char quote = data[p];
        if (quote != '"' && quote != '\'')
            return Step::unsure;
        ++p;
        attribute.value.begin = p;
        while (p < size && data[p] != quote) {
            const char c = data[p];
            if (c == '<')
                return Step::unsure;
            if (c == '&') {
                qsizetype length = 0;
                char32_t character = 0;
                // Given the whole buffer rather than the value's end, which is not known yet. A
                // reference cannot run over the closing quote, since a quote is neither a digit
                // nor part of a predefined name.
                const Reference reference = readReference(data + p, data + size, length, character);
                if (reference == Reference::incomplete)
                    return Step::needMore;
                if (reference == Reference::unsure)
                    return Step::unsure;
                attribute.plain = false;
                p += length;
                continue;
            }
            if (Byte(c) < 0x20 || Byte(c) == 0xEF) {
                // isForbidden lets a cut-off EF sequence pass, so the three bytes must be there
                // before it is asked.
                if (Byte(c) == 0xEF && size - p < 3)
                    return Step::needMore;
                if (isForbidden(data + p, data + size))
                    return Step::unsure;
                // A tab or line end that got this far is allowed but has to become a space, so the
                // value needs the slow path of decode().
                if (Byte(c) < 0x20)
                    attribute.plain = false;
            }
            ++p;
        }
        if (p == size)
            return Step::needMore;
        attribute.value.size = p - attribute.value.begin;
        ++p;
        // Comparing with every earlier attribute is quadratic, but the cap below keeps the list
        // short.
        for (const Attribute& earlier : m_attributes) {
            if (std::string_view(data + earlier.name.begin, size_t(earlier.name.size)) == attributeName)
                return Step::unsure;
        }
        // Tested before the push, so a tag may hold exactly maxAttributes and the next attribute
        // is the one refused.
        if (qsizetype(m_attributes.size()) == XmltvCollector::maxAttributes)
            XmltvCollector::refuse();
        m_attributes.push_back(attribute);
    }

    const std::string_view elementName(data + name.begin, size_t(name.size));
    // Text gathered so far belongs before this tag, so it must reach the collector ahead of
    // startElement.
    flushText();
    m_collector.startElement(tagOf(elementName), ScannedAttributes(data, m_attributes));
    m_rootSeen = true;
    // An element such as <icon/> is started and ended at once and never enters m_open, so no end
    // tag can match it.
    if (selfClosing)
        m_collector.endElement();
    else
        m_open.emplace_back(elementName);
    at = p;
    return Step::done;
}

XmltvScanner::Step XmltvScanner::endTag(const char* data, qsizetype size, qsizetype& at)
{
    qsizetype p = at + 2;
    if (const Step step = readName(data, size, p); step != Step::done)
        return step;
    const qsizetype nameEnd = p;
    while (p < size && isSpace(data[p]))
        ++p;
    if (p == size)
        return Step::needMore;
    if (data[p] != '>')
        return Step::unsure;
    // An end tag must name the innermost open element: "</tv>" while "title" is open is refused,
    // and so is any end tag when nothing is open.
    if (m_open.empty() || m_open.back() != std::string_view(data + at + 2, size_t(nameEnd - at - 2)))
        return Step::unsure;
    // The text has to be handed over while the collector still has its element open, hence before
    // endElement.
    flushText();
    m_collector.endElement();
    m_open.pop_back();
    at = p + 1;
    return Step::done;
}

XmltvScanner::Step XmltvScanner::markup(const char* data, qsizetype size, qsizetype& at)
{
    const qsizetype available = size - at;
    switch (startsWith(data + at, available, "<!--")) {
    case Match::partial: return Step::needMore;
    case Match::yes: {
        // The first "--" must close the comment.
        const char* body = data + at + 4;
        const char* dashes = find(body, data + size, "--");
        // The byte after the dashes decides between an end and an error, so it must be present.
        // The search starts past "<!--", so the opening dashes are not reused and "<!-->" does not
        // count as a closed comment.
        if (!dashes || dashes + 2 >= data + size)
            return Step::needMore;
        if (dashes[2] != '>' || !allForbiddenFree(body, dashes))
            return Step::unsure;
        at = dashes + 3 - data;
        return Step::done;
    }
    case Match::no: break;
    }
    switch (startsWith(data + at, available, "<![CDATA[")) {
    case Match::partial: return Step::needMore;
    case Match::yes: {
        // Character data, even an empty section, may not stand outside the root element.
        if (m_open.empty())
            return Step::unsure;
        const char* body = data + at + 9;
        const char* close = find(body, data + size, "]]>");
        if (!close)
            return Step::needMore;
        // Checked only once "]]>" has been found, so a section waiting for more bytes adds nothing
        // to m_text and cannot be stored twice.
        if (!characters(body, close, true))
            return Step::unsure;
        at = close + 3 - data;
        return Step::done;
    }
    case Match::no: break;
    }
    switch (startsWith(data + at, available, "<!DOCTYPE")) {
    case Match::partial: return Step::needMore;
    case Match::yes: return doctype(data, size, at);
    case Match::no: break;
    }
    return Step::unsure;
}

XmltvScanner::Step XmltvScanner::instruction(const char* data, qsizetype size, qsizetype& at)
{
    qsizetype p = at + 2;
    if (const Step step = readName(data, size, p); step != Step::done)
        return step;
    const std::string_view target(data + at + 2, size_t(p - at - 2));
    // "xml" in any letter case is reserved for the declaration, met only at the start.
    if (target.size() == 3 && (Byte(target[0]) | 0x20) == 'x' && (Byte(target[1]) | 0x20) == 'm'
        && (Byte(target[2]) | 0x20) == 'l')
        return Step::unsure;
    if (data[p] == '?') {
        if (p + 1 == size)
            return Step::needMore;
        if (data[p + 1] != '>')
            return Step::unsure;
        at = p + 2;
        return Step::done;
    }
    if (!isSpace(data[p]))
        return Step::unsure;
    const char* close = find(data + p, data + size, "?>");
    if (!close)
        return Step::needMore;
    if (!allForbiddenFree(data + p, close))
        return Step::unsure;
    at = close + 2 - data;
    return Step::done;
}

XmltvScanner::Step XmltvScanner::declaration(const char* data, qsizetype size, qsizetype& at)
{
    // The first "?>" bounds everything below. If it lies inside a quoted value, that value has no
    // closing quote before `end` and the declaration is refused.
    const char* close = find(data + at, data + size, "?>");
    if (!close)
        return Step::needMore;
    const char* p = data + at + 5;
    const char* end = close;
    auto spaces = [&] {
        const char* from = p;
        while (p < end && isSpace(*p))
            ++p;
        return p > from;
    };
    // Moves `p` only on a match, so a failed try leaves the position as it was.
    auto word = [&](std::string_view expected) {
        if (end - p < qsizetype(expected.size()) || std::string_view(p, expected.size()) != expected)
            return false;
        p += expected.size();
        return true;
    };
    // name S? = S? quoted value; the value checked by `valid`.
    auto pseudoAttribute = [&](std::string_view name, auto valid) {
        if (!word(name))
            return false;
        spaces();
        if (p == end || *p != '=')
            return false;
        ++p;
        spaces();
        if (p == end || (*p != '"' && *p != '\''))
            return false;
        const char quote = *p++;
        const char* value = p;
        while (p < end && *p != quote)
            ++p;
        if (p == end)
            return false;
        const std::string_view text(value, size_t(p - value));
        ++p;
        return valid(text);
    };
    if (!spaces() || !pseudoAttribute("version", [](std::string_view v) { return v == "1.0"; }))
        return Step::unsure;
    // Encoding and standalone are optional but keep this order, and each needs white space before
    // it. A pair in the wrong order leaves bytes behind and fails the final p != end test.
    bool spaced = spaces();
    if (spaced && p < end && *p == 'e') {
        // QXmlStreamReader is given decoded text, so the name is never acted on.
        const bool named = pseudoAttribute("encoding", [](std::string_view v) {
            if (v.empty() || !((Byte(v[0]) | 0x20) >= 'a' && (Byte(v[0]) | 0x20) <= 'z'))
                return false;
            for (char c : v) {
                if (!isNameChar(c) || c == ':')
                    return false;
            }
            return true;
        });
        if (!named)
            return Step::unsure;
        spaced = spaces();
    }
    if (spaced && p < end && *p == 's') {
        if (!pseudoAttribute("standalone", [](std::string_view v) { return v == "yes" || v == "no"; }))
            return Step::unsure;
        spaces();
    }
    if (p != end)
        return Step::unsure;
    at = close + 2 - data;
    return Step::done;
}

XmltvScanner::Step XmltvScanner::doctype(const char* data, qsizetype size, qsizetype& at)
{
    // A DOCTYPE may come once, and only before the root element.
    if (m_doctypeSeen || m_rootSeen)
        return Step::unsure;
    // The first '>' is taken as the end. One inside a quoted identifier cuts the literal short,
    // which then fails for want of its closing quote.
    const char* close = static_cast<const char*>(std::memchr(data + at, '>', size_t(size - at)));
    if (!close)
        return Step::needMore;
    const char* p = data + at + 9;
    const char* end = close;
    auto spaces = [&] {
        const char* from = p;
        while (p < end && isSpace(*p))
            ++p;
        return p > from;
    };
    auto literal = [&](bool publicId) {
        if (p == end || (*p != '"' && *p != '\''))
            return false;
        const char quote = *p++;
        for (; p < end && *p != quote; ++p) {
            const char c = *p;
            // QXmlStreamReader looks for references and markup even here.
            if (isForbidden(p, end) || c == '&' || c == '<' || c == '%')
                return false;
            // strchr would also match a NUL against the string's terminator, but isForbidden above
            // has already turned it away.
            if (publicId && !(c == ' ' || c == '\r' || c == '\n' || std::isalnum(Byte(c))
                              || std::strchr("-'()+,./:=?;!*#@$_%", c)))
                return false;
        }
        if (p == end)
            return false;
        ++p;
        return true;
    };
    if (!spaces() || p == end || !isNameStart(*p))
        return Step::unsure;
    while (p < end && isNameChar(*p))
        ++p;
    // An internal subset ("[") may declare entities and attribute defaults: that
    // document is QXmlStreamReader's to read.
    if (spaces() && p < end) {
        const std::string_view rest(p, size_t(end - p));
        if (rest.starts_with("SYSTEM")) {
            p += 6;
            if (!spaces() || !literal(false))
                return Step::unsure;
        } else if (rest.starts_with("PUBLIC")) {
            p += 6;
            // PUBLIC needs both identifiers with white space between them; only the first is held
            // to the narrower public character set.
            if (!spaces() || !literal(true) || !spaces() || !literal(false))
                return Step::unsure;
        } else {
            return Step::unsure;
        }
        spaces();
    }
    // Catches whatever is left, such as the "[" of an internal subset that follows an external
    // identifier.
    if (p != end)
        return Step::unsure;
    m_doctypeSeen = true;
    at = close + 1 - data;
    return Step::done;
}

bool XmltvScanner::text(const char* begin, const char* end)
{
    if (m_open.empty()) {
        // Outside the root element only white space may stand.
        for (const char* p = begin; p < end; ++p) {
            if (!isSpace(*p))
                return false;
        }
        return true;
    }
    return characters(begin, end, false);
}

bool XmltvScanner::characters(const char* begin, const char* end, bool cdata)
{
    // Validation runs whether or not the text is wanted, since an error in ignored text still
    // makes the document malformed; only the copying is skipped.
    const bool capture = m_collector.capturing();
    const char* run = begin; // start of the bytes copied as they are
    for (const char* p = begin; p < end; ++p) {
        const Byte c = Byte(*p);
        // The fast path: ordinary bytes only lengthen the current run, which is later copied in
        // one piece. In CDATA '&' and ']' are ordinary too.
        if (c >= 0x20 && c != 0xEF && (cdata || (c != '&' && c != ']')))
            continue;
        if (c == '&') {
            qsizetype length = 0;
            char32_t character = 0;
            if (readReference(p, end, length, character) != Reference::resolved)
                return false;
            if (capture) {
                m_text.append(run, size_t(p - run));
                appendUtf8(m_text, character);
            }
            // Stops on the ';' because the loop adds one more: for "&amp;", of length 5, p moves
            // by 4 and the next run starts just after it.
            p += length - 1;
            run = p + 1;
        } else if (c == ']') {
            // "]]>" may not stand in text. QXmlStreamReader also refuses "]>" after a
            // "]" given by a reference, and one right after other markup is left to it.
            if (p + 1 < end && p[1] == '>' && (p == begin || p[-1] == ']' || p[-1] == ';'))
                return false;
        } else if (c == '\r') {
            // Line ends become LF, as QXmlStreamReader reports them.
            if (capture) {
                // For "a\r\nb" this stores "a" and then a line feed, skips the LF and starts the
                // next run at "b".
                m_text.append(run, size_t(p - run));
                m_text += '\n';
            }
            if (p + 1 < end && p[1] == '\n')
                ++p;
            run = p + 1;
        } else if (isForbidden(p, end)) {
            return false;
        }
    }
    if (capture)
        m_text.append(run, size_t(end - run));
    return true;
}

// Called only before a start or end tag, so text split by comments, CDATA sections or references
// reaches the collector as one string: "a<!-- x -->b" arrives as "ab".
void XmltvScanner::flushText()
{
    if (m_text.empty())
        return;
    m_collector.characters(decodeUtf8(m_text.data(), qsizetype(m_text.size())));
    m_text.clear();
}

} // namespace orvik
