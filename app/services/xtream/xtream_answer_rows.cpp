#include "services/xtream/xtream_answer_rows.h"

#include "core/base/errors.h"
#include "core/base/json.h"

#include <QHash>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace orvik::xtream {

// Walks the answer's bytes once with the grammar of json::decode. Every byte that
// shapes a document is ASCII, and what the UTF-8 decoder makes of any other byte is
// never one of them, so the bytes are accepted exactly when their decoded text is.
// It notes the spans of the rows: the objects of a top-level array, or of each member
// of a top-level object.
class AnswerScanner {
public:
    using Span = XtreamAnswerRows::Span;

    AnswerScanner(const QByteArray& body, int maxDepth)
        : m_data(body.constData()), m_size(body.size()), m_maxDepth(maxDepth)
    {
    }

    void document(XtreamAnswerRows& rows)
    {
        // The UTF-8 decoder drops a leading byte order mark.
        if (m_size >= 3 && std::memcmp(m_data, "\xEF\xBB\xBF", 3) == 0)
            m_pos = 3;
        skipSpace();
        const char first = peek();
        if (first == '[')
            rows.m_spans = objectsOfArray(0);
        else if (first == '{')
            rows.m_spans = rowsOfObject();
        else if (first == 'n' && m_size - m_pos >= 4 && std::memcmp(m_data + m_pos, "null", 4) == 0)
            rows.m_null = true, m_pos += 4;
        else
            topLevelScalar(rows);
        skipSpace();
        if (m_pos != m_size)
            fail();
    }

private:
    // Any other document holds no rows. A number beyond a double's range (1e999) is
    // read as null by the tree reader, so it is null here too: such an answer is not
    // kept as an empty list.
    void topLevelScalar(XtreamAnswerRows& rows)
    {
        const qsizetype start = m_pos;
        const char first = peek();
        skipValue(0);
        if (first == '-' || (first >= '0' && first <= '9')) {
            // Read as the tree reader reads it: a QString gives infinity for a number
            // too large, where QByteArray would give 0.
            bool ok = false;
            const double value = QString::fromLatin1(m_data + start, m_pos - start).toDouble(&ok);
            rows.m_null = !std::isfinite(value);
        }
    }

    // A member of the top-level object: what its value is, and the objects it holds
    // when it is an array.
    struct Member {
        QString key;
        char kind = 0; // the value's first byte
        Span span;
        QList<Span> objects;
    };

    [[noreturn]] static void fail() { throw FormatError(QStringLiteral("JSON inválido.")); }

    char peek() const { return m_pos < m_size ? m_data[m_pos] : '\0'; }
    bool atEnd() const { return m_pos >= m_size; }

    void skipSpace()
    {
        while (m_pos < m_size) {
            const char c = m_data[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return;
            ++m_pos;
        }
    }

    void expectWord(const char* word, qsizetype size)
    {
        if (m_size - m_pos < size || std::memcmp(m_data + m_pos, word, size) != 0)
            fail();
        m_pos += size;
    }

    void skipValue(int depth)
    {
        if (depth > m_maxDepth)
            fail();
        switch (peek()) {
        case '{': skipObject(depth); return;
        case '[': objectsOfArray(depth, false); return;
        case '"': skipString(); return;
        case 't': expectWord("true", 4); return;
        case 'f': expectWord("false", 5); return;
        case 'n': expectWord("null", 4); return;
        default: skipNumber(); return;
        }
    }

    // Reads the array at the position; with `note`, returns its object elements.
    QList<Span> objectsOfArray(int depth, bool note = true)
    {
        if (depth > m_maxDepth)
            fail();
        QList<Span> objects;
        ++m_pos;
        skipSpace();
        if (peek() == ']') {
            ++m_pos;
            return objects;
        }
        for (;;) {
            skipSpace();
            const qsizetype start = m_pos;
            const bool object = peek() == '{';
            skipValue(depth + 1);
            if (note && object)
                objects.append({start, m_pos - start});
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return objects;
            }
            fail();
        }
    }

