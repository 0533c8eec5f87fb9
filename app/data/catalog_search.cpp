/*
 * Caps, trims and lower-cases a search, then matches names by sort key or by plain text.
 */
#include "data/catalog_search.h"

#include "core/base/text.h"
#include "data/catalog_ordering.h"

namespace orvik {

QString CatalogSearch::capped(QString text)
{
    if (text.size() <= maxLength)
        return text;
    qsizetype size = maxLength;
    // When unit 300 opens a surrogate pair, the cut moves to 299 so no lone half remains.
    if (text[size - 1].isHighSurrogate())
        --size;
    text.truncate(size);
    return text;
}

// m_key is built from m_text, so m_text must stay declared first.
CatalogSearch::CatalogSearch(QStringView search)
    : m_text(text::lower(text::trimmedView(capped(search.toString()))))
    , m_key(CatalogOrdering::sortKey(m_text))
{
}

QString CatalogSearch::keyPattern() const
{
    return QLatin1Char('%') + m_key + QLatin1Char('%');
}

bool CatalogSearch::matches(QStringView name) const
{
    if (isEmpty())
        return true;
    if (m_key.isEmpty())
        return text::lower(name).contains(m_text);
    return CatalogOrdering::sortKey(name).contains(m_key);
}

} // namespace orvik
