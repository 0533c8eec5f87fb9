#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

namespace orvik {

// A regular expression written with ECMAScript meaning, compiled once on PCRE2.
// Unicode properties stay off so \b, \d and \w are ASCII as in ECMAScript; \s is
// rewritten to the ECMAScript white-space class (PCRE2's is ASCII only) and an
// unescaped $ outside a class becomes \z (PCRE2's $ also matches before a final
// line feed, which would let "1234\n" pass as four digits).
class Regex {
public:
    explicit Regex(QStringView ecmaPattern, bool ignoreCase = false);

    bool test(QStringView text) const;
    QRegularExpressionMatch firstMatch(QStringView text, qsizetype offset = 0) const;
    QRegularExpressionMatchIterator allMatches(QStringView text) const;
    const QRegularExpression& expression() const { return m_expression; }

    // The translated PCRE2 pattern (exposed for tests).
    static QString translate(QStringView ecmaPattern);

private:
    QRegularExpression m_expression;
};

} // namespace orvik