    // Reads the object at the position; `value(keyStart, keySize)` reads each member's
    // value, the position on its first byte.
    template <typename ReadValue>
    void members(ReadValue value)
    {
        ++m_pos;
        skipSpace();
        if (peek() == '}') {
            ++m_pos;
            return;
        }
        for (;;) {
            skipSpace();
            if (peek() != '"')
                fail();
            const qsizetype keyStart = m_pos;
            skipString();
            const qsizetype keySize = m_pos - keyStart;
            skipSpace();
            if (peek() != ':')
                fail();
            ++m_pos;
            skipSpace();
            value(keyStart, keySize);
            skipSpace();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                return;
            }
            fail();
        }
    }

    void skipObject(int depth)
    {
        members([&](qsizetype, qsizetype) { skipValue(depth + 1); });
    }

    // The top-level object's members, a repeated key replacing the value in the first
    // one's place as ValueMap::insert does, then the rows rowsFromMap would take.
    QList<Span> rowsOfObject()
    {
        QList<Member> members;
        QHash<QString, qsizetype> places;
        this->members([&](qsizetype keyStart, qsizetype keySize) {
            Member member;
            member.key = json::decodeUtf8(QByteArray::fromRawData(m_data + keyStart, keySize)).toString();
            member.kind = peek();
            const qsizetype start = m_pos;
            if (member.kind == '[')
                member.objects = objectsOfArray(1);
            else
                skipValue(1);
            member.span = {start, m_pos - start};
            if (const auto place = places.constFind(member.key); place != places.constEnd()) {
                members[*place] = std::move(member);
            } else {
                places.insert(member.key, members.size());
                members.append(std::move(member));
            }
        });
        return rowsOf(members, places);
    }

    static QList<Span> rowsOf(QList<Member>& members, const QHash<QString, qsizetype>& places)
    {
        for (const QString& name : {QStringLiteral("streams"), QStringLiteral("data"), QStringLiteral("results"),
                                    QStringLiteral("items")}) {
            const auto place = places.constFind(name);
            if (place != places.constEnd() && members[*place].kind == '[')
                return std::move(members[*place].objects);
        }
        QList<Span> rows;
        bool anyList = false;
        for (Member& member : members) {
            if (member.kind == '[') {
                anyList = true;
                rows.append(std::move(member.objects));
            }
        }
        if (anyList)
            return rows;
        for (const Member& member : members) {
            if (member.kind != '{')
                return {};
            rows.append(member.span);
        }
        return rows;
    }

    void skipString()
    {
        ++m_pos;
        for (;;) {
            if (atEnd())
                fail();
            const auto c = static_cast<unsigned char>(m_data[m_pos++]);
            if (c == '"')
                return;
            if (c < 0x20)
                fail();
            if (c != '\\')
                continue;
            if (atEnd())
                fail();
            switch (m_data[m_pos++]) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't': break;
            case 'u':
                if (m_size - m_pos < 4)
                    fail();
                for (int i = 0; i < 4; ++i)
                    if (!std::isxdigit(static_cast<unsigned char>(m_data[m_pos++])))
                        fail();
                break;
            default: fail();
            }
        }
    }

    bool digitAt() const { return peek() >= '0' && peek() <= '9'; }

    void skipNumber()
    {
        if (peek() == '-')
            ++m_pos;
        if (peek() == '0') {
            ++m_pos;
        } else if (peek() >= '1' && peek() <= '9') {
            while (digitAt())
                ++m_pos;
        } else {
            fail();
        }
        if (peek() == '.') {
            ++m_pos;
            if (!digitAt())
                fail();
            while (digitAt())
                ++m_pos;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            if (!digitAt())
                fail();
            while (digitAt())
                ++m_pos;
        }
    }

    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    int m_maxDepth;
};

XtreamAnswerRows XtreamAnswerRows::read(QByteArray body, int maxDepth)
{
    XtreamAnswerRows rows;
    AnswerScanner(body, maxDepth).document(rows);
    rows.m_spans.squeeze();
    rows.m_body = std::move(body);
    return rows;
}

