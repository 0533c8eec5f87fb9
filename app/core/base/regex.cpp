/*
 * Rewrites an ECMAScript pattern in one pass into PCRE2 syntax, compiles it in the constructor and
 * runs matches on the result. A pattern that does not compile throws there, so a constructed
 * object holds a valid expression.
 */
#include "core/base/regex.h"

#include "core/base/errors.h"

namespace orvik {

namespace {
// ECMAScript's WhiteSpace and LineTerminator sets, as members of a class.
constexpr char16_t kWhiteSpaceMembers[] =
    u"\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
}

QString Regex::translate(QStringView pattern)
{
    const QString ws = QString::fromUtf16(kWhiteSpaceMembers);
    QString out;
    out.reserve(pattern.size() + 16);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // An escape is consumed as a pair, so \] does not close a class and \$ stays a literal
        // dollar. A lone backslash at the end is copied and rejected on compiling.
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar next = pattern[++i];
            if (next == u's') {
                // Inside a class only the members are inserted: [\s,] must not gain nested
                // brackets.
                out += inClass ? ws : u'[' + ws + u']';
            } else if (next == u'S' && !inClass) {
                out += QStringLiteral("[^") + ws + u']';
            } else {
                out += c;
                out += next;
            }
            continue;
        }
        if (inClass) {
            if (c == u']')
                inClass = false;
            out += c;
            continue;
        }
        if (c == u'[') {
            inClass = true;
            out += c;
            // A ']' right after '[' or '[^' is a member in PCRE2 but closes an empty
            // class in ECMAScript; none of our patterns use it.
            continue;
        }
        // Reached only outside a class: ^\d{4}$ becomes ^\d{4}\z, while [$] is left alone.
        if (c == u'$') {
            out += u"\\z";
            continue;
        }
        out += c;
    }
    return out;
}

Regex::Regex(QStringView ecmaPattern, bool ignoreCase)
    : m_expression(translate(ecmaPattern),
                   ignoreCase ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption)
{
    if (!m_expression.isValid())
        throw FormatError(QStringLiteral("Expressão regular inválida: ") + m_expression.errorString());
    m_expression.optimize();
}

bool Regex::test(QStringView text) const
{
    return m_expression.match(text).hasMatch();
}

QRegularExpressionMatch Regex::firstMatch(QStringView text, qsizetype offset) const
{
    // The match refers to the text without copying it, so the text must outlive the result. With
    // an offset, ^ still means the start of the whole text.
    return m_expression.match(text, offset);
}

QRegularExpressionMatchIterator Regex::allMatches(QStringView text) const
{
    // Matches are found as the iterator advances, so the text must stay alive until it is done.
    return m_expression.globalMatch(text);
}

} // namespace orvik
