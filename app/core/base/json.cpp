/*
 * Writes a value tree as compact JSON text and parses such text back. Writing recurses through
 * lists and maps, appending to one shared string. Reading is a recursive descent over a view of
 * the text: a single position moves forward, each read function starts on the first character of
 * its value and stops just after the last, and any error leaves by exception. The UTF-8 variants
 * only convert at the edges. Integers and doubles stay distinct both ways, which rests on how
 * numbers are written and read here.
 */
#include "core/base/json.h"

#include "core/base/errors.h"

#include <QLocale>
#include <cmath>

namespace orvik::json {

namespace {

// Works on single UTF-16 units. The halves of a surrogate pair are both above 0x20 and pass
// through unchanged, so the character stays intact.
void writeString(QString& out, QStringView text)
{
    static constexpr char16_t hex[] = u"0123456789abcdef";
    out += u'"';
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"': out += u"\\\""; break;
        case u'\\': out += u"\\\\"; break;
        case u'\b': out += u"\\b"; break;
        case u'\t': out += u"\\t"; break;
        case u'\n': out += u"\\n"; break;
        case u'\f': out += u"\\f"; break;
        case u'\r': out += u"\\r"; break;
        default:
            if (u < 0x20) {
                out += u"\\u00";
                out += QChar(hex[u >> 4]);
                out += QChar(hex[u & 0xF]);
            } else {
                out += c;
            }
        }
    }
    out += u'"';
}

void writeDouble(QString& out, double d)
{
    // JSON has no form for infinity or NaN. The throw ends the whole encoding, and the text built
    // so far is discarded with the string in `encode`.
    if (!std::isfinite(d))
        throw TypeError(QStringLiteral("Número não representável em JSON."));
    QString text = QString::number(d, 'g', QLocale::FloatingPointShortest);
    // Without a point or an exponent the reader would take the number for an integer: 3.0 is
    // formatted as 3 and written 3.0, while 1e+20 already reads as a double.
    if (!text.contains(u'.') && !text.contains(u'e'))
        text += u".0";
    out += text;
}

void write(QString& out, const Value& value)
{
    switch (value.type()) {
    case Value::Type::Null: out += u"null"; break;
    case Value::Type::Bool: out += value.toBool() ? u"true" : u"false"; break;
    case Value::Type::Int: out += QString::number(value.toInt()); break;
    case Value::Type::Double: writeDouble(out, value.toDouble()); break;
    case Value::Type::String: writeString(out, value.toString()); break;
    case Value::Type::List: {
        out += u'[';
        bool first = true;
        for (const Value& element : value.toList()) {
            if (!first)
                out += u',';
            first = false;
            write(out, element);
        }
        out += u']';
        break;
    }
    case Value::Type::Map: {
        out += u'{';
        bool first = true;
        for (const auto& [key, element] : value.toMap()) {
            if (!first)
                out += u',';
            first = false;
            writeString(out, key);
            out += u':';
            write(out, element);
        }
        out += u'}';
        break;
    }
    }
}

class Reader {
public:
    Reader(QStringView text, int maxDepth) : m_text(text), m_maxDepth(maxDepth) {}

    Value document()
    {
        skipSpace();
        Value value = readValue(0);
        // Only white space may follow the value, so a second value or leftover characters such as
        // the x in truex are refused.
        skipSpace();
        if (m_pos != m_text.size())
            fail();
        return value;
    }

private:
    [[noreturn]] static void fail() { throw FormatError(QStringLiteral("JSON inválido.")); }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Zero stands for the end and matches no JSON token, so the tests in the read functions fail
    // cleanly on text that is cut short.
    char16_t peek() const { return atEnd() ? 0 : m_text[m_pos].unicode(); }

    void skipSpace()
    {
        while (!atEnd()) {
            const char16_t c = peek();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r')
                return;
            ++m_pos;
        }
    }

    void expectWord(QStringView word)
    {
        if (m_text.sliced(m_pos).startsWith(word))
            m_pos += word.size();
        else
            fail();
    }

    Value readValue(int depth)
    {
        // The outermost value has depth 0, and plain values count too: with a limit of 1, [[]] is
        // accepted but [[1]] fails at the number, which has depth 2.
        if (depth > m_maxDepth)
            fail();
        switch (peek()) {
        case u'{': return readObject(depth);
        case u'[': return readArray(depth);
        case u'"': return Value(readString());
        case u't': expectWord(u"true"); return Value(true);
        case u'f': expectWord(u"false"); return Value(false);
        case u'n': expectWord(u"null"); return Value();
        // Any other character ends up here, including the end of the text or a stray bracket, and
        // is refused unless it begins a number.
        default: return readNumber();
        }
    }