namespace {

// Steps through one row that the scanner has already accepted, so it checks nothing.
class RowWalker {
public:
    RowWalker(const char* data, qsizetype size) : m_data(data), m_end(data + size) {}

    // Calls `member(key, value)` with the raw bytes of each member's key (between its
    // quotes) and value.
    template <typename Member>
    void members(Member member)
    {
        m_at = m_data + 1; // past '{'
        for (;;) {
            skipSpace();
            if (m_at >= m_end || *m_at != '"')
                return; // '}' of an empty object
            const char* keyStart = ++m_at;
            skipStringBody();
            const QByteArrayView key(keyStart, m_at - 1 - keyStart);
            skipSpace();
            ++m_at; // ':'
            skipSpace();
            const char* valueStart = m_at;
            skipValue();
            member(key, QByteArrayView(valueStart, m_at - valueStart));
            skipSpace();
            if (m_at >= m_end || *m_at != ',')
                return;
            ++m_at;
        }
    }

private:
    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }
    // From after the opening quote to after the closing one.
    void skipStringBody()
    {
        while (m_at < m_end) {
            const char c = *m_at++;
            if (c == '"')
                return;
            if (c == '\\')
                ++m_at;
        }
    }
    void skipValue()
    {
        if (*m_at == '"') {
            ++m_at;
            skipStringBody();
            return;
        }
        if (*m_at != '{' && *m_at != '[') {
            while (m_at < m_end && *m_at != ',' && *m_at != '}' && *m_at != ']' && *m_at != ' ' && *m_at != '\t'
                   && *m_at != '\n' && *m_at != '\r')
                ++m_at;
            return;
        }
        int depth = 0;
        while (m_at < m_end) {
            const char c = *m_at++;
            if (c == '"')
                skipStringBody();
            else if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return;
        }
    }

    const char* m_data;
    const char* m_end;
    const char* m_at = nullptr;
};

// A member's value as json::decodeUtf8 reads it; the plain texts and counts that most
// members hold are read without the decoder.
Value memberValue(QByteArrayView value)
{
    const qsizetype size = value.size();
    if (size >= 2 && value[0] == '"' && !value.contains('\\'))
        return Value(QString::fromUtf8(value.sliced(1, size - 2)));
    if (size > 0 && size <= 18 && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return Value(value.toByteArray().toLongLong());
    return json::decodeUtf8(QByteArray::fromRawData(value.data(), size));
}

// An ASCII key's bytes are its characters, compared as they stand; any other is read
// as the decoder reads it, escapes and UTF-8 alike, since panels write "é" either way.
bool plainAscii(QByteArrayView raw)
{
    return std::all_of(raw.begin(), raw.end(), [](char c) { return c != '\\' && static_cast<unsigned char>(c) < 0x80; });
}

bool sameAsciiKey(QByteArrayView raw, QStringView name)
{
    if (raw.size() != name.size())
        return false;
    for (qsizetype i = 0; i < raw.size(); ++i)
        if (char16_t(static_cast<unsigned char>(raw[i])) != name[i].unicode())
            return false;
    return true;
}

} // namespace

ValueMap XtreamAnswerRows::fields(qsizetype index, std::span<const QStringView> names) const
{
    const Span& span = m_spans[index];
    ValueMap found;
    RowWalker(m_body.constData() + span.start, span.size).members([&](QByteArrayView rawKey, QByteArrayView value) {
        const bool plain = plainAscii(rawKey);
        QString decodedKey;
        if (!plain)
            decodedKey = json::decodeUtf8('"' + rawKey.toByteArray() + '"').toString();
        for (QStringView name : names) {
            if (plain ? sameAsciiKey(rawKey, name) : decodedKey == name) {
                found.insert(name.toString(), memberValue(value));
                return;
            }
        }
    });
    return found;
}

ValueMap XtreamAnswerRows::row(qsizetype index) const
{
    const Span& span = m_spans[index];
    // The span was checked as one object when the answer was read.
    return json::decodeUtf8(QByteArray::fromRawData(m_body.constData() + span.start, span.size)).toMap();
}

} // namespace orvik::xtream
