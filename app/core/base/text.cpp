#include "core/base/text.h"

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
        const bool upper = (u >= u'A' && u <= u'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7);
        *dst++ = QChar(upper ? char16_t(u + 32) : u);
    }
    return out;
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
    const QString folded = foldAccents(lower(text));
    QString out;
    out.reserve(folded.size());
    bool pendingSpace = false;
    for (QChar c : folded) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || alsoKeep.contains(c);
        if (keep) {
            if (pendingSpace && !out.isEmpty())
                out.append(u' ');
            pendingSpace = false;
            out.append(c);
        } else {
            pendingSpace = true;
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

} // namespace orvik::text