    Value readObject(int depth)
    {
        ++m_pos;
        ValueMap map;
        skipSpace();
        // The empty object is settled before the loop, because inside it a key is required. That
        // is also why a comma before the closing brace fails.
        if (peek() == u'}') {
            ++m_pos;
            return Value(std::move(map));
        }
        for (;;) {
            skipSpace();
            if (peek() != u'"')
                fail();
            QString key = readString();
            skipSpace();
            if (peek() != u':')
                fail();
            ++m_pos;
            skipSpace();
            map.insert(key, readValue(depth + 1));
            skipSpace();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u'}') {
                ++m_pos;
                return Value(std::move(map));
            }
            fail();
        }
    }

    Value readArray(int depth)
    {
        ++m_pos;
        ValueList list;
        skipSpace();
        if (peek() == u']') {
            ++m_pos;
            return Value(std::move(list));
        }
        for (;;) {
            skipSpace();
            // After a comma a value must come, so in [1,] the bracket reaches the number reader
            // and is refused.
            list.append(readValue(depth + 1));
            skipSpace();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u']') {
                ++m_pos;
                return Value(std::move(list));
            }
            fail();
        }
    }

    int hexDigit(char16_t c)
    {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        fail();
    }

    QString readString()
    {
        // Steps over the opening quote; callers have already checked that it is there.
        ++m_pos;
        QString out;
        const qsizetype start = m_pos;
        // Fast path: no escapes.
        while (!atEnd() && peek() != u'"' && peek() != u'\\' && peek() >= 0x20)
            ++m_pos;
        // Copies the plain run in one step. The loop then goes on from the character that stopped
        // it, so a string without escapes finishes in its first pass.
        out = m_text.sliced(start, m_pos - start).toString();
        for (;;) {
            if (atEnd())
                fail();
            const char16_t c = peek();
            if (c == u'"') {
                ++m_pos;
                return out;
            }
            // Raw control characters, line breaks included, are not allowed inside a string; they
            // must be escaped.
            if (c < 0x20)
                fail();
            ++m_pos;
            if (c != u'\\') {
                out += QChar(c);
                continue;
            }
            if (atEnd())
                fail();
            const char16_t e = m_text[m_pos++].unicode();
            switch (e) {
            case u'"': out += u'"'; break;
            case u'\\': out += u'\\'; break;
            case u'/': out += u'/'; break;
            case u'b': out += u'\b'; break;
            case u'f': out += u'\f'; break;
            case u'n': out += u'\n'; break;
            case u'r': out += u'\r'; break;
            case u't': out += u'\t'; break;
            case u'u': {
                // Makes sure all four digits exist before any is read, since the loop below
                // indexes the text directly.
                if (m_pos + 4 > m_text.size())
                    fail();
                int code = 0;
                for (int i = 0; i < 4; ++i)
                    code = code * 16 + hexDigit(m_text[m_pos++].unicode());
                // Each escape yields one UTF-16 unit. A character beyond U+FFFF comes as two
                // escapes in a row, and the appended halves form the pair; a lone half is kept as
                // it is.
                out += QChar(static_cast<char16_t>(code));
                break;
            }
            default: fail();
            }
        }
    }

    Value readNumber()
    {
        const qsizetype start = m_pos;
        bool isInteger = true;
        if (peek() == u'-')
            ++m_pos;
        // A leading zero stands alone. In 012 the number ends after the 0, and the remaining 12
        // makes the caller fail.
        if (peek() == u'0') {
            ++m_pos;
        } else if (peek() >= u'1' && peek() <= u'9') {
            while (peek() >= u'0' && peek() <= u'9')
                ++m_pos;
        } else {
            fail();
        }
        if (peek() == u'.') {
            // A fraction or an exponent makes the value a double even when it is whole: 1.0 and
            // 1e3 are doubles, 1000 is an integer.
            isInteger = false;
            ++m_pos;
            if (!(peek() >= u'0' && peek() <= u'9'))
                fail();
            while (peek() >= u'0' && peek() <= u'9')
                ++m_pos;
        }
        if (peek() == u'e' || peek() == u'E') {
            isInteger = false;
            ++m_pos;
            if (peek() == u'+' || peek() == u'-')
                ++m_pos;
            if (!(peek() >= u'0' && peek() <= u'9'))
                fail();
            while (peek() >= u'0' && peek() <= u'9')
                ++m_pos;
        }
        const QStringView literal = m_text.sliced(start, m_pos - start);
        bool ok = false;
        if (isInteger) {
            // An integer too large for 64 bits, such as 9223372036854775808, is not an error: it
            // falls through and is read as a double, which may lose its last digits.
            const qint64 i = literal.toLongLong(&ok);
            if (ok)
                return Value(i);
        }
        // The grammar is checked above, so a literal Qt refuses lies beyond a
        // double's range: one too small reads as zero, and one too large (1e999) has
        // no value the writer could give back, so it reads as null and only the
        // field that holds it is lost.
        const double d = literal.toDouble(&ok);
        if (!std::isfinite(d))
            return Value();
        return Value(d);
    }

    QStringView m_text;
    qsizetype m_pos = 0;
    int m_maxDepth;
};

} // namespace

QString encode(const Value& value)
{
    QString out;
    write(out, value);
    return out;
}

QByteArray encodeUtf8(const Value& value)
{
    return encode(value).toUtf8();
}

Value decode(QStringView text, int maxDepth)
{
    return Reader(text, maxDepth).document();
}

Value decodeUtf8(const QByteArray& bytes, int maxDepth)
{
    // The converted string is a temporary that lives until `decode` returns. That is long enough,
    // because the reader copies the text of its strings and keeps no view into it.
    return decode(QString::fromUtf8(bytes), maxDepth);
}

} // namespace orvik::json
